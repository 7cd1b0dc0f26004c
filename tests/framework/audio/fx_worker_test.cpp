// The sound worker's queue: order, draining on stop, restarts, concurrent
// blocking calls and a device that cannot open.
#include "audio_fixtures.h"

#include "audio/audio_backend.h"
#include "core/error.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using ov_test::AudioTest;

TEST_F(AudioTest, BlockingCallsSeeEveryEarlierPostedCall) {
    ov::Sample* sample = ov_test::constant_sample(0.05);
    ASSERT_NE(sample, nullptr) << ov::last_error();
    std::vector<std::uint64_t> voices;
    for (int i = 0; i < 20; ++i) {
        voices.push_back(ov::play_sample(sample, 255, 128, 0, -1));
        ov::stop_voice(voices.back());
    }
    const std::uint64_t last = ov::play_sample(sample, 255, 128, 0, -1);
    for (std::uint64_t voice : voices) {
        EXPECT_FALSE(ov::voice_is_playing(voice)) << voice;
    }
    EXPECT_TRUE(ov::voice_is_playing(last));
    ov::destroy_sample(sample);
}

TEST_F(AudioTest, StopRunsEveryQueuedJobAndTheNextCallRestarts) {
    ov::Sample* sample = ov_test::constant_sample(0.05);
    ASSERT_NE(sample, nullptr) << ov::last_error();
    ov::audio_fx_set_volume(64); // still queued when the stop is requested
    ov::audio_fx_shutdown();

    // The sample and the master volume outlive the worker; playing starts a new one.
    const std::uint64_t voice = ov::play_sample(sample, 255, 128, 0, -1);
    EXPECT_NE(voice, 0u);
    EXPECT_TRUE(ov::voice_is_playing(voice));
    {
        std::lock_guard lock(ov::audio_detail::mixer_mutex());
        EXPECT_EQ(Mix_Volume(0, -1), 128 * 64 / 255); // first free channel of the reopened device
    }
    ov::destroy_sample(sample);
    ov::audio_fx_shutdown();
    ov::audio_fx_shutdown(); // stopping a stopped worker does nothing
    EXPECT_TRUE(ov::audio_fx_init());
}

TEST_F(AudioTest, BlockingCallsFromSeveralThreadsAtOnce) {
    constexpr int thread_count = 4;
    constexpr int rounds = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&failures, t] {
            for (int round = 0; round < rounds; ++round) {
                const auto level = static_cast<std::int16_t>(1000 * (t + 1));
                const std::vector<std::int16_t> pcm = ov_test::constant_pcm(2400, 1, level);
                ov::Sample* sample = ov::create_sample_from_pcm(pcm.data(), 2400, 44100, 1);
                if (sample == nullptr) {
                    ++failures;
                    continue;
                }
                const std::uint64_t voice = ov::play_sample(sample, 200, 40 * t, 0, -1);
                if (!ov::voice_is_playing(voice)) {
                    ++failures;
                }
                ov::destroy_sample(sample);
                if (ov::voice_is_playing(voice)) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// The program ends without stopping the worker while jobs that touch the
// voice table are still queued: the worker drains them before that table goes.
TEST(AudioExitTest, JobsStillQueuedAtExitRunBeforeTheVoiceTableGoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child runs the worker and exits by itself
    constexpr int queued_plays = 8;
    constexpr std::chrono::milliseconds hold_mixer{300};
    EXPECT_EXIT(
        {
            ov::Sample* sample = ov_test::constant_sample(0.05);
            if (sample == nullptr || !ov::voice_is_playing(ov::play_sample(sample, 255, 128, 0, -1))) {
                std::_Exit(2);
            }
            // Keep the worker waiting at its next job until the exit is under way.
            std::atomic<bool> held{false};
            std::thread([&held, hold_mixer] {
                std::lock_guard lock(ov::audio_detail::mixer_mutex());
                held = true;
                std::this_thread::sleep_for(hold_mixer);
            }).detach();
            while (!held) {
                std::this_thread::yield();
            }
            for (int i = 0; i < queued_plays; ++i) {
                ov::play_sample(sample, 255, 128, 0, -1);
            }
            ov::stop_all_samples();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// No device: every call fails quietly, and a later call with a working driver succeeds.
TEST(AudioDeviceTest, NoDeviceThenAWorkingDriver) {
    ov::audio_fx_shutdown();
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "this process must not hold SDL's audio elsewhere";
    ASSERT_TRUE(ov::audio_fx_init()) << ov::last_error();
    ov::Sample* sample = ov_test::constant_sample(0.05);
    ASSERT_NE(sample, nullptr) << ov::last_error();
    ov::audio_fx_shutdown();

    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    ov::clear_error();
    EXPECT_FALSE(ov::audio_fx_init());
    EXPECT_EQ(ov::last_error(), SDL_GetError());
    EXPECT_NE(ov::last_error().find("nosuchdriver"), std::string::npos) << ov::last_error();

    const std::vector<std::int16_t> pcm = ov_test::constant_pcm(100, 1, 1);
    const std::vector<std::uint8_t> wave = ov_test::wave_file(pcm, 8000);
    EXPECT_EQ(ov::play_sample(sample, 255, 128, 0, 0), 0u);
    EXPECT_EQ(ov::create_sample_from_pcm(pcm.data(), 100, 8000, 1), nullptr);
    EXPECT_EQ(ov::load_sample_from_memory(wave.data(), wave.size()), nullptr);
    EXPECT_EQ(ov::load_sample("no-device.wav"), nullptr);
    EXPECT_FALSE(ov::voice_is_playing(1));
    ov::destroy_sample(sample); // frees nothing without a worker
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::uint64_t voice = ov::play_sample(sample, 255, 128, 0, -1);
    EXPECT_NE(voice, 0u);
    EXPECT_TRUE(ov::voice_is_playing(voice));
    ov::destroy_sample(sample);
    ov::audio_fx_shutdown();
}

} // namespace
