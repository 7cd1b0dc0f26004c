/*
 * Turns the kernel's running tick counters into shares of a run: one reading is taken at each end,
 * and the differences are divided by the total ticks between them. The machine line and the steal
 * warning give the context for judging a benchmark's figures.
 */
#include "machine_share.h"

#include <sched.h>

#include <cstdio>
#include <thread>

namespace ov_bench {

CoreTimes read_core_times() {
    CoreTimes times;
    std::FILE* stat = std::fopen("/proc/stat", "r");
    if (!stat) return times;
    // The first line sums every core: user nice system idle iowait irq softirq steal ...
    unsigned long long t[8] = {};
    const int read = std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &t[0], &t[1], &t[2], &t[3], &t[4],
                                 &t[5], &t[6], &t[7]);
    std::fclose(stat);
    // A partial read leaves every field zero, so no total is built from incomplete counters.
    if (read != 8) return times;
    for (const unsigned long long ticks : t) times.total += ticks;
    times.idle = t[3] + t[4];
    times.steal = t[7];
    return times;
}

MachineShare share_between(const CoreTimes& start, const CoreTimes& end) {
    // Guards the division: two readings within one tick, or two failed ones, give zero shares.
    if (end.total <= start.total) return {};
    const double total = static_cast<double>(end.total - start.total);
    const double idle = static_cast<double>(end.idle - start.idle);
    const double steal = static_cast<double>(end.steal - start.steal);
    // With 1000 ticks in total, 600 idle and 50 stolen, steal is 0.05 and busy is 0.35.
    return {steal / total, (total - idle - steal) / total};
}

void print_machine() {
    double load = 0.0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0.0;
        std::fclose(file);
    }
    // The cores this process may run on (taskset narrows them).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Pid 0 means the calling thread; a failed query prints as 0 cores.
    const int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    std::printf("machine: %u cores, %d of them for this run, load average %.1f (1 min)\n",
                std::thread::hardware_concurrency(), usable, load);
}

void warn_if_stolen(double steal, const char* what) {
    if (steal <= high_steal_share) return;
    std::printf("WARNING: the hypervisor took %.0f%% of the cores' time during %s (more than %.0f%%): these figures "
                "measure the host as much as the program; compare only ratios within this run\n",
                steal * 100.0, what, high_steal_share * 100.0);
}

} // namespace ov_bench
