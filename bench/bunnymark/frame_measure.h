#pragma once
// Timing a contender on the bunnymark scene: 60 warm-up frames, then 300
// measured ones, each a fixed step of the scene and one drawn frame.

#include "contender.h"

namespace bunnymark {

inline constexpr int default_warm_up_frames = 60;
inline constexpr int default_measured_frames = 300;
inline constexpr double frame_budget_ms = 1000.0 / 60.0;

struct FrameFigures {
    int sprites = 0;
    double median_frame_ms = 0.0;      // wall time from one present to the next
    double thread_us_per_sprite = 0.0; // CPU of the drawing (main) thread
    double process_ms_per_frame = 0.0; // CPU of every thread, the rasteriser's included
    double steal_share = 0.0;          // of the cores' time, while the frames were measured
    bool holds_60() const { return median_frame_ms <= frame_budget_ms; }
};

// Frames per measurement; fewer only to count instructions under a profiler.
struct FrameCounts {
    int warm_up = default_warm_up_frames;
    int measured = default_measured_frames;
};

// The figures of `sprites` sprites on the open contender.
FrameFigures measure(Contender& contender, int sprites, const FrameCounts& frames = {});

// The largest sprite count whose median frame fits 1/60 s, found by doubling
// from `start` and then bisecting to within `precision` (a fraction of the
// count); `at_limit` gets that count's figures.
int largest_count_at_60(Contender& contender, int start, double precision, FrameFigures& at_limit);

} // namespace bunnymark
