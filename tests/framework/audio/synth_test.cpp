/*
 * Renders short sounds from synthesis parameters and compares the 16-bit values with results
 * worked out by hand. Sample rates as low as 1 to 8 Hz make each phase step an exact fraction, so
 * whole buffers can be listed. The helpers build a one-oscillator parameter set that each test
 * then alters, and the envelope is read through a constant square wave. Rejected parameters come
 * in two kinds, those that leave the last error untouched and those that set a message, and both
 * are checked through generate_audio and generate_sample. Tests that go through generate_sample
 * shut the audio down themselves at the end.
 */
#include "audio/audio_synth.h"

#include "audio/audio_fx.h"
#include "core/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ov::SynthWave;
using Pcm = std::vector<std::int16_t>;

constexpr std::int16_t peak = 32767;
// Stored as the last error before calls that must fail silently; finding it unchanged afterwards
// proves that they set no message.
const std::string sentinel = "earlier failure";

// One oscillator at `frequency` with a flat envelope (no stages, sustain 1).
ov::SynthParams single(SynthWave wave, int rate, float duration, float frequency, float amplitude = 1.0f) {
    // Fields not assigned here, such as the seed, the channel count and the envelope, keep their
    // defaults.
    ov::SynthParams p;
    p.sample_rate = rate;
    p.duration = duration;
    // The last two values are the sweep factors at the start and the end; both at 1 hold the
    // frequency steady.
    p.oscillators = {{wave, frequency, amplitude, 1.0f, 1.0f}};
    return p;
}

// A square at 0 Hz stays at phase 0 and reads 1, so the output is the envelope itself.
ov::SynthParams envelope_probe(int rate, float duration, ov::Adsr envelope) {
    ov::SynthParams p = single(SynthWave::Square, rate, duration, 0.0f);
    p.envelope = envelope;
    return p;
}

// A wave and the eight values that one full cycle of it must produce.
struct WaveCase {
    SynthWave wave;
    Pcm expected;
};

// Eight frames of one cycle at 8 Hz: the phase steps by exactly 1/8.
TEST(SynthTest, OneCycleOfEachWaveAtALowRate) {
    // The saw reads 2 * phase - 1: at phase 1/8 that is -0.75, or -24575 after truncation. Code 7
    // names no wave and must render silence of full length, not an empty buffer.
    const WaveCase cases[] = {
        {SynthWave::Square, {peak, peak, peak, peak, -peak, -peak, -peak, -peak}},
        {SynthWave::Saw, {-peak, -24575, -16383, -8191, 0, 8191, 16383, 24575}},
        {SynthWave::Triangle, {-peak, -16383, 0, 16383, peak, 16383, 0, -16383}},
        {SynthWave::Sine, {0, 23169, peak, 23169, 0, -23169, -peak, -23169}},
        {static_cast<SynthWave>(7), Pcm(8, 0)},
    };
    for (const WaveCase& c : cases) {
        EXPECT_EQ(ov::generate_audio(single(c.wave, 8, 1.0f, 1.0f)), c.expected) << "wave " << static_cast<int>(c.wave);
    }
}

// A frame is read before the phase advances, so even 1000 Hz at a sample rate of 1 Hz has no
// effect on the only frame.
TEST(SynthTest, OneFrameTakesEveryWaveAtPhaseZero) {
    const std::pair<SynthWave, std::int16_t> cases[] = {
        {SynthWave::Sine, 0}, {SynthWave::Square, peak}, {SynthWave::Saw, -peak}, {SynthWave::Triangle, -peak}};
    for (const auto& [wave, value] : cases) {
        ov::SynthParams p = single(wave, 1, 1.0f, 1000.0f);
        p.oscillators[0].sweep_start = 0.25f; // the factor at frame 0 does not move the phase read there
        EXPECT_EQ(ov::generate_audio(p), Pcm{value}) << "wave " << static_cast<int>(wave);
    }
}

