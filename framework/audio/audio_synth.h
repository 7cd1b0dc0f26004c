#pragma once
// A small additive synthesiser for sound effects: oscillators with frequency
// sweeps, summed, normalised, shaped by an envelope and written as signed
// 16-bit PCM. Rendering is deterministic (noise included) and keeps no state
// between calls.

#include <cstdint>
#include <vector>

namespace ov {

struct Sample;

// Oscillator wave codes. Any other code renders silence.
enum class SynthWave : std::int32_t {
    Sine = 0,
    Square = 1,
    Saw = 2,
    Triangle = 3,
    Noise = 4, // white noise from the sound's xorshift generator
};

struct SynthOscillator {
    SynthWave wave = SynthWave::Sine;
    float frequency = 440.0f; // base frequency in Hz
    float amplitude = 1.0f;   // weight in the sum
    float sweep_start = 1.0f; // frequency factor at the first frame
    float sweep_end = 1.0f;   // frequency factor at the last frame, linear in between
};

// Attack-decay-sustain-release. Attack and decay always run their full
// course while the sound lasts; the release is counted back from the end.
struct Adsr {
    float attack = 0.0f;  // seconds from 0 to full level
    float decay = 0.0f;   // seconds from full level to the sustain level
    float sustain = 1.0f; // level, 1 = full
    float release = 0.0f; // seconds down to silence at the end; 0 holds the sustain level
};

struct SynthParams {
    std::int32_t sample_rate = 44100;         // frames per second
    std::int32_t channels = 1;                // every channel of a frame gets the same value
    float duration = 0.0f;                    // seconds
    std::vector<SynthOscillator> oscillators; // summed in this order
    Adsr envelope;
    std::uint32_t seed = 0; // noise start state; 0 stands for 0x12345678
};

// The most a rendered sound may take: 128 Mi values, about 23 minutes of
// 48 kHz stereo, as much as a decoded sample may take.
inline constexpr std::uint64_t max_synth_pcm_bytes = 256ull << 20;

// Renders frames x channels interleaved values in -32767 to 32767. Empty when
// the rate, the channel count or the duration is not positive or the sound
// has no whole frame (without a message), and when the duration is not a
// finite number or the sound would take more than max_synth_pcm_bytes (with
// a message in the last error). Any thread.
std::vector<std::int16_t> generate_audio(const SynthParams& params);

// Renders the sound and makes a sample of it (see create_sample_from_pcm in
// audio/audio_fx.h, which takes only 1 or 2 channels). Null when nothing was
// rendered or the sample cannot be made. Any thread but the sound worker;
// blocks until the worker has converted the sound.
Sample* generate_sample(const SynthParams& params);

} // namespace ov
