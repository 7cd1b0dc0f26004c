// The first end_frame of a process: it only starts the clock. Its own binary,
// since the timing state lives for the whole process.
#include "core/system.h"

#include <gtest/gtest.h>

namespace {

TEST(FirstEndFrame, OnlyRecordsTheClock) {
    ov::detail::frame_counters().mesh_draws = 2;
    ov::end_frame();
    EXPECT_EQ(ov::get_frame_stats().frame_index, 0u);
    EXPECT_EQ(ov::get_frame_time(), 0.0);
    EXPECT_EQ(ov::get_frame_stats().recording_threads, 1u);
    EXPECT_EQ(ov::detail::frame_counters().mesh_draws, 2u) << "draws before the first call wait for the second";

    ov::end_frame();
    EXPECT_EQ(ov::get_frame_stats().frame_index, 1u);
    EXPECT_EQ(ov::get_frame_stats().mesh_draws, 2u);
}

} // namespace
