#pragma once
// The mixer device behind the sound worker. The device is shared by counted
// clients: the first `acquire_mixer` opens it (starting SDL's audio subsystem
// when nobody else has), the last `release_mixer` closes it. In this system
// the sound worker is the only client, so the device is open exactly while
// the worker runs.
//
// Locks, always in this order when more than one is held: the sound worker's
// queue mutex, the device-client mutex inside this module, `mixer_mutex()`.

#include <cstdint>
#include <mutex>

struct Mix_Chunk;

namespace ov::audio_detail {

// The device is always asked for this; SDL converts to the hardware.
inline constexpr int mixer_rate_hz = 48000;
inline constexpr std::uint16_t mixer_format = 0x8010; // signed 16-bit little-endian
inline constexpr int mixer_channels = 2;              // stereo
inline constexpr int mixer_chunk_frames = 1024;       // mixing buffer, in sample frames
inline constexpr int mixing_channels = 32;            // voices that can sound at once

// Opens the device for one more client. False when SDL's audio subsystem or
// the device cannot start, with SDL's text in SDL_GetError() on this thread
// and the client count unchanged. Any thread.
bool acquire_mixer();

// Gives up one client; the last one halts every channel and the music and
// closes the device (and SDL's audio subsystem when this module started it).
// Does nothing without clients. Any thread.
void release_mixer();

// Held around every mixer call that touches samples and voices, and around
// the device close. Any thread.
std::mutex& mixer_mutex();

// Builds a chunk from interleaved signed 16-bit PCM (`bytes` long, already
// checked to be below 2^32) converted to the open device's rate, format and
// channel count. The chunk owns its buffer (free it with Mix_FreeChunk).
// Null with the reason in the calling thread's last error. The caller holds
// `mixer_mutex()`; the device is open.
Mix_Chunk* chunk_from_pcm(const std::int16_t* pcm, std::uint64_t bytes, int rate_hz, int channels);

} // namespace ov::audio_detail
