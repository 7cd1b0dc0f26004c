/*
 * Executes command lists during the submitting call and serves the fence and timing calls around
 * them. Each submission takes one execution number from the device, and every accepted list runs
 * in its own CommandExecutor under that number. Signal() and Wait() rely on this: a signal goes
 * straight to the fence, and a wait can only look at the value already reached.
 */
#include "command_queue.h"

#include "command_executor.h"
#include "command_list.h"
#include "device.h"

#include <chrono>

namespace ov::detail::d3d12_platform {

namespace {
// Must match the unit of now_ns(): a difference of 2500000 ticks is 2.5 ms.
constexpr UINT64 timestamp_frequency_hz = 1000000000; // nanosecond ticks
UINT64 now_ns() {
    return static_cast<UINT64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
} // namespace

void CommandQueue::UpdateTileMappings(ID3D12Resource*, UINT, const D3D12_TILED_RESOURCE_COORDINATE*,
                                      const D3D12_TILE_REGION_SIZE*, ID3D12Heap*, UINT, const D3D12_TILE_RANGE_FLAGS*,
                                      const UINT*, const UINT*, D3D12_TILE_MAPPING_FLAGS) {
    device().report({MessageKind::Unsupported, "UpdateTileMappings is not available on this platform."});
}

void CommandQueue::CopyTileMappings(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*, ID3D12Resource*,
                                    const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                                    D3D12_TILE_MAPPING_FLAGS) {
    device().report({MessageKind::Unsupported, "CopyTileMappings is not available on this platform."});
}

void CommandQueue::ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) {
    if (count > 0 && lists == nullptr) {
        device().report({MessageKind::InvalidArgument, "ExecuteCommandLists: the list array is null."});
        return;
    }
    // Taken once for the whole call, so its lists share the number, even when some are skipped
    // below.
    const UINT64 execution = device().begin_execution();
    for (UINT i = 0; i < count; ++i) {
        // A null entry also casts to null, so it gets the same report as a foreign object.
        auto* list = dynamic_cast<CommandList*>(lists[i]);
        if (list == nullptr || &list->device() != &device()) {
            device().report({MessageKind::InvalidResource,
                             "ExecuteCommandLists: list " + std::to_string(i) + " is not a list of this device."});
            // Skips only this list; later ones still run and keep their array index. If list 1 of
            // three is refused, the executors get 0 and 2.
            continue;
        }
        if (list->is_recording()) {
            device().report({MessageKind::InvalidArgument,
                             "ExecuteCommandLists: list " + std::to_string(i) + " was not closed."});
            continue;
        }
        CommandExecutor(device(), execution, i).run(list->commands());
    }
}

HRESULT CommandQueue::Signal(ID3D12Fence* fence, UINT64 value) {
    HRESULT injected = S_OK;
    // Comes before the null check, so an injected failure wins even without a fence.
    if (take_injected_failure("ID3D12CommandQueue::Signal", injected)) return injected;
    if (fence == nullptr) return E_INVALIDARG;
    return fence->Signal(value); // all submitted work has already run
}

HRESULT CommandQueue::Wait(ID3D12Fence* fence, UINT64 value) {
    if (fence == nullptr) return E_INVALIDARG;
    // An unmet wait is reported but does not block, and the call still returns S_OK.
    if (fence->GetCompletedValue() < value) {
        device().report({MessageKind::Unsupported,
                         "ID3D12CommandQueue::Wait for a fence value not yet reached: this queue runs work at "
                         "submission and cannot wait for later signals."});
    }
    return S_OK;
}

HRESULT CommandQueue::GetTimestampFrequency(UINT64* frequency) {
    if (frequency == nullptr) return E_INVALIDARG;
    *frequency = timestamp_frequency_hz;
    return S_OK;
}

HRESULT CommandQueue::GetClockCalibration(UINT64* gpu_timestamp, UINT64* cpu_timestamp) {
    // One reading serves both outputs, so the two clocks have no offset. Either pointer may be
    // null.
    const UINT64 now = now_ns();
    if (gpu_timestamp != nullptr) *gpu_timestamp = now;
    if (cpu_timestamp != nullptr) *cpu_timestamp = now;
    return S_OK;
}

} // namespace ov::detail::d3d12_platform
