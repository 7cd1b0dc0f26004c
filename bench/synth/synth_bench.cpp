// Renders one second of a four-oscillator sound (sine sweep, square,
// triangle and noise) with a full envelope at 48,000 Hz, many times, and
// prints the rendering speed in samples per second and as a factor over
// real time.
#include "audio/audio_synth.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int rate_hz = 48000;
constexpr float render_seconds = 1.0f;
constexpr int warm_up_renders = 3;
constexpr int default_renders = 200;

ov::SynthParams bench_sound() {
    ov::SynthParams p;
    p.sample_rate = rate_hz;
    p.channels = 1;
    p.duration = render_seconds;
    p.oscillators = {
        {ov::SynthWave::Sine, 440.0f, 0.6f, 1.5f, 0.5f},
        {ov::SynthWave::Square, 110.0f, 0.3f, 1.0f, 0.8f},
        {ov::SynthWave::Triangle, 220.0f, 0.4f, 1.0f, 1.2f},
        {ov::SynthWave::Noise, 0.0f, 0.2f, 1.0f, 1.0f},
    };
    p.envelope = {0.01f, 0.1f, 0.6f, 0.3f};
    p.seed = 7;
    return p;
}

} // namespace

int main(int argc, char** argv) {
    const int renders = argc > 1 ? std::atoi(argv[1]) : default_renders;
    if (renders <= 0) {
        std::fprintf(stderr, "usage: synth_bench [renders > 0]\n");
        return 1;
    }
    const ov::SynthParams params = bench_sound();
    long long checksum = 0; // keeps the renders from being optimised away
    for (int i = 0; i < warm_up_renders; ++i) {
        checksum += ov::generate_audio(params).back();
    }
    std::size_t samples = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < renders; ++i) {
        const std::vector<std::int16_t> pcm = ov::generate_audio(params);
        samples += pcm.size();
        checksum += pcm[pcm.size() / 2];
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double per_second = static_cast<double>(samples) / elapsed;
    std::printf("synth: %d renders of %.1f s at %d Hz, 4 oscillators with noise and envelope\n", renders,
                static_cast<double>(render_seconds), rate_hz);
    std::printf("  %.3f ms per render\n", elapsed * 1000.0 / renders);
    std::printf("  %.0f samples per second\n", per_second);
    std::printf("  %.0fx faster than real time\n", per_second / rate_hz);
    std::printf("  (checksum %lld)\n", checksum);
    return 0;
}
