// Voice ids are counted per process, so this binary holds the one test that
// sees the counter from its start.
#include "audio_fixtures.h"

#include "core/error.h"

namespace {

TEST(AudioVoiceIdTest, IdsCountFromOneAcrossRestarts) {
    ov::Sample* sample = ov_test::constant_sample(0.05);
    ASSERT_NE(sample, nullptr) << ov::last_error();
    EXPECT_EQ(ov::play_sample(nullptr, 255, 128, 0, 0), 0u); // takes no id
    EXPECT_EQ(ov::play_sample(sample, 255, 128, 0, -1), 1u);
    EXPECT_TRUE(ov::voice_is_playing(1));
    EXPECT_EQ(ov::play_sample(sample, 255, 128, 0, -1), 2u);
    ov::audio_fx_shutdown();
    EXPECT_EQ(ov::play_sample(sample, 255, 128, 0, -1), 3u);
    ov::destroy_sample(sample);
    ov::audio_fx_shutdown();
}

} // namespace
