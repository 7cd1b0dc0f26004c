/*
 * Walks a submitted command list once and sends each command, by its type, to a collector that
 * passes the objects it names to their hold functions, along with the execution number and the
 * queue's holds. GPU addresses are first resolved to the resource behind them. Copies and resolves
 * also mark their destination as written by this execution. The collector remembers nothing
 * between commands, so an object named twice is handed over twice.
 */
#include "work_references.h"

#include "device.h"
#include "pipeline_state.h"
#include "queue_tracked.h"
#include "resource.h"
#include "root_signature.h"

namespace ov::detail::d3d12_platform {

namespace {

class ReferenceCollector {
public:
    ReferenceCollector(Device& device, UINT64 execution, QueueHolds& holds)
        : device(device), execution(execution), holds(holds) {}

    // Other barrier types, such as aliasing, hold nothing. The union member is read only after its
    // type is checked.
    void operator()(const command::Barrier& c) {
        for (const D3D12_RESOURCE_BARRIER& barrier : c.barriers) {
            if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION)
                resource(barrier.Transition.pResource);
            else if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_UAV)
                resource(barrier.UAV.pResource);
        }
    }
    void operator()(const command::CopyBuffer& c) { copy(c.dst, c.src); }
    void operator()(const command::CopyTexture& c) { copy(c.dst.pResource, c.src.pResource); }
    void operator()(const command::CopyResource& c) { copy(c.dst, c.src); }
    void operator()(const command::Resolve& c) { copy(c.dst, c.src); }
    void operator()(const command::ClearRenderTarget& c) { resource(c.view.resource); }
    void operator()(const command::ClearDepthStencil& c) { resource(c.view.resource); }
    void operator()(const command::SetRenderTargets& c) {
        for (const DescriptorRecord& view : c.colour) resource(view.resource);
        // The depth record is used only when has_depth says one was bound.
        if (c.has_depth) resource(c.depth.resource);
    }
    void operator()(const command::SetVertexBuffers& c) {
        for (const D3D12_VERTEX_BUFFER_VIEW& view : c.views) address(view.BufferLocation);
    }
    void operator()(const command::SetIndexBuffer& c) {
        if (c.bound) address(c.view.BufferLocation);
    }
    void operator()(const command::SetPipelineState& c) { PipelineState::hold(c.pipeline, holds, execution); }
    void operator()(const command::SetDescriptorHeaps& c) {
        for (ID3D12DescriptorHeap* heap : c.heaps) device.hold_heap(heap, holds, execution);
    }
    void operator()(const command::SetRootSignature& c) { RootSignature::hold(c.signature, holds, execution); }
    void operator()(const command::SetRootView& c) { address(c.address); }
    // Catches the command types with no overload above. A new command that names an object still
    // compiles through here without being held, so it needs its own overload.
    template <typename Other>
    void operator()(const Other&) {}

private:
    void resource(ID3D12Resource* named) {
        if (named != nullptr) device.hold_resource(named, holds, execution);
    }
    // Zero means nothing is bound. The offset is required by the call but not used, and a null
    // result is dropped by resource().
    void address(D3D12_GPU_VIRTUAL_ADDRESS at) {
        UINT64 offset = 0;
        if (at != 0) resource(device.resolve_address(at, offset));
    }
    // Only this path notes a write; clears and render targets just hold their resource.
    void copy(ID3D12Resource* dst, ID3D12Resource* src) {
        resource(dst);
        resource(src);
        device.with_live_resource(dst, [&](Resource& written) { written.note_queued_write(execution); });
    }

    Device& device;
    UINT64 execution;
    QueueHolds& holds;
};

} // namespace

void hold_referenced(Device& device, const std::vector<Command>& commands, UINT64 execution, QueueHolds& holds) {
    ReferenceCollector collect(device, execution, holds);
    for (const Command& command : commands) std::visit(collect, command);
}

} // namespace ov::detail::d3d12_platform
