/*
 * Times presents in runs of refresh_probe_presents; a run that ends too soon clears waits_, after
 * which presents are ignored until restart.
 */
#include "core/refresh_watch.h"

namespace ov::detail {
namespace {

constexpr std::uint64_t ns_per_second = 1'000'000'000;

} // namespace

void RefreshWatch::restart() {
    *this = RefreshWatch{};
}

void RefreshWatch::presented(std::uint64_t now_ns, int refresh_hz) {
    if (!waits_) return;
    // A time before the run's start would wrap the unsigned difference below, so it opens a new
    // run.
    if (!started_ || now_ns < first_ns_) {
        started_ = true;
        first_ns_ = now_ns;
        timed_ = 0;
        return;
    }
    if (++timed_ < refresh_probe_presents) return;
    const std::uint64_t hz = refresh_hz > 0 ? static_cast<std::uint64_t>(refresh_hz) : assumed_refresh_hz;
    // At 60 Hz, 32 presents must span 32 * 1,000,000,000 * 3 / (4 * 60) = 400,000,000 ns.
    const std::uint64_t least_waiting_ns =
        static_cast<std::uint64_t>(timed_) * ns_per_second * waiting_share_num / (waiting_share_den * hz);
    if (now_ns - first_ns_ < least_waiting_ns) {
        waits_ = false;
        return;
    }
    // A run that waited: the next run starts here.
    first_ns_ = now_ns;
    timed_ = 0;
}

} // namespace ov::detail
