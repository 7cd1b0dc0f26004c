/*
 * Guards the value and the waiting events with one mutex, so an event registered during a signal
 * either fires at once or is found by that signal.
 */
#include "fence.h"

#include "layer_diagnostics.h"

#include <algorithm>

namespace ov::detail::d3d12_platform {

UINT64 Fence::GetCompletedValue() {
    std::lock_guard<std::mutex> lock(mutex);
    return value;
}

HRESULT Fence::SetEventOnCompletion(UINT64 target, HANDLE event) {
    HRESULT injected = S_OK;
    if (take_injected_failure("ID3D12Fence::SetEventOnCompletion", injected)) return injected;
    if (event == nullptr) return E_INVALIDARG; // the blocking form is not offered
    std::lock_guard<std::mutex> lock(mutex);
    if (value >= target) return SetEvent(event) ? S_OK : E_INVALIDARG;
    waiters.push_back({target, event});
    return S_OK;
}

HRESULT Fence::Signal(UINT64 new_value) {
    HRESULT injected = S_OK;
    if (take_injected_failure("ID3D12Fence::Signal", injected)) return injected;
    std::lock_guard<std::mutex> lock(mutex);
    value = new_value;
    // Moves the waiters still above the new value to the front; the rest fire and are erased. With
    // targets 5, 3, 8 and value 5, 8 stays while 5 and 3 fire in that order.
    auto reached = std::stable_partition(waiters.begin(), waiters.end(),
                                         [&](const Waiter& w) { return w.target > value; });
    for (auto it = reached; it != waiters.end(); ++it) SetEvent(it->event);
    waiters.erase(reached, waiters.end());
    return S_OK;
}

} // namespace ov::detail::d3d12_platform
