#pragma once
// The millisecond clock, sleeping, and the end-of-frame step: per-frame
// housekeeping of other modules, frame pacing to a requested rate, and the
// published frame statistics.

#include <cstdint>

namespace ov {

// The statistics of the last finished frame.
struct FrameStats {
    double frame_ms = 0.0; // between the last two published end_frame calls, after pacing
    double fps = 0.0;      // over the last completed window of at least 500 ms; 0 before the first
    std::uint32_t mesh_draws = 0;
    std::uint32_t instanced_draws = 0;
    std::uint32_t instances = 0;
    std::uint32_t blended_draws = 0;
    std::uint64_t frame_index = 0; // frames published so far
    std::uint64_t pipelines_created = 0;
    std::uint32_t parallel_draws = 0;    // draws recorded in parallel during the frame
    std::uint32_t recording_threads = 1; // 1, or the recording threads when the renderer records in parallel
};

// Milliseconds since SDL was initialised. Any thread.
std::uint64_t time_ms();
// Sleeps the calling thread for at least `ms` milliseconds. Any thread.
void rest(unsigned int ms);

// Frame pacing and statistics; main thread.

// Frames per second to keep; 0 (and any negative value) means no cap.
void set_fps(int fps);
int get_fps();
// Once per frame after presenting: recycles transient instance buffers,
// pumps the asynchronous loader, sleeps to keep the cap (unless the renderer
// waits for vertical sync) and publishes the frame's statistics.
void end_frame();
FrameStats get_frame_stats();
// The length of the last frame in milliseconds.
double get_frame_time();

namespace detail {

// The current frame's draw counters; the 3D module increments them after each
// accepted draw and end_frame publishes and resets them. Main thread.
struct FrameCounters {
    std::uint32_t mesh_draws = 0;
    std::uint32_t instanced_draws = 0;
    std::uint32_t instances = 0;
    std::uint32_t blended_draws = 0; // draws whose blend mode is not opaque
};

FrameCounters& frame_counters();

} // namespace detail
} // namespace ov
