/*
 * Holds references on objects that submitted work uses and remembers their latest execution
 * serial, so that an early release can be reported as a hazard.
 */
#include "queue_tracked.h"

#include "device.h"

namespace ov::detail::d3d12_platform {

bool QueueTracked::hold_for(UINT64 serial) {
    if (!take_reference()) return false;
    ++holds;
    raise_to(last_use, serial);
    return true;
}

void QueueTracked::end_hold() {
    --holds;
    drop_reference();
}

void QueueTracked::check_release(Device& device, ULONG count, ID3D12Resource* resource, const std::string& what) {
    const UINT64 used = last_use.load();
    // Goes on only when `count` is one above the holds: with two holds, 3 passes and 4 returns. A
    // last use of 0 means no execution to wait for.
    if (used == 0 || count != holds.load() + 1 || used <= device.observed_execution()) return;
    device.report({MessageKind::Hazard,
                   "Release: " + what + " is released while execution " + std::to_string(used) +
                       ", which uses it, has not been seen to complete through a fence.",
                   resource});
}

void QueueHolds::add(QueueTracked* object, UINT64 serial) {
    if (object == nullptr || held.count(object) != 0) return;
    if (object->hold_for(serial)) held.insert(object);
}

} // namespace ov::detail::d3d12_platform
