/*
 * Counts the queue's references apart from the application's, so that Release can tell when the
 * last outside reference goes while queued work still uses the object.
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
    // The count falls first, since dropping the reference may destroy the object.
    --holds;
    drop_reference();
}

bool QueueTracked::released_too_early(const Device& device, ULONG count) const {
    const UINT64 used = last_use.load();
    // With 2 holds, a count of 3 means one outside reference; last use 7 against observed 5 is
    // then too early.
    return used != 0 && count == holds.load() + 1 && used > device.observed_execution();
}

void QueueTracked::report_early_release(Device& device, ID3D12Resource* resource, const std::string& what) const {
    device.report({MessageKind::Hazard,
                   "Release: " + what + " is released while execution " + std::to_string(last_use.load()) +
                       ", which uses it, has not been seen to complete through a fence.",
                   resource});
}

void QueueHolds::add(QueueTracked* object, UINT64 serial) {
    if (object == nullptr || held.count(object) != 0) return;
    if (object->hold_for(serial)) held.insert(object);
}

} // namespace ov::detail::d3d12_platform
