#pragma once
// Timing contenders that take turns in many short rounds: after a few
// warm-up frames of each, every round runs each contender for a tenth of a
// second, in the reverse order of the round before. Load from other
// processes changes over seconds (a compiler starting or ending), so two
// contenders' frames a fraction of a second apart see nearly the same load,
// and a change within a round is undone by the next round's order. Each
// round's median frame time is kept per contender, so that two contenders
// are compared round by round; also every frame's wall time, and each
// round's CPU time per frame (of the drawing thread and of the process) and
// the share of the cores' time the hypervisor took (steal).

#include "cube_drawer.h"

#include <span>
#include <vector>

namespace instanced_cubes {

struct FrameTimes {
    std::vector<double> frame_ms;            // every timed frame of every round
    std::vector<double> round_ms;            // per round: the median frame time
    std::vector<double> round_cpu_ms;        // per round: process CPU ms per frame
    std::vector<double> round_thread_cpu_ms; // per round: drawing thread's CPU ms per frame
    std::vector<double> round_steal;         // per round: share of the cores' time stolen
    bool drawn = true;                       // false once a frame failed

    double median_ms() const;
    double median_cpu_ms() const;
    double median_thread_cpu_ms() const;
    double median_steal() const;
};

// The frame times of each drawer, in the drawers' order, over `rounds` turns.
std::vector<FrameTimes> time_in_turns(std::span<CubeDrawer* const> drawers, const CubeSet& set, int rounds);

// How much slower `timed` ran than `reference`, in percent, from the ratio of
// their frame times in each round (`timed`'s less `less`'s, when given): the
// median over the rounds and the quartiles around it.
struct Overhead {
    double median_percent = 0.0;
    double low_percent = 0.0;  // the lower quartile
    double high_percent = 0.0; // the upper quartile
};
Overhead overhead_by_round(const FrameTimes& timed, const FrameTimes& reference, const FrameTimes* less = nullptr);

} // namespace instanced_cubes
