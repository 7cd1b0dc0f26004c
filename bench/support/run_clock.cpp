/*
 * Reads four clocks on construction; each query reads its clock again and subtracts the start, so
 * one RunClock can be asked repeatedly while it runs on.
 */
#include "run_clock.h"

#include <ctime>

namespace ov_bench {
namespace {

double seconds_of(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Members initialise in declaration order, so the cost of reading /proc/stat falls in wall time
// but before both CPU clocks start.
RunClock::RunClock()
    : wall_start_(Clock::now()), cores_start_(read_core_times()), thread_start_(seconds_of(CLOCK_THREAD_CPUTIME_ID)),
      process_start_(seconds_of(CLOCK_PROCESS_CPUTIME_ID)) {}

double RunClock::wall_seconds() const {
    return std::chrono::duration<double>(Clock::now() - wall_start_).count();
}

// Meaningful only on the constructing thread, whose CPU clock gave thread_start_.
double RunClock::thread_seconds() const {
    return seconds_of(CLOCK_THREAD_CPUTIME_ID) - thread_start_;
}

double RunClock::process_seconds() const {
    return seconds_of(CLOCK_PROCESS_CPUTIME_ID) - process_start_;
}

MachineShare RunClock::machine_share() const {
    return share_between(cores_start_, read_core_times());
}

} // namespace ov_bench
