// D3D12Renderer: compute dispatches. A dispatch is recorded on the frame's
// main list after the queued 2D work, with the program's block and
// descriptors bound for the compute root signature, and is followed by an
// unordered-access barrier on every resource, so that later work in the
// frame sees what it wrote.

#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/d3d12/d3d12_trace.h"

namespace ov::detail {
namespace {

// Dispatches of the process that write their trace line.
constexpr std::int32_t traced_dispatch_limit = 3;

const char* const not_compute = "The shader is not a D3D12 compute program.";

} // namespace

bool D3D12Renderer::dispatch_compute(std::uint32_t id, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const auto found = programs.find(id);
    if (found == programs.end() || !found->second.compute) {
        message = not_compute;
        return false;
    }
    if (!initialise_2d()) return false;
    if (!open_frame() || (active_target != 0 && !bind_active_render_target())) return false;
    flush_2d();
    context.flush_pending();

    ShaderProgram& program = found->second;
    ID3D12GraphicsCommandList* list = context.command_list;
    list->SetComputeRootSignature(program.root_signature.Get());
    ID3D12DescriptorHeap* heaps[] = {shader_heap.Get(), sampler_heap.Get()};
    list->SetDescriptorHeaps(2, heaps);
    list->SetPipelineState(program.compute_pipeline.Get());
    if (!bind_program_constants(program, false) || !bind_program_resources(program, false, 0)) {
        // Storage images already moved for this dispatch go back at once.
        if (!image_restores.empty()) restore_image_textures();
        return false;
    }

    list->Dispatch(x, y, z);
    if (traced_dispatches < traced_dispatch_limit) {
        ++traced_dispatches;
        trace("dispatch recorded");
    }
    if (!image_restores.empty()) restore_image_textures();
    const CD3DX12_RESOURCE_BARRIER all_writes = CD3DX12_RESOURCE_BARRIER::UAV(nullptr);
    list->ResourceBarrier(1, &all_writes);
    return true;
}

} // namespace ov::detail
