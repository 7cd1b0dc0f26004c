#pragma once
// Runs one closed command list's stream (on the queue's thread, or the
// caller's for a synchronous queue): barriers are checked against each
// subresource's tracked state and applied; copies, clears and resolves change
// resource memory on the CPU, or on the Vulkan device where the recorder
// takes them; draws and dispatches are checked and then carried out on the
// Vulkan device (draw_recorder.h), for which the CPU work waits;
// draws and dispatches are captured with a snapshot of the bound state. Every mismatch or invalid use goes to the
// device's validation log and the offending command is skipped, never run on
// bad memory. Bound state starts empty for each list, as in the API.

#include "command_stream.h"

#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

class Device;
class DrawRecorder;
class Resource;

class CommandExecutor {
public:
    // `draws` carries out the draws that pass their checks (null: none is).
    CommandExecutor(Device& device, UINT64 execution, UINT list_position, DrawRecorder* draws = nullptr)
        : device(device), execution(execution), list_position(list_position), draws(draws) {}

    void run(const std::vector<Command>& commands);

    void operator()(const command::Barrier& c);
    void operator()(const command::CopyBuffer& c);
    void operator()(const command::CopyTexture& c);
    void operator()(const command::CopyResource& c);
    void operator()(const command::Resolve& c);
    void operator()(const command::ClearRenderTarget& c);
    void operator()(const command::ClearDepthStencil& c);
    void operator()(const command::SetRenderTargets& c);
    void operator()(const command::SetViewports& c) { state.viewports = c.viewports; }
    void operator()(const command::SetScissors& c) { state.scissors = c.rects; }
    void operator()(const command::SetTopology& c) { state.topology = c.topology; }
    void operator()(const command::SetVertexBuffers& c);
    void operator()(const command::SetIndexBuffer& c);
    void operator()(const command::SetPipelineState& c) { state.pipeline = c.pipeline; }
    void operator()(const command::SetDescriptorHeaps& c);
    void operator()(const command::SetBlendFactor& c) { state.blend_factor = c.factor; }
    void operator()(const command::SetStencilRef& c) { state.stencil_ref = c.ref; }
    void operator()(const command::SetRootSignature& c);
    void operator()(const command::SetRootTable& c);
    void operator()(const command::SetRootConstants& c);
    void operator()(const command::SetRootView& c);
    void operator()(const command::Draw& c);
    void operator()(const command::DrawIndexed& c);
    void operator()(const command::Dispatch& c);

private:
    Resource* live(ID3D12Resource* resource, const char* use);
    // Whether `resource`'s subresource has every bit of `required`; reports when not.
    bool require_state(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES required, const char* use);
    void transition(const D3D12_RESOURCE_TRANSITION_BARRIER& barrier);
    void capture(CapturedWork work, bool compute);
    bool targets_ready(const char* use);
    // Reports a vertex or index buffer view (`what`) whose bytes do not lie in
    // one live buffer; a view at address 0 binds nothing.
    void check_buffer_view(D3D12_GPU_VIRTUAL_ADDRESS address, UINT bytes, const std::string& what);
    // Runs the draws recorded so far before CPU work touches memory.
    void settle();
    // Reports `use` of a resource whose contents lie on the Vulkan device
    // alone, which the CPU cannot carry out; false for any other resource.
    bool on_device_only(Resource& resource, const char* use);
    // Carries out a draw whose checks (since `faults_before`) found nothing.
    void carry_out(const CapturedWork& work, UINT64 faults_before, const char* name);
    bool root_parameter_takes(bool compute, UINT index, D3D12_ROOT_PARAMETER_TYPE type, const std::string& call,
                              UINT constants_end = 0);

    Device& device;
    UINT64 execution;
    UINT list_position;
    DrawRecorder* draws;
    BoundState state;
};

} // namespace ov::detail::d3d12_platform