// The phase must stay within 0 to 1 whatever the frequency, be it swept, negative, huge or
// infinite.
TEST(SynthTest, SweepMovesFromStartToEndFactorAndWrapsNegativeFrequencies) {
    // 3 frames at 8 Hz: factors 1, 2, 3 advance a 1 Hz saw by 1/8, then 2/8.
    ov::SynthParams rising = single(SynthWave::Saw, 8, 0.375f, 1.0f);
    // The end factor is reached on the last frame, not one past it. The phases read are 0, 1/8 and
    // 3/8, and 3/8 gives -0.25, or -8191; the step made with factor 3 is not heard.
    rising.oscillators[0].sweep_end = 3.0f;
    EXPECT_EQ(ov::generate_audio(rising), (Pcm{-peak, -24575, -8191}));

    // A phase of -1/8 wraps to 7/8.
    EXPECT_EQ(ov::generate_audio(single(SynthWave::Saw, 8, 0.25f, -1.0f)), (Pcm{-peak, 24575}));
    // Steps of more than a cycle keep only the fraction: 17/8 and -15/8 both step by 1/8.
    const Pcm eighth_steps{-peak, -24575, -16383};
    // 17/8 is two cycles and 1/8; -15/8 is -2 + 1/8, so it wraps to the same step.
    EXPECT_EQ(ov::generate_audio(single(SynthWave::Saw, 8, 0.375f, 17.0f)), eighth_steps);
    EXPECT_EQ(ov::generate_audio(single(SynthWave::Saw, 8, 0.375f, -15.0f)), eighth_steps);
    // From 2^23 on a float has no fraction left: the phase stays 0.
    const Pcm stuck(3, -peak);
    // 1e8 / 8 is 12,500,000 cycles per frame, above 2^23 = 8,388,608. An infinite step must
    // likewise leave the phase at 0 and not turn it into NaN.
    EXPECT_EQ(ov::generate_audio(single(SynthWave::Saw, 8, 0.375f, 1e8f)), stuck);
    EXPECT_EQ(ov::generate_audio(single(SynthWave::Saw, 8, 0.375f, std::numeric_limits<float>::infinity())), stuck);
}

// The expected value is a fixed number, so a change to the generator or to its scaling shows up
// here: 0.0593370 * 32767 is 1944.3, cut to 1944.
TEST(SynthTest, NoiseStartsFromTheSeedAndRepeats) {
    // State 0 stands for 0x12345678, whose first draw is 0x87985AA5: 0.0593370.
    EXPECT_EQ(ov::generate_audio(single(SynthWave::Noise, 1, 1.0f, 0.0f)), Pcm{1944});
    // Passing that same state as the seed must give the same first draw as leaving the seed at its
    // default.
    ov::SynthParams seeded = single(SynthWave::Noise, 1, 1.0f, 0.0f);
    seeded.seed = 0x12345678u;
    EXPECT_EQ(ov::generate_audio(seeded), Pcm{1944});

    // Two noise oscillators, a falling sweep, an envelope and amplitudes summing to 1.5 bring the
    // stages together in one sound.
    ov::SynthParams mix;
    mix.sample_rate = 8000;
    mix.duration = 0.5f;
    mix.oscillators = {{SynthWave::Noise, 0.0f, 0.5f, 1.0f, 1.0f},
                       {SynthWave::Sine, 300.0f, 0.5f, 2.0f, 0.5f},
                       {SynthWave::Noise, 0.0f, 0.5f, 1.0f, 1.0f}};
    mix.envelope = {0.05f, 0.1f, 0.6f, 0.2f};
    mix.seed = 99;
    const Pcm first = ov::generate_audio(mix);
    EXPECT_EQ(first.size(), 4000u);
    // Equal parameters must give equal output, so no generator state may carry over from one call
    // to the next.
    EXPECT_EQ(ov::generate_audio(mix), first);
    mix.seed = 100;
    EXPECT_NE(ov::generate_audio(mix), first);
}

