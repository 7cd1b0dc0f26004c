// D3D12Renderer: the sky. One triangle, expanded by the sky vertex shader
// from the vertex index to cover the target, shaded from the 448-byte sky
// block at b0 of the pixel stage, behind everything drawn before it.

#include "backends/d3d12/d3d12_builtin_shaders.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "core/renderer_records.h"

#include <d3dcompiler.h>

namespace ov::detail {
namespace {

const char* const shaders_missing = "Unable to load the D3D12 sky shaders.";
const char* const root_serialize_failure = "Unable to serialize the D3D12 sky root signature.";
const char* const root_create_failure = "Unable to create the D3D12 sky root signature.";
const char* const pipeline_failure = "Unable to create the D3D12 sky pipeline state.";

constexpr UINT sky_vertices = 3;

} // namespace

// The root signature doubles as the ready flag. It is created after both shaders compile, so a
// failed load or compile leaves it empty and the next draw starts again from the source.
bool D3D12Renderer::initialise_sky_pipeline() {
    if (sky.root_signature) return true;
    if (!context.device) return false;
    std::string vertex_source;
    std::string pixel_source;
    if (!load_shaders({{"sky.vert.hlsl", &vertex_source}, {"sky.frag.hlsl", &pixel_source}}, shaders_missing,
                      message)) {
        return false;
    }
    ComPtr<ID3DBlob> vertex_code;
    ComPtr<ID3DBlob> pixel_code;
    // The last argument carries the compiler flags, and they differ by stage: none for the vertex
    // shader, the lowest optimisation level for the pixel shader.
    if (!compile_shader(vertex_source, "vs_5_0", vertex_code.GetAddressOf(), message, 0) ||
        !compile_shader(pixel_source, "ps_5_0", pixel_code.GetAddressOf(), message, D3DCOMPILE_OPTIMIZATION_LEVEL0)) {
        return false;
    }
    const SkyRootSignatureDesc root_desc;
    if (!create_root_signature(context.device, root_desc.get(), root_serialize_failure, root_create_failure,
                               sky.root_signature, message)) {
        return false;
    }
    // The bytecode is kept because get_sky_pipeline builds pipelines later, on the first draw for
    // each sample group.
    sky.vertex_shader = vertex_code;
    sky.pixel_shader = pixel_code;
    return true;
}

ID3D12PipelineState* D3D12Renderer::get_sky_pipeline(std::int32_t samples) {
    // A reference to the cache slot, so that create_pipeline can fill it in place for later draws.
    ComPtr<ID3D12PipelineState>& entry = sky.pipelines[sample_group_of(samples)];
    if (entry) return entry.Get();
    if (!context.device || !sky.root_signature) return nullptr;
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc =
        sky_pipeline_desc(sky.root_signature.Get(), sky.vertex_shader.Get(), sky.pixel_shader.Get(), samples);
    return create_pipeline(desc, entry, pipeline_failure);
}

bool D3D12Renderer::draw_sky(const SkyDrawParams& params) {
    // The tests run left to right and stop at the first failure, so without an active target no
    // frame is opened.
    if (targets.active == 0 || !initialise_2d() || !initialise_sky_pipeline() || !open_frame() ||
        !bind_active_render_target()) {
        return false;
    }
    const auto target = targets.table.find(targets.active);
    if (target == targets.table.end() || !target->second.depth) return false;
    // Direct3D 12 requires the pipeline's sample count to match that of the bound target.
    ID3D12PipelineState* pipeline = get_sky_pipeline(target->second.samples);
    if (pipeline == nullptr) return false;
    // Queued 2D work is recorded first, which keeps it ahead of the sky and stops it from
    // replacing the state set below.
    flush_2d();
    context.flush_pending();
    ID3D12GraphicsCommandList* list = context.command_list;
    // This must precede the constant-buffer view, since changing the root signature discards the
    // root arguments already set.
    list->SetGraphicsRootSignature(sky.root_signature.Get());
    const D3D12_GPU_VIRTUAL_ADDRESS block = allocate_constants(&params, sizeof params);
    // Address 0 means that no constant space was obtained; nothing has been drawn at this point.
    if (block == 0) return false;
    list->SetGraphicsRootConstantBufferView(sky_block_parameter, block);
    list->SetPipelineState(pipeline);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->DrawInstanced(sky_vertices, 1, 0, 0);
    return true;
}

} // namespace ov::detail
