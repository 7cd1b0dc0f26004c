#pragma once
// How much of the machine a benchmark had: the share of the cores' time the
// hypervisor took away (steal) and the share that was busy (this process and
// every other), from the kernel's counters of all cores in /proc/stat. On a
// shared host these move a figure by up to 2x, so every benchmark prints
// them beside its own and warns when the steal is high. Any thread.

#include <cstdint>

namespace ov_bench {

// A run whose cores lost more than this share of their time to steal is
// flagged: its figures say more about the host than about the program.
inline constexpr double high_steal_share = 0.10;

// The kernel's time counters summed over all cores, in clock ticks.
struct CoreTimes {
    std::uint64_t total = 0;
    std::uint64_t idle = 0; // idle and waiting for I/O
    std::uint64_t steal = 0;
};

// Now; all zero where /proc/stat cannot be read.
CoreTimes read_core_times();

// Fractions of the cores' time between two readings.
struct MachineShare {
    double steal = 0.0; // taken away by the hypervisor
    double busy = 0.0;  // running anything, this process included
};
MachineShare share_between(const CoreTimes& start, const CoreTimes& end);

// The cores, those this process may use and the load average: the line a
// benchmark's figures start with.
void print_machine();

// Prints a warning naming `what` when `steal` passes high_steal_share.
void warn_if_stolen(double steal, const char* what);

} // namespace ov_bench
