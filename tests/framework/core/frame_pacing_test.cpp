// Frame pacing and statistics. Timing checks are consistency checks with
// generous bounds, never exact durations.
#include "core/display.h"
#include "core/error.h"
#include "core/parallel_record.h"
#include "core/system.h"
#include "recording_renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

constexpr double generous_ms = 5000.0; // far beyond any frame of these tests

class FramePacing : public ::testing::Test {
protected:
    void SetUp() override {
        ov::set_fps(0);
        ov::end_frame(); // the clock is running from here on
        ov::detail::frame_counters() = {};
    }
    void TearDown() override { ov::set_fps(0); }
};

TEST_F(FramePacing, NegativeCapIsStoredAsNoCap) {
    ov::set_fps(-5);
    EXPECT_EQ(ov::get_fps(), 0);
    ov::set_fps(30);
    EXPECT_EQ(ov::get_fps(), 30);
}

TEST_F(FramePacing, CappedFramesLastAtLeastTheWholeMillisecondBudget) {
    ov::set_fps(60); // 1000 / 60 = 16 ms
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t before = ov::get_frame_stats().frame_index;
        ov::end_frame();
        const ov::FrameStats stats = ov::get_frame_stats();
        EXPECT_EQ(stats.frame_index, before + 1);
        EXPECT_GE(stats.frame_ms, 16.0);
        EXPECT_LT(stats.frame_ms, generous_ms);
        EXPECT_EQ(stats.frame_ms, ov::get_frame_time());
    }
}

// Runs capped frames until a frames-per-second window completes (the value
// changes); false when none does within `limit` frames.
bool run_to_window_end(int limit) {
    const double before = ov::get_frame_stats().fps;
    for (int i = 0; i < limit; ++i) {
        ov::end_frame();
        if (ov::get_frame_stats().fps != before) {
            return true;
        }
    }
    return false;
}

TEST_F(FramePacing, FramesPerSecondComeFromWindowsOfHalfASecond) {
    constexpr int frame_limit = 100;
    ov::set_fps(50); // frames of at least 20 ms
    ASSERT_TRUE(run_to_window_end(frame_limit));

    // A fresh window: its value appears once its frames add up to 500 ms.
    const double previous = ov::get_frame_stats().fps;
    double summed_ms = 0.0;
    int frames = 0;
    while (summed_ms < 500.0 && frames < frame_limit) {
        EXPECT_EQ(ov::get_frame_stats().fps, previous) << "changed after " << frames << " frames";
        ov::end_frame();
        summed_ms += ov::get_frame_time();
        ++frames;
    }
    const double fps = ov::get_frame_stats().fps;
    EXPECT_NEAR(fps, frames * 1000.0 / summed_ms, 1e-9);
    EXPECT_LE(fps, 50.0);
}

TEST_F(FramePacing, CountersArePublishedOnceAndReset) {
    ov::detail::FrameCounters& counters = ov::detail::frame_counters();
    counters.mesh_draws = 2;
    counters.instanced_draws = 3;
    counters.instances = 300;
    counters.blended_draws = 1;
    ov::detail::parallel_draws_add(5);
    ov::end_frame();
    ov::FrameStats stats = ov::get_frame_stats();
    EXPECT_EQ(stats.mesh_draws, 2u);
    EXPECT_EQ(stats.instanced_draws, 3u);
    EXPECT_EQ(stats.instances, 300u);
    EXPECT_EQ(stats.blended_draws, 1u);
    EXPECT_EQ(stats.parallel_draws, 5u);
    EXPECT_EQ(counters.mesh_draws, 0u);
    EXPECT_EQ(counters.instances, 0u);

    ov::end_frame();
    stats = ov::get_frame_stats();
    EXPECT_EQ(stats.mesh_draws, 0u);
    EXPECT_EQ(stats.parallel_draws, 0u);
}

class FramePacingWithRenderer : public FramePacing {
protected:
    void SetUp() override {
        ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
        ASSERT_TRUE(ov::set_gfx_mode(1, 320, 200, 0, 0)) << ov::last_error();
        FramePacing::SetUp();
        recorder->clear();
    }
    ov::test::ScopedRecordingRenderer recorder;
};

TEST_F(FramePacingWithRenderer, VerticalSyncReplacesTheSleep) {
    recorder->vsync = true;
    ov::set_fps(2); // a 500 ms budget that must not be slept
    for (int i = 0; i < 3; ++i) {
        ov::end_frame();
        EXPECT_LT(ov::get_frame_time(), 500.0);
    }
    EXPECT_EQ(recorder->count("vsync_active"), 3u);

    recorder->vsync = false;
    ov::set_fps(25);
    ov::end_frame();
    EXPECT_GE(ov::get_frame_time(), 40.0) << "a renderer without vertical sync is paced";
}

TEST_F(FramePacingWithRenderer, RendererStatisticsArePublished) {
    recorder->pipelines = 7;
    recorder->parallel_recording = true;
    ov::set_parallel_recording_threads(3);
    ov::set_parallel_recording(true);
    ov::end_frame();
    EXPECT_EQ(ov::get_frame_stats().pipelines_created, 7u);
    EXPECT_EQ(ov::get_frame_stats().recording_threads, 3u);

    ov::set_parallel_recording(false);
    ov::end_frame();
    EXPECT_EQ(ov::get_frame_stats().recording_threads, 1u);

    ov::set_parallel_recording(true);
    recorder->parallel_recording = false;
    ov::end_frame();
    EXPECT_EQ(ov::get_frame_stats().recording_threads, 1u);
    ov::set_parallel_recording_threads(0);

    ov::display_shutdown();
    ov::end_frame();
    EXPECT_EQ(ov::get_frame_stats().pipelines_created, 7u) << "kept without a renderer";
}

// SDL's clock starts again near zero after SDL is quit; the first frame of the
// new display must not be read as an enormous one.
TEST_F(FramePacingWithRenderer, AClockRestartCountsAsNoTime) {
    ov::rest(300);
    ov::end_frame();
    const std::uint64_t before_restart = ov::time_ms();
    ASSERT_TRUE(ov::set_gfx_mode(1, 320, 200, 0, 0)) << ov::last_error();
    ASSERT_LT(ov::time_ms(), before_restart) << "the clock did not restart";
    ov::end_frame();
    EXPECT_LT(ov::get_frame_time(), generous_ms);

    ov::set_fps(50);
    ov::end_frame();
    EXPECT_LT(ov::get_frame_time(), generous_ms);
}

} // namespace
