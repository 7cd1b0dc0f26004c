#pragma once
// Sound effects. One worker thread makes every mixer call for samples and
// voices; the functions here only queue jobs for it, and the worker runs the
// jobs one at a time in the order they were queued.
//
// - Posted calls (play_sample, stop_voice, stop_sample, stop_all_samples,
//   set_pan, set_voice_volume, audio_fx_set_volume) queue their job and
//   return at once.
// - Blocking calls (the loaders, create_sample_from_pcm, destroy_sample,
//   voice_is_playing) wait until their job has run, so they also see the
//   effect of every call posted before them.
//
// Every call but audio_fx_shutdown starts the worker (and opens the mixer
// device: 48,000 Hz, signed 16-bit, stereo, 32 voices) when it is not running
// and does nothing when that fails. Failures leave the reason in the calling
// thread's last error (core/error.h); posted calls report nothing.
//
// Threads: any thread may call these, except that audio_fx_shutdown must not
// run while another thread is inside a sound call.

#include <cstdint>
#include <string>

namespace ov {

class Archive;

// One decoded sound, converted to the device's format. Opaque: made by the
// loaders and create_sample_from_pcm, freed only by destroy_sample.
struct Sample;

// Starts the worker when it is not running. False when the mixer device
// cannot be opened, with SDL's message in the last error.
bool audio_fx_init();

// Lets every queued job run, stops the worker and closes the device. Samples,
// voices, the master volume and the voice counter survive; the next sound
// call starts a new worker. Does nothing when the worker is not running.
void audio_fx_shutdown();

// Plays `sample` on the first free voice channel: volume 0 to 255, pan 0
// (left) to 255 (right) with 128 centred, `loops` extra repetitions (-1
// repeats until stopped). `unused` is ignored. Returns a fresh voice id (ids
// count up from 1 and are never reused within a process), also when every
// channel turns out to be busy (that voice then never plays), or 0 for a null
// sample or when the worker cannot start. Posted.
std::uint64_t play_sample(Sample* sample, int volume, int pan, int unused, int loops);

// A voice keeps its channel until it is stopped: after its sound ends by
// itself, its id names whatever plays next on that channel. Ids that name no
// channel are ignored. All posted.
void stop_voice(std::uint64_t voice);
void set_pan(std::uint64_t voice, int pan);
void set_voice_volume(std::uint64_t voice, int volume);

// Stops every voice whose channel holds `sample` and forgets their ids. A
// sound that ends by itself keeps its id until one of these stops it. Posted.
void stop_sample(Sample* sample);
// Stops every channel and forgets every voice id. Posted.
void stop_all_samples();

// Sets the master volume (0 to 255, default 255) and every channel's volume
// to it, overriding the volumes of playing voices; later plays scale by it. Posted.
void audio_fx_set_volume(int volume);

// Decodes a sound file (WAVE, AIFF, VOC, OGG, OPUS, MP3, FLAC, MOD, MIDI, as
// the mixer library supports); a module plays once through. Relative paths
// are relative to the working directory. Null on failure, with the reason
// the header checks give (a file the mixer would mis-decode, or that would
// take more than 256 MiB once decoded), else the mixer's message, else one
// saying it gave none. Blocking.
Sample* load_sample(const std::string& path);
// Reads and decodes one archive entry; null with the archive's message when
// the entry cannot be read. Blocking.
Sample* load_sample(const Archive& archive, const std::string& name);
// Decodes a sound file held in memory (copied first). Null without a message
// for null data, 0 bytes or more than 2,147,483,647 bytes. Blocking.
Sample* load_sample_from_memory(const void* data, std::uint64_t size);

// Makes a sample of interleaved signed 16-bit PCM: `frames` frames of
// `channels` (1 or 2) samples at `rate_hz`, copied and converted to the
// device's format. Null without a message for null data, 0 frames, a rate
// of 0 or less, another channel count, or 2^32 bytes or more; null with a
// message when the conversion fails or needs more room than SDL can address.
// Blocking.
Sample* create_sample_from_pcm(const std::int16_t* pcm, std::uint64_t frames, int rate_hz, int channels);

// Stops the sample's voices and frees it. Null does nothing. Blocking.
void destroy_sample(Sample* sample);

// True while the voice's channel plays something. Blocking.
bool voice_is_playing(std::uint64_t voice);

} // namespace ov
