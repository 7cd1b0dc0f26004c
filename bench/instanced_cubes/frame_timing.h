#pragma once
// Timing contenders that take turns: each round runs every contender for about
// a second after a few warm-up frames, so load from other processes favours
// none. Every frame's wall time is kept, and each round's process CPU time per
// frame (steadier than wall time on a loaded machine).

#include "cube_drawer.h"

#include <span>
#include <vector>

namespace instanced_cubes {

struct FrameTimes {
    std::vector<double> frame_ms;     // every timed frame of every round
    std::vector<double> round_cpu_ms; // per round: process CPU ms per frame
    double best_round_ms = 0.0;       // the lowest mean frame time of one round
    bool drawn = true;                // false once a frame failed

    double median_ms() const;
    double median_cpu_ms() const;
};

// The frame times of each drawer, in the drawers' order, over `rounds` turns.
std::vector<FrameTimes> time_in_turns(std::span<CubeDrawer* const> drawers, const CubeSet& set, int rounds);

} // namespace instanced_cubes
