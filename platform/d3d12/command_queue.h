#pragma once
// The direct queue of the CPU layer. Its work runs on its timeline
// (queue_timeline.h): executed lists in submission order on the queue's
// thread after ExecuteCommandLists returns, Signal when the work before it
// has run, Wait holding back the work after it until the fence is reached,
// and presents in their place among them. Releasing the queue lets its
// queued work finish first.

#include "com_object.h"
#include "queue_timeline.h"

#include <atomic>
#include <memory>

namespace ov::detail::d3d12_platform {

class DrawRecorder;

class CommandQueue final : public DeviceChild<ID3D12CommandQueue, ID3D12Pageable> {
public:
    CommandQueue(Device& device, const D3D12_COMMAND_QUEUE_DESC& desc);
    ~CommandQueue() override;

    void STDMETHODCALLTYPE UpdateTileMappings(ID3D12Resource*, UINT, const D3D12_TILED_RESOURCE_COORDINATE*,
                                              const D3D12_TILE_REGION_SIZE*, ID3D12Heap*, UINT,
                                              const D3D12_TILE_RANGE_FLAGS*, const UINT*, const UINT*,
                                              D3D12_TILE_MAPPING_FLAGS) override;
    void STDMETHODCALLTYPE CopyTileMappings(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*, ID3D12Resource*,
                                            const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                                            D3D12_TILE_MAPPING_FLAGS) override;
    void STDMETHODCALLTYPE ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) override;
    void STDMETHODCALLTYPE SetMarker(UINT, const void*, UINT) override {}
    void STDMETHODCALLTYPE BeginEvent(UINT, const void*, UINT) override {}
    void STDMETHODCALLTYPE EndEvent() override {}
    HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) override;
    HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* fence, UINT64 value) override;
    HRESULT STDMETHODCALLTYPE GetTimestampFrequency(UINT64* frequency) override;
    HRESULT STDMETHODCALLTYPE GetClockCalibration(UINT64* gpu_timestamp, UINT64* cpu_timestamp) override;
    D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() override { return queue_desc; }

    // Runs `task` in the queue's order (after all work queued before it) and
    // returns once it has run. The CPU has not thereby seen any work complete:
    // only a fence tells it that.
    void run_in_order(QueueTimeline::Task task);

private:
    // The recorder of this queue's draws on the Vulkan device, made on the
    // queue's thread when the first work runs; null without a device.
    DrawRecorder* draw_recorder();

    D3D12_COMMAND_QUEUE_DESC queue_desc;
    bool recorder_made = false;
    std::unique_ptr<DrawRecorder> recorder;
    // The last execution submitted here: what a Signal queued now follows.
    std::atomic<UINT64> last_submitted{0};
    // Declared last: destroyed (its work finished, its thread joined) first.
    QueueTimeline timeline;
};

} // namespace ov::detail::d3d12_platform
