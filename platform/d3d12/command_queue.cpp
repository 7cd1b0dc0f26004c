/*
 * Turns the API's queue calls into tasks on one timeline, which alone decides their order.
 * ExecuteCommandLists checks the lists on the caller's thread, gathers the accepted streams under
 * one serial number and pushes a single task that runs them. Signal and Wait push tasks of their
 * own, so they take effect between the executions around them. The last submitted serial links the
 * two sides: Signal passes it to the fence as the work that the signal covers.
 */
#include "command_queue.h"

#include "command_allocator.h"
#include "command_executor.h"
#include "command_list.h"
#include "device.h"
#include "draw_recorder.h"
#include "fence.h"
#include "queue_tracked.h"
#include "work_references.h"

#include <chrono>
#include <memory>
#include <vector>

namespace ov::detail::d3d12_platform {

namespace {
constexpr UINT64 timestamp_frequency_hz = 1000000000; // nanosecond ticks
// Must stay in the unit timestamp_frequency_hz states: a difference of 1500000 is 1.5 ms. The
// steady clock does not step backwards, so differences are meaningful, but its starting point is
// arbitrary.
UINT64 now_ns() {
    return static_cast<UINT64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// One ExecuteCommandLists call as the queue runs it.
struct Execution {
    UINT64 serial = 0;
    // The accepted lists' streams with their places in the call.
    std::vector<std::pair<UINT, std::shared_ptr<const std::vector<Command>>>> streams;
    // Lives as long as the Execution, which the queued task shares.
    QueueHolds holds;
};
} // namespace

// The queue mode is read once here; later code asks the timeline whether it is synchronous.
CommandQueue::CommandQueue(Device& device, const D3D12_COMMAND_QUEUE_DESC& desc)
    : DeviceChild(device), queue_desc(desc), timeline(queue_mode() == QueueMode::Synchronous) {}

// Defined here because the header only forward-declares DrawRecorder, and unique_ptr needs the
// complete type to destroy it.
CommandQueue::~CommandQueue() = default;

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
    // A null array with count 0 passes; it still takes a serial and pushes a task with no streams.
    if (count > 0 && lists == nullptr) {
        device().report({MessageKind::InvalidArgument, "ExecuteCommandLists: the list array is null."});
        return;
    }
    auto execution = std::make_shared<Execution>();
    // Taken before the lists are checked because the allocator and the holds both need it, so a
    // call whose lists are all rejected uses up a serial too.
    execution->serial = device().begin_execution();
    for (UINT i = 0; i < count; ++i) {
        const std::string which = "ExecuteCommandLists: list " + std::to_string(i);
        // A null entry also gives null here and is reported like a foreign list.
        auto* list = dynamic_cast<CommandList*>(lists[i]);
        if (list == nullptr || &list->device() != &device()) {
            device().report({MessageKind::InvalidResource, which + " is not a list of this device."});
            continue;
        }
        if (list->is_recording()) {
            device().report({MessageKind::InvalidArgument, which + " was not closed."});
            continue;
        }
        if (list->allocator_reset_since_recording()) {
            device().report({MessageKind::InvalidArgument,
                             which + " was recorded with an allocator that has been reset since: its commands "
                                     "are gone."});
            continue;
        }
        list->recorded_with().note_execution(execution->serial);
        // Commands such as CopyBuffer store plain interface pointers that own nothing, so what the
        // stream refers to is gathered into the holds now, before the task is queued.
        hold_referenced(device(), *list->commands(), execution->serial, execution->holds);
        // Keeps the place in the call, not among the accepted lists: if list 1 of three is
        // rejected, the others run as 0 and 2.
        execution->streams.emplace_back(i, list->commands());
    }
    last_submitted = execution->serial;
    Device& owner = device();
    const bool synchronous = timeline.synchronous();
    timeline.push([this, &owner, execution, synchronous] {
        DrawRecorder* draws = draw_recorder();
        // Each stream gets its own executor, in keeping with the API, where a list does not
        // inherit state from the one before it.
        for (const auto& [position, stream] : execution->streams)
            CommandExecutor(owner, execution->serial, position, draws).run(*stream);
        // What the draws wrote is in the resources' memory before a fence
        // or a present that follows can be seen.
        if (draws != nullptr) draws->finish();
        // Run on the caller's thread, the work is done when the call returns.
        if (synchronous) owner.observe_execution(execution->serial);
    });
}

HRESULT CommandQueue::Signal(ID3D12Fence* fence, UINT64 value) {
    HRESULT injected = S_OK;
    // Comes before the fence check, so an injected failure queues nothing and hides an invalid
    // fence.
    if (take_injected_failure("ID3D12CommandQueue::Signal", injected)) return injected;
    auto* ours = dynamic_cast<Fence*>(fence);
    if (ours == nullptr) return E_INVALIDARG;
    // Read now and not inside the task: if execution 6 is submitted after this call but before the
    // task runs, the signal must still cover only up to 5.
    const UINT64 covered = last_submitted.load();
    timeline.push([hold = FenceHold(ours), value, covered] { hold.fence->complete(value, covered); });
    return S_OK;
}

HRESULT CommandQueue::Wait(ID3D12Fence* fence, UINT64 value) {
    auto* ours = dynamic_cast<Fence*>(fence);
    if (ours == nullptr) return E_INVALIDARG;
    if (timeline.synchronous()) {
        // With the fence at 3, waiting for 3 passes silently and waiting for 5 is reported. Both
        // return S_OK, and later work is not held back.
        if (ours->GetCompletedValue() < value) {
            device().report({MessageKind::Unsupported,
                             "ID3D12CommandQueue::Wait for a fence value not yet reached: this synchronous queue "
                             "runs work at submission and cannot wait for later signals."});
        }
        return S_OK;
    }
    Device& owner = device();
    // Blocks inside the task, which is what keeps later tasks from starting. The stop flag ends
    // the wait when the queue is released; a false result means the value was not reached.
    timeline.push([&owner, hold = FenceHold(ours), value, this] {
        if (!hold.fence->wait_reached(value, timeline.stop_flag())) {
            owner.report({MessageKind::Warning,
                          "ID3D12CommandQueue::Wait: the queue was released while it waited for fence value " +
                              std::to_string(value) + "; the work after the wait did not wait for it."});
        }
    });
    return S_OK;
}

DrawRecorder* CommandQueue::draw_recorder() {
    // A separate flag, because a null recorder is also the lasting result on a device without
    // Vulkan, which is then asked only once. There is no lock: the call comes from the queue's own
    // tasks.
    if (!recorder_made) {
        recorder_made = true;
        if (VulkanContext* gpu = device().vulkan()) recorder = std::make_unique<DrawRecorder>(device(), *gpu);
    }
    return recorder.get();
}

void CommandQueue::run_in_order(QueueTimeline::Task task) {
    timeline.run_and_wait(std::move(task));
}

HRESULT CommandQueue::GetTimestampFrequency(UINT64* frequency) {
    if (frequency == nullptr) return E_INVALIDARG;
    *frequency = timestamp_frequency_hz;
    return S_OK;
}

HRESULT CommandQueue::GetClockCalibration(UINT64* gpu_timestamp, UINT64* cpu_timestamp) {
    // One reading serves both outputs, so the two clocks have no offset between them. Either
    // pointer may be null.
    const UINT64 now = now_ns();
    if (gpu_timestamp != nullptr) *gpu_timestamp = now;
    if (cpu_timestamp != nullptr) *cpu_timestamp = now;
    return S_OK;
}

} // namespace ov::detail::d3d12_platform
