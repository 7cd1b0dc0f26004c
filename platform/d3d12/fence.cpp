/*
 * Keeps the value, the waiting events and the blocked threads in step under one mutex. Signals
 * from the CPU and from queues both end in raise, and the device hears of the covered executions
 * before a value is returned or an event fires.
 */
#include "fence.h"

#include "device.h"

#include <algorithm>
#include <chrono>

namespace ov::detail::d3d12_platform {

namespace {
// How often a queue blocked on a fence looks whether it is being shut down.
constexpr std::chrono::milliseconds stop_poll_interval{10};
} // namespace

UINT64 Fence::GetCompletedValue() {
    std::lock_guard<std::mutex> lock(mutex);
    device().observe_execution(covered_execution);
    return value;
}

HRESULT Fence::SetEventOnCompletion(UINT64 target, HANDLE event) {
    HRESULT injected = S_OK;
    if (take_injected_failure("ID3D12Fence::SetEventOnCompletion", injected)) return injected;
    if (event == nullptr) return E_INVALIDARG; // the blocking form is not offered
    std::lock_guard<std::mutex> lock(mutex);
    // Test and registration share one lock, so no signal can slip between them and leave the event
    // unfired.
    if (value >= target) {
        device().observe_execution(covered_execution);
        return SetEvent(event) ? S_OK : E_INVALIDARG;
    }
    waiters.push_back({target, event});
    return S_OK;
}

HRESULT Fence::Signal(UINT64 new_value) {
    HRESULT injected = S_OK;
    if (take_injected_failure("ID3D12Fence::Signal", injected)) return injected;
    std::lock_guard<std::mutex> lock(mutex);
    raise(new_value);
    return S_OK;
}

void Fence::complete(UINT64 new_value, UINT64 covered) {
    std::lock_guard<std::mutex> lock(mutex);
    covered_execution = std::max(covered_execution, covered);
    raise(new_value);
}

void Fence::raise(UINT64 new_value) {
    value = new_value;
    // Unreached waiters move to the front and stay. At value 5, targets 3, 8 and 5 leave 8 waiting
    // and fire 3, then 5.
    auto reached =
        std::stable_partition(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.target > value; });
    // Whoever waits on these events learns that the work before the value is done.
    if (reached != waiters.end()) device().observe_execution(covered_execution);
    for (auto it = reached; it != waiters.end(); ++it) SetEvent(it->event);
    waiters.erase(reached, waiters.end());
    changed.notify_all();
}

bool Fence::wait_reached(UINT64 target, const std::atomic<bool>& give_up) {
    std::unique_lock<std::mutex> lock(mutex);
    while (value < target) {
        if (give_up.load()) return false;
        // The timeout bounds how long a change of give_up goes unseen, as nothing here notifies
        // for it.
        changed.wait_for(lock, stop_poll_interval);
    }
    return true;
}

} // namespace ov::detail::d3d12_platform
