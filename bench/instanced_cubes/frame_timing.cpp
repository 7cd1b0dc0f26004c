/*
 * Runs the drawers in alternating order and reduces their times to per-round figures, which are
 * then compared as ratios. Entry i of each per-round vector belongs to round i, and the comparison
 * relies on this to pair two contenders. Warm-up frames leave no times but can still clear the
 * drawn flag.
 */
#include "frame_timing.h"

#include "median.h"
#include "run_clock.h"

#include <algorithm>
#include <cstddef>

namespace instanced_cubes {
namespace {

constexpr int warm_up_frames = 3;
constexpr double ms_per_round = 100.0;

// Appends one round's frames: at least one, until the round's time is up.
void time_round(CubeDrawer& drawer, const CubeSet& set, FrameTimes& times) {
    const ov_bench::RunClock clock;
    const ov_bench::Clock::time_point round_start = ov_bench::Clock::now();
    std::vector<double> round;
    do {
        const ov_bench::Clock::time_point frame_start = ov_bench::Clock::now();
        // The draw comes first in the condition so that it still runs after an earlier failure;
        // the flag, once false, stays false.
        times.drawn = drawer.draw_frame(set) && times.drawn;
        round.push_back(ov_bench::milliseconds_since(frame_start));
    } while (ov_bench::milliseconds_since(round_start) < ms_per_round);
    const double frames = static_cast<double>(round.size());
    // CPU time is the round's total shared over its frames, a mean, whereas the wall time kept for
    // the round is a median.
    times.round_cpu_ms.push_back(clock.process_seconds() * 1000.0 / frames);
    times.round_thread_cpu_ms.push_back(clock.thread_seconds() * 1000.0 / frames);
    times.round_steal.push_back(clock.machine_share().steal);
    // The frames are copied out before the next line moves the vector away.
    times.frame_ms.insert(times.frame_ms.end(), round.begin(), round.end());
    times.round_ms.push_back(ov_bench::median(std::move(round)));
}

// The value `fraction` of the way up the sorted `values`, in percent above 1.
double quantile_percent(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    // Rounds to the nearest index: with 9 values, 0.25 gives 2.5, cut to index 2. The values must
    // not be empty, since size() - 1 would wrap round.
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    // A ratio of 1.08 becomes 8 percent; a faster contender gives a negative figure.
    return (values[at] - 1.0) * 100.0;
}

} // namespace

double FrameTimes::median_ms() const {
    return ov_bench::median(frame_ms);
}

double FrameTimes::median_cpu_ms() const {
    return ov_bench::median(round_cpu_ms);
}

double FrameTimes::median_thread_cpu_ms() const {
    return ov_bench::median(round_thread_cpu_ms);
}

double FrameTimes::median_steal() const {
    return ov_bench::median(round_steal);
}

std::vector<FrameTimes> time_in_turns(std::span<CubeDrawer* const> drawers, const CubeSet& set, int rounds) {
    std::vector<FrameTimes> times(drawers.size());
    for (std::size_t i = 0; i < drawers.size(); ++i) {
        for (int frame = 0; frame < warm_up_frames; ++frame) {
            times[i].drawn = drawers[i]->draw_frame(set) && times[i].drawn;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < drawers.size(); ++turn) {
            // Three drawers run as 0, 1, 2 in even rounds and 2, 1, 0 in odd ones.
            const std::size_t i = round % 2 == 0 ? turn : drawers.size() - 1 - turn;
            time_round(*drawers[i], set, times[i]);
        }
    }
    return times;
}

Overhead overhead_by_round(const FrameTimes& timed, const FrameTimes& reference, const FrameTimes* less) {
    std::vector<double> ratios;
    // Stops at the shorter record, so each ratio has both of its rounds.
    for (std::size_t round = 0; round < timed.round_ms.size() && round < reference.round_ms.size(); ++round) {
        const double subtracted = less != nullptr && round < less->round_ms.size() ? less->round_ms[round] : 0.0;
        // With 12 ms timed, 2 ms subtracted and 8 ms for the reference, the ratio is 1.25, or 25
        // percent.
        ratios.push_back((timed.round_ms[round] - subtracted) / reference.round_ms[round]);
    }
    // Without a shared round the result is all zeros, which looks the same as no overhead.
    if (ratios.empty()) return {};
    return {quantile_percent(ratios, 0.5), quantile_percent(ratios, 0.25), quantile_percent(ratios, 0.75)};
}

} // namespace instanced_cubes
