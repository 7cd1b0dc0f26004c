#pragma once
// A fence: a 64-bit value that a queue (or the CPU) raises, and events that
// fire when it reaches the values they wait for. A queue's signal also says
// which of the device's executions it follows, so the device learns what
// work the CPU has seen complete when it reads the value or an event fires.
// Thread-safe.

#include "com_object.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace ov::detail::d3d12_platform {

class Fence final : public DeviceChild<ID3D12Fence, ID3D12Pageable> {
public:
    Fence(Device& device, UINT64 initial_value) : DeviceChild(device), value(initial_value) {}

    UINT64 STDMETHODCALLTYPE GetCompletedValue() override;
    HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 target, HANDLE event) override;
    HRESULT STDMETHODCALLTYPE Signal(UINT64 new_value) override;

    // A queue's signal, run when the work before it (up to execution
    // `covered`) has run.
    void complete(UINT64 new_value, UINT64 covered);
    // Blocks until the value reaches `target`; false when `give_up` turns
    // true first.
    bool wait_reached(UINT64 target, const std::atomic<bool>& give_up);

private:
    struct Waiter {
        UINT64 target;
        HANDLE event;
    };
    // Sets the value and fires the events it reaches; `mutex` is held.
    void raise(UINT64 new_value);

    std::mutex mutex;
    std::condition_variable changed;
    UINT64 value;
    UINT64 covered_execution = 0; // the executions the current value follows
    std::vector<Waiter> waiters;
};

// A reference on a fence of the layer for queued work.
struct FenceHold {
    explicit FenceHold(Fence* fence) : fence(fence) { fence->AddRef(); }
    FenceHold(const FenceHold& other) : fence(other.fence) { fence->AddRef(); }
    FenceHold& operator=(const FenceHold&) = delete;
    ~FenceHold() { fence->Release(); }
    Fence* fence;
};

} // namespace ov::detail::d3d12_platform
