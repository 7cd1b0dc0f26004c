#pragma once
// A fence: a 64-bit value that the queue (or the CPU) raises, and events
// that fire when it reaches the values they wait for. Thread-safe.

#include "com_object.h"

#include <mutex>
#include <vector>

namespace ov::detail::d3d12_platform {

class Fence final : public DeviceChild<ID3D12Fence, ID3D12Pageable> {
public:
    Fence(Device& device, UINT64 initial_value) : DeviceChild(device), value(initial_value) {}

    UINT64 STDMETHODCALLTYPE GetCompletedValue() override;
    HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 target, HANDLE event) override;
    HRESULT STDMETHODCALLTYPE Signal(UINT64 new_value) override;

private:
    struct Waiter {
        UINT64 target;
        HANDLE event;
    };
    std::mutex mutex;
    UINT64 value;
    std::vector<Waiter> waiters;
};

} // namespace ov::detail::d3d12_platform
