// What the mixer really writes: SDL's disk driver records the mixed stream as
// raw signed 16-bit stereo, read back here after the device has closed.
// Levels are compared by their most common value, since resampling ripples.
#include "audio_fixtures.h"

#include "../core/zip_fixtures.h"
#include "core/error.h"

#include <cstdlib>
#include <map>

namespace {

constexpr int half_level = ov_test::test_level / 2; // channel volume 64 of 128
// A right or left level of 127/255, the pan law at 64 and 192.
constexpr int quarterish_level = 3984;
constexpr double sound_seconds = 0.1;
// At least this share of the sound's frames must come out.
constexpr double min_sounding_share = 0.9;

struct Mixed {
    int left = 0; // most common value of the frames that are not silent
    int right = 0;
    std::size_t sounding_frames = 0;
};

int most_common(const std::map<int, std::size_t>& counts) {
    int best = 0;
    std::size_t best_count = 0;
    for (const auto& [value, count] : counts) {
        if (count > best_count) {
            best = value;
            best_count = count;
        }
    }
    return best;
}

Mixed analyse(const ov_test::Bytes& raw) {
    std::map<int, std::size_t> left;
    std::map<int, std::size_t> right;
    Mixed mixed;
    for (std::size_t at = 0; at + 4 <= raw.size(); at += 4) {
        const auto l = static_cast<std::int16_t>(raw[at] | raw[at + 1] << 8);
        const auto r = static_cast<std::int16_t>(raw[at + 2] | raw[at + 3] << 8);
        if (l != 0 || r != 0) {
            ++left[l];
            ++right[r];
            ++mixed.sounding_frames;
        }
    }
    mixed.left = most_common(left);
    mixed.right = most_common(right);
    return mixed;
}

struct OutputCase {
    const char* name;
    int master;
    int volume;
    int pan;
    int rate_hz;   // of the sample's PCM
    int channels;  // of the sample's PCM; stereo PCM is test_level left, -test_level/2 right
    int later_pan; // set right after the play when >= 0
    int later_volume;
    int left;
    int right;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.name;
}

class AudioOutputTest : public ::testing::TestWithParam<OutputCase> {};

ov::Sample* make_sample(const OutputCase& c) {
    const auto frames = static_cast<std::uint64_t>(sound_seconds * c.rate_hz);
    std::vector<std::int16_t> pcm = ov_test::constant_pcm(frames, c.channels, ov_test::test_level);
    if (c.channels == 2) {
        for (std::size_t i = 1; i < pcm.size(); i += 2) {
            pcm[i] = -ov_test::test_level / 2;
        }
    }
    return ov::create_sample_from_pcm(pcm.data(), frames, c.rate_hz, c.channels);
}

TEST_P(AudioOutputTest, MixedLevels) {
    const OutputCase& c = GetParam();
    ov_test::TempDir dir;
    const auto output = dir.path() / "mixed.raw";
    ov::audio_fx_shutdown();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);

    ov::audio_fx_set_volume(c.master);
    ov::Sample* sample = make_sample(c);
    ASSERT_NE(sample, nullptr) << ov::last_error();
    const std::uint64_t voice = ov::play_sample(sample, c.volume, c.pan, 0, 0);
    if (c.later_pan >= 0) {
        ov::set_pan(voice, c.later_pan);
    }
    if (c.later_volume >= 0) {
        ov::set_voice_volume(voice, c.later_volume);
    }
    ASSERT_TRUE(ov_test::wait_until([&] { return !ov::voice_is_playing(voice); }));
    ov::destroy_sample(sample);
    ov::audio_fx_set_volume(255);
    ov::audio_fx_shutdown();

    const Mixed mixed = analyse(ov_test::read_bytes(output));
    if (c.left == 0 && c.right == 0) {
        EXPECT_EQ(mixed.sounding_frames, 0u);
        return;
    }
    EXPECT_GE(mixed.sounding_frames, sound_seconds * ov_test::device_rate_hz * min_sounding_share);
    EXPECT_EQ(mixed.left, c.left);
    EXPECT_EQ(mixed.right, c.right);
}

constexpr int none = -1;
constexpr int full = ov_test::test_level;
constexpr int rate = ov_test::device_rate_hz;

INSTANTIATE_TEST_SUITE_P(
    Realtime, AudioOutputTest,
    ::testing::Values(
        OutputCase{"half_volume_pan_64", 255, 128, 64, rate, 1, none, none, half_level, quarterish_level},
        OutputCase{"resampled_from_44100", 255, 128, 64, 44100, 1, none, none, half_level, quarterish_level},
        OutputCase{"half_master_pan_192", 128, 255, 192, rate, 1, none, none, quarterish_level, half_level},
        OutputCase{"volume_300_plays_as_255", 255, 300, 128, rate, 1, none, none, full, full},
        OutputCase{"volume_1_is_silent", 255, 1, 128, rate, 1, none, none, 0, 0},
        OutputCase{"pan_below_0_is_left_only", 255, 255, -10, rate, 1, none, none, full, 0},
        OutputCase{"pan_above_255_is_right_only", 255, 255, 400, rate, 1, none, none, 0, full},
        OutputCase{"pan_and_volume_changed_after_play", 255, 255, 0, rate, 1, 255, 128, 0, half_level},
        OutputCase{"stereo_pcm_unconverted", 255, 255, 128, rate, 2, none, none, full, -full / 2}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

} // namespace
