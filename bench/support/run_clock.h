#pragma once
// The clocks a benchmark run is timed with: wall time, the CPU time of the
// calling thread and of the whole process (llvmpipe rasterises on worker
// threads of its own, so the two CPU figures differ), and the share of the
// machine the run had (machine_share.h). Any thread.

#include "machine_share.h"

#include <chrono>

namespace ov_bench {

using Clock = std::chrono::steady_clock;

// Milliseconds of wall time since `start`.
double milliseconds_since(Clock::time_point start);

// Seconds elapsed on each clock since it was made.
class RunClock {
public:
    RunClock();
    double wall_seconds() const;
    double thread_seconds() const;  // CPU time of the thread that asks
    double process_seconds() const; // CPU time of every thread
    MachineShare machine_share() const;

private:
    Clock::time_point wall_start_;
    CoreTimes cores_start_;
    double thread_start_;
    double process_start_;
};

} // namespace ov_bench