// The mix is divided by the sum of the absolute amplitudes only when that sum exceeds 1; quieter
// mixes are not raised.
TEST(SynthTest, NormalisesOnlyWhenTheAmplitudesSumAboveOne) {
    // 0.125 s at 8 Hz is a single frame, read at phase 0 where a square is 1, so the result shows
    // the weights alone.
    ov::SynthParams two = single(SynthWave::Square, 8, 0.125f, 1.0f, 0.8f);
    two.oscillators.push_back({SynthWave::Square, 1.0f, 0.6f, 1.0f, 1.0f});
    EXPECT_EQ(ov::generate_audio(two), Pcm{peak}); // (0.8 + 0.6) / 1.4

    two.oscillators[0].amplitude = -0.8f; // weights count by magnitude
    // The magnitudes still sum to 1.4 while the signal is -0.8 + 0.6 = -0.2, which gives about
    // -4681. The tolerance allows for float rounding and truncation.
    EXPECT_NEAR(ov::generate_audio(two)[0], -peak * 0.2 / 1.4, 1.5);

    EXPECT_EQ(ov::generate_audio(single(SynthWave::Square, 8, 0.125f, 1.0f, 0.5f)), Pcm{16383});

    // A silent code still counts: frame 1 of a 1 Hz sine at 4 Hz reads 1, halved.
    ov::SynthParams with_silent = single(SynthWave::Sine, 4, 0.5f, 1.0f);
    EXPECT_EQ(ov::generate_audio(with_silent)[1], peak);
    with_silent.oscillators.push_back({static_cast<SynthWave>(7), 1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(ov::generate_audio(with_silent)[1], 16383);

    // Without oscillators the sound keeps its length and is silent; it is not treated as an error.
    ov::SynthParams none = single(SynthWave::Sine, 8, 1.0f, 1.0f);
    none.oscillators.clear();
    EXPECT_EQ(ov::generate_audio(none), Pcm(8, 0));
}

// One point on an envelope: the stage times and sustain level, the frame to look at and the level
// expected there.
struct EnvelopeCase {
    const char* what;
    int rate;
    float duration;
    ov::Adsr envelope;
    std::size_t frame;
    double level; // envelope level at that frame
};

// The release starts at the duration minus the release time, or at 0 if that is negative, and
// falls from the sustain level.
TEST(SynthTest, EnvelopeLevelAtAFrame) {
    // At 1000 Hz a frame is a millisecond. Frame 850 is halfway through a release that began at
    // 0.7 s, so 0.5 * 0.5 = 0.25. In the 0.2 s sound the release is due at 0.1 s but the decay
    // runs to 0.15 s: frame 120 reads 1 - 0.5 * 0.12 / 0.15 = 0.6, and frame 160 is 60 percent
    // into the release, so 0.5 * 0.4 = 0.2. A 0.2 s release on a 0.1 s sound is cut off: frame 50
    // is a quarter into it, at 0.75.
    const EnvelopeCase cases[] = {
        {"attack ramp", 1000, 1.0f, {0.1f, 0.2f, 0.5f, 0.3f}, 50, 0.5},
        {"decay ramp", 1000, 1.0f, {0.1f, 0.2f, 0.5f, 0.3f}, 200, 0.75},
        {"sustain", 1000, 1.0f, {0.1f, 0.2f, 0.5f, 0.3f}, 500, 0.5},
        {"release from the sustain level", 1000, 1.0f, {0.1f, 0.2f, 0.5f, 0.3f}, 850, 0.25},
        {"release start inside the decay: decay runs on", 1000, 0.2f, {0.0f, 0.15f, 0.5f, 0.1f}, 120, 0.6},
        {"then the level steps down to the release", 1000, 0.2f, {0.0f, 0.15f, 0.5f, 0.1f}, 160, 0.2},
        {"release as long as the sound starts at once", 1000, 0.1f, {0.0f, 0.0f, 1.0f, 0.2f}, 0, 1.0},
        {"release as long as the sound, later", 1000, 0.1f, {0.0f, 0.0f, 1.0f, 0.2f}, 50, 0.75},
        {"no release holds the sustain to the end", 1000, 0.1f, {0.0f, 0.0f, 0.5f, 0.0f}, 99, 0.5},
    };
    for (const EnvelopeCase& c : cases) {
        const Pcm pcm = ov::generate_audio(envelope_probe(c.rate, c.duration, c.envelope));
        // Stops the test before the next line could index past the end of a buffer that came out
        // too short.
        ASSERT_GT(pcm.size(), c.frame) << c.what;
        EXPECT_NEAR(pcm[c.frame], c.level * peak, 1.0) << c.what;
    }

    // A sound shorter than its attack ends on the ramp: 0.049 s into a 0.1 s attack.
    ov::SynthParams short_sound = single(SynthWave::Square, 1000, 0.05f, 10.0f);
    // At frame 49 the 10 Hz square is at phase 0.49, still in its positive half, so the value is
    // the ramp itself: 0.49 * 32767, cut to 16055.
    short_sound.envelope = {0.1f, 0.0f, 1.0f, 0.0f};
    const Pcm pcm = ov::generate_audio(short_sound);
    ASSERT_EQ(pcm.size(), 50u);
    EXPECT_EQ(pcm.back(), 16055);
}

// Frame counts round down, and the buffer holds frames times channels values.
TEST(SynthTest, FrameCountsOfShortSounds) {
    struct Case {
        int rate;
        int channels;
        float duration;
        std::size_t values;
    };
    // 8000 * 0.0001 is 0.8 of a frame and gives none. The float 0.01 lies slightly below 0.01, so
    // a double product with 44100 would be cut to 440 frames; the count has to be 441, or 882
    // values in stereo.
    const Case cases[] = {
        {1000, 1, 0.05f, 50},   {44100, 1, 0.1f, 4410}, {3, 1, 1.0f / 3.0f, 1},
        {44100, 2, 0.01f, 882}, {100, 1, 0.001f, 0},    {8000, 1, 0.0001f, 0},
    };
    for (const Case& c : cases) {
        ov::SynthParams p = single(SynthWave::Sine, c.rate, c.duration, 440.0f);
        p.channels = c.channels;
        EXPECT_EQ(ov::generate_audio(p).size(), c.values) << c.rate << " Hz, " << c.duration << " s";
    }
}

// Channels are interleaved: eight frames of three channels make 24 values, and each group of three
// holds one frame.
TEST(SynthTest, EveryChannelOfAFrameGetsTheSameValue) {
    ov::SynthParams p = single(SynthWave::Saw, 8, 1.0f, 1.0f);
    p.channels = 3;
    const Pcm pcm = ov::generate_audio(p);
    ASSERT_EQ(pcm.size(), 24u);
    for (std::size_t i = 0; i < pcm.size(); i += 3) {
        EXPECT_EQ(pcm[i], pcm[i + 1]);
        EXPECT_EQ(pcm[i], pcm[i + 2]);
    }
    // Index 3 is the first value of the second frame, so the phase must advance once per frame and
    // not once per value.
    EXPECT_EQ(pcm[3], -24575);
}

// Parameters that describe no sound at all count as an empty result rather than a failure.
TEST(SynthTest, UnrenderableParametersGiveNothingWithoutAMessage) {
    ov::SynthParams base = single(SynthWave::Sine, 1000, 0.1f, 440.0f);
    // Changes a fresh copy of the valid base, so each case differs from it only by what its lambda
    // sets.
    auto with = [&](auto change) {
        ov::SynthParams p = base;
        change(p);
        return p;
    };
    const ov::SynthParams cases[] = {
        with([](auto& p) { p.sample_rate = 0; }),
        with([](auto& p) { p.sample_rate = -8000; }),
        with([](auto& p) { p.channels = 0; }),
        with([](auto& p) { p.duration = 0.0f; }),
        with([](auto& p) { p.duration = -1.0f; }),
        with([](auto& p) { p.duration = -std::numeric_limits<float>::infinity(); }),
        with([](auto& p) { p.sample_rate = 100, p.duration = 0.001f; }),
    };
    for (const ov::SynthParams& p : cases) {
        // Set again for each case, so a message left by one case cannot affect the next.
        ov::detail::set_error(sentinel);
        EXPECT_TRUE(ov::generate_audio(p).empty()) << p.sample_rate << " Hz, " << p.duration << " s";
        EXPECT_EQ(ov::generate_sample(p), nullptr);
        EXPECT_EQ(ov::last_error(), sentinel);
    }
    ov::audio_fx_shutdown();
}

TEST(SynthTest, DurationsThatCannotBeRenderedGiveNothingWithAMessage) {
    // NaN fails every ordered comparison, so a check for durations of 0 or less does not catch it.
    // The others are infinite or far beyond any 64-bit frame count, and converting such a value to
    // an integer is undefined in C++.
    const float durations[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f,
                               std::numeric_limits<float>::max()};
    for (float duration : durations) {
        const ov::SynthParams p = single(SynthWave::Sine, 48000, duration, 440.0f);
        ov::clear_error();
        EXPECT_TRUE(ov::generate_audio(p).empty()) << duration;
        EXPECT_FALSE(ov::last_error().empty()) << duration;
        ov::clear_error();
        EXPECT_EQ(ov::generate_sample(p), nullptr) << duration;
        EXPECT_FALSE(ov::last_error().empty()) << duration;
    }
    // Sounds past the size limit are refused before anything is allocated:
    // 8e18 frames, a day of 44.1 kHz, and 80 frames of 2^31 - 1 channels.
    ov::SynthParams too_long = single(SynthWave::Sine, 2000000000, 4e9f, 440.0f);
    ov::SynthParams a_day = single(SynthWave::Sine, 44100, 86400.0f, 440.0f);
    ov::SynthParams wide = single(SynthWave::Sine, 8000, 0.01f, 440.0f);
    // Only 80 frames, yet about 1.7e11 values: the limit has to count channels as well as time.
    wide.channels = std::numeric_limits<std::int32_t>::max();
    for (const ov::SynthParams& p : {too_long, a_day, wide}) {
        ov::clear_error();
        EXPECT_TRUE(ov::generate_audio(p).empty()) << p.sample_rate << " Hz, " << p.channels << " channels";
        EXPECT_NE(ov::last_error().find("too long"), std::string::npos) << ov::last_error();
        ov::clear_error();
        EXPECT_EQ(ov::generate_sample(p), nullptr);
        EXPECT_NE(ov::last_error().find("too long"), std::string::npos) << ov::last_error();
    }
    ov::audio_fx_shutdown();
}

// Neither a NaN frequency nor a NaN amplitude may reach the conversion to 16 bits, where the
// result would be undefined. All eight frames still come out, as zeros.
TEST(SynthTest, NanParametersRenderSilenceInRange) {
    ov::SynthParams p = single(SynthWave::Sine, 8, 1.0f, std::numeric_limits<float>::quiet_NaN());
    p.oscillators.push_back({SynthWave::Square, 1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f});
    EXPECT_EQ(ov::generate_audio(p), Pcm(8, 0));
}

TEST(SynthTest, GenerateSampleMakesAPlayableSample) {
    ov::SynthParams p = single(SynthWave::Triangle, 44100, 0.2f, 660.0f, 0.8f);
    p.envelope = {0.01f, 0.05f, 0.7f, 0.1f};
    ov::Sample* sample = ov::generate_sample(p);
    ASSERT_NE(sample, nullptr) << ov::last_error();
    // Looped, so the 0.2 s sound cannot end before the query on the next line.
    const std::uint64_t voice = ov::play_sample(sample, 255, 128, 0, -1);
    EXPECT_TRUE(ov::voice_is_playing(voice));
    ov::destroy_sample(sample);

    // Three channels render, but samples take only one or two.
    p.channels = 3;
    // The refusal must be silent: generate_sample returns null and the earlier error stays in
    // place.
    ov::detail::set_error(sentinel);
    EXPECT_EQ(ov::generate_sample(p), nullptr);
    EXPECT_EQ(ov::last_error(), sentinel);
    ov::audio_fx_shutdown();
}

} // namespace
