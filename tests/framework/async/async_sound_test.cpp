// Sound loads decode on a worker and are ready without any upload.

#include "async_fixtures.h"

#include "../audio/audio_fixtures.h"
#include "audio/audio_fx.h"

namespace {

using ov_test::AsyncTest;

TEST_F(AsyncTest, ASoundLoadGivesASampleAndAMissingOneTheMixersMessage) {
    const std::string wave = (dir.path() / "beep.wav").string();
    // 480 mono frames at 48 kHz make a sound of 10 ms.
    ov_test::write_bytes(wave, ov_test::wave_file(ov_test::constant_pcm(480, 1, ov_test::test_level), 48000));
    ov::AsyncHandle handle = ov::load_sample_async(wave);
    ASSERT_TRUE(handle.wait()) << handle.error();
    ov::Sample* sample = static_cast<ov::Sample*>(handle.take_result());
    ASSERT_NE(sample, nullptr);
    EXPECT_NE(ov::play_sample(sample, 255, 128, 0, 0), 0u);
    // Taking the result passes ownership to the caller, so the sample has to be destroyed here.
    ov::destroy_sample(sample);

    ov::AsyncHandle missing = ov::load_sample_async((dir.path() / "missing.wav").string());
    EXPECT_FALSE(missing.wait());
    // The wording is the mixer's own, so only its presence is checked.
    EXPECT_FALSE(missing.error().empty());
    EXPECT_TRUE(recording->calls.empty());
    // AsyncTest is not the sound fixture, so the test stops the sound worker itself.
    ov::audio_fx_shutdown();
}

} // namespace
