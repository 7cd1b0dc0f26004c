#include "frame_timing.h"

#include "median.h"
#include "run_clock.h"

#include <algorithm>
#include <limits>

namespace instanced_cubes {
namespace {

constexpr int warm_up_frames = 3;
constexpr int min_frames_per_round = 5;
constexpr double ms_per_round = 1000.0;

// Appends one round's frame times; answers the round's mean frame time.
double time_round(CubeDrawer& drawer, const CubeSet& set, FrameTimes& times) {
    for (int i = 0; i < warm_up_frames; ++i) times.drawn = drawer.draw_frame(set) && times.drawn;
    const ov_bench::RunClock cpu;
    const ov_bench::Clock::time_point round_start = ov_bench::Clock::now();
    int frames = 0;
    double elapsed_ms = 0.0;
    while (frames < min_frames_per_round || elapsed_ms < ms_per_round) {
        const ov_bench::Clock::time_point frame_start = ov_bench::Clock::now();
        times.drawn = drawer.draw_frame(set) && times.drawn;
        times.frame_ms.push_back(ov_bench::milliseconds_since(frame_start));
        ++frames;
        elapsed_ms = ov_bench::milliseconds_since(round_start);
    }
    times.round_cpu_ms.push_back(cpu.process_seconds() * 1000.0 / frames);
    return elapsed_ms / frames;
}

} // namespace

double FrameTimes::median_ms() const {
    return ov_bench::median(frame_ms);
}

double FrameTimes::median_cpu_ms() const {
    return ov_bench::median(round_cpu_ms);
}

std::vector<FrameTimes> time_in_turns(std::span<CubeDrawer* const> drawers, const CubeSet& set, int rounds) {
    std::vector<FrameTimes> times(drawers.size());
    for (FrameTimes& t : times) t.best_round_ms = std::numeric_limits<double>::infinity();
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < drawers.size(); ++i) {
            times[i].best_round_ms = std::min(times[i].best_round_ms, time_round(*drawers[i], set, times[i]));
        }
    }
    return times;
}

} // namespace instanced_cubes
