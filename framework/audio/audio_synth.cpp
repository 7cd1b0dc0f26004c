#include "audio/audio_synth.h"

#include "audio/audio_fx.h"
#include "core/error.h"

#include <cmath>
#include <new>
#include <numbers>
#include <optional>

namespace ov {
namespace {

using Pcm = std::vector<std::int16_t>;

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr float two_to_minus_32 = 1.0f / 4294967296.0f;
constexpr float two_to_64 = 18446744073709551616.0f;
// From here on a float has no fraction, so the wrapped phase is 0.
constexpr float whole_float_limit = 8388608.0f; // 2^23
constexpr std::int16_t pcm_peak = 32767;        // -32768 is never written
constexpr std::uint32_t noise_zero_state = 0x12345678u;
constexpr float square_duty = 0.5f;

// 32-bit xorshift (13, 17, 5); a state of 0 restarts from noise_zero_state.
float next_noise(std::uint32_t& state) {
    if (state == 0) {
        state = noise_zero_state;
    }
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) * two_to_minus_32 * 2.0f - 1.0f;
}

float wave_value(SynthWave wave, float phase, std::uint32_t& noise) {
    switch (wave) {
    case SynthWave::Sine:
        return std::sin(two_pi * phase);
    case SynthWave::Square:
        return phase < square_duty ? 1.0f : -1.0f;
    case SynthWave::Saw:
        return phase + phase - 1.0f;
    case SynthWave::Triangle:
        return 1.0f - std::fabs(phase - 0.5f) * 4.0f;
    case SynthWave::Noise:
        return next_noise(noise);
    }
    return 0.0f;
}

// u - floor(u): the phase stays in [0, 1) for falling sweeps and negative
// frequencies too. Exact; the common cases (a step of less than a cycle)
// avoid floorf, which keeps the phase chain short in the inner loop.
float wrap_phase(float u) {
    if (u >= 0.0f && u < 1.0f) {
        return u;
    }
    if (u >= 1.0f && u < 2.0f) {
        return u - 1.0f;
    }
    if (u >= -1.0f && u < 0.0f) {
        return u - -1.0f;
    }
    if (!(std::fabs(u) < whole_float_limit)) {
        return std::isnan(u) ? u : 0.0f;
    }
    return u - std::floor(u);
}

// One oscillator while it renders. The sweep span and the fields are copied
// so that the loop keeps them in registers.
struct OscillatorState {
    float phase = 0.0f;
    SynthWave wave;
    float sweep_start;
    float sweep_span; // sweep_end - sweep_start
    float frequency;
    float amplitude;
};

// The envelope level at `seconds`, or nothing when the frame is silent (no
// release stage left past the release start).
std::optional<float> envelope_at(const Adsr& env, float seconds, float release_start) {
    if (env.attack > 0.0f && seconds < env.attack) {
        return seconds / env.attack;
    }
    if (env.decay > 0.0f && seconds < env.attack + env.decay) {
        return (seconds - env.attack) / env.decay * (env.sustain - 1.0f) + 1.0f;
    }
    if (seconds < release_start) {
        return env.sustain;
    }
    if (env.release > 0.0f) {
        return (1.0f - (seconds - release_start) / env.release) * env.sustain;
    }
    return std::nullopt;
}

std::int16_t to_pcm(float x) {
    if (x < -1.0f) {
        return -pcm_peak;
    }
    if (x > 1.0f) {
        return pcm_peak;
    }
    if (std::isnan(x)) {
        return 0; // a NaN frequency or amplitude renders silence
    }
    return static_cast<std::int16_t>(x * static_cast<float>(pcm_peak));
}

// The frame count, or nothing (with a message) when the duration cannot be rendered.
std::optional<std::uint64_t> frame_count(const SynthParams& params) {
    if (!std::isfinite(params.duration)) {
        return detail::fail<std::optional<std::uint64_t>>("Synth duration is not a finite number");
    }
    const float frames = static_cast<float>(params.sample_rate) * params.duration;
    // Checked before the allocation: the product of rate, duration and
    // channels is the caller's, and a huge one must not reach the allocator.
    const std::uint64_t values_max =
        max_synth_pcm_bytes / sizeof(std::int16_t) / static_cast<std::uint64_t>(params.channels);
    if (!(frames < two_to_64) || static_cast<std::uint64_t>(frames) > values_max) {
        return detail::fail<std::optional<std::uint64_t>>("Synth sound too long: " + std::to_string(params.duration) +
                                                          " s");
    }
    return static_cast<std::uint64_t>(frames);
}

} // namespace

Pcm generate_audio(const SynthParams& params) {
    if (params.sample_rate <= 0 || params.channels <= 0 || params.duration <= 0.0f) {
        return {};
    }
    const std::optional<std::uint64_t> counted = frame_count(params);
    if (!counted || *counted == 0) {
        return {};
    }
    const std::uint64_t count = *counted;
    const auto channels = static_cast<std::uint64_t>(params.channels);
    Pcm out;
    std::vector<OscillatorState> oscillators;
    try {
        out.resize(count * channels);
        oscillators.reserve(params.oscillators.size());
    } catch (const std::bad_alloc&) {
        return detail::fail<Pcm>("Out of memory");
    }

    const float rate = static_cast<float>(params.sample_rate);
    float total_amplitude = 0.0f;
    for (const SynthOscillator& osc : params.oscillators) {
        total_amplitude += std::fabs(osc.amplitude);
        oscillators.push_back(
            {0.0f, osc.wave, osc.sweep_start, osc.sweep_end - osc.sweep_start, osc.frequency, osc.amplitude});
    }
    const bool normalise = total_amplitude > 1.0f;
    float release_start = static_cast<float>(count) / rate - params.envelope.release;
    if (!(release_start > 0.0f)) {
        release_start = 0.0f;
    }
    const float last_frame = static_cast<float>(count - 1);
    const Adsr envelope = params.envelope;
    std::uint32_t noise = params.seed;

    std::int16_t* frame_out = out.data();
    for (std::uint64_t i = 0; i < count; ++i) {
        const float t = count == 1 ? 0.0f : static_cast<float>(i) / last_frame;
        float sum = 0.0f;
        for (OscillatorState& osc : oscillators) {
            const float factor = osc.sweep_start + osc.sweep_span * t;
            sum = sum + wave_value(osc.wave, osc.phase, noise) * osc.amplitude;
            osc.phase = wrap_phase((factor * osc.frequency) / rate + osc.phase);
        }
        if (normalise) {
            sum = sum / total_amplitude;
        }
        const std::optional<float> env = envelope_at(envelope, static_cast<float>(i) / rate, release_start);
        const std::int16_t value = env ? to_pcm(sum * *env) : 0;
        for (std::uint64_t c = 0; c < channels; ++c) {
            *frame_out++ = value;
        }
    }
    return out;
}

Sample* generate_sample(const SynthParams& params) {
    const Pcm pcm = generate_audio(params);
    if (pcm.empty()) {
        return nullptr;
    }
    return create_sample_from_pcm(pcm.data(), pcm.size() / static_cast<std::size_t>(params.channels),
                                  params.sample_rate, params.channels);
}

} // namespace ov
