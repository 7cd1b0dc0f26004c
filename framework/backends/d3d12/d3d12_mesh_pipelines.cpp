/*
 * Turns a draw's cull, blend and sample count into a slot number, and fills in the root signature
 * and pipeline descriptions for mesh and sky draws. The folded values from mesh_blend_of and
 * mesh_cull_of serve twice: mesh_pipeline_index packs them with the sample group, and
 * mesh_pipeline_desc expects them as its arguments. Mesh and sky descriptions both start from
 * base_3d_desc and then override culling, depth and input layout. No device object is made here;
 * the descriptions hold raw pointers to the caller's signature and shader blobs, which must live
 * until the pipeline has been created from them.
 */
#include "backends/d3d12/d3d12_mesh_pipelines.h"

#include "backends/shared/shading_features.h"

namespace ov::detail {
namespace {

constexpr std::uint32_t blend_states = 3;
constexpr std::uint32_t cull_modes = 3;
constexpr std::uint32_t pipelines_per_sample_group = blend_states * cull_modes;
// 9 x 4 = 36. Adding a blend or cull mode above without widening the header's count stops the
// build, where otherwise indices of one variant would run past its range.
static_assert(pipelines_per_sample_group * sky_pipeline_count == mesh_pipelines_per_variant);

// Opaque (blend 0) and back culling (cull 0) have no names; the code below compares with 0
// directly.
constexpr std::uint32_t mesh_blend_alpha = 1;
constexpr std::uint32_t mesh_blend_additive = 2;
constexpr std::uint32_t mesh_cull_front = 1;
constexpr std::uint32_t mesh_cull_none = 2;

// Stream 0: the 80-byte Vertex3D (its fifth vector is not read).
constexpr std::array<D3D12_INPUT_ELEMENT_DESC, 5> vertex_elements = {{
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 24, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 40, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TANGENT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 48, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
}};

// Stream 0 as above, then stream 1: the 80-byte InstanceGpu, one record per
// instance (the model matrix's four columns and the colour).
constexpr std::array<D3D12_INPUT_ELEMENT_DESC, 10> instanced_elements = {{
    vertex_elements[0],
    vertex_elements[1],
    vertex_elements[2],
    vertex_elements[3],
    vertex_elements[4],
    {"INSTANCE", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 1},
    {"INSTANCE", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 16, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 1},
    {"INSTANCE", 2, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 32, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 1},
    {"INSTANCE", 3, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 48, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 1},
    {"INSTANCE", 4, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 64, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 1},
}};

// What mesh and sky pipelines share: one RGBA8 target over D32 depth,
// blending off, solid fill, depth clipping, depth test on, stencil off.
D3D12_GRAPHICS_PIPELINE_STATE_DESC base_3d_desc(ID3D12RootSignature* signature, ID3DBlob* vertex_shader,
                                                ID3DBlob* pixel_shader, std::int32_t samples) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
    desc.pRootSignature = signature;
    desc.VS = CD3DX12_SHADER_BYTECODE(vertex_shader);
    desc.PS = CD3DX12_SHADER_BYTECODE(pixel_shader);
    desc.BlendState = CD3DX12_BLEND_DESC(D3D12_DEFAULT);
    // All sample bits on. The zero left by the value-initialisation would mask out the samples and
    // nothing would be drawn.
    desc.SampleMask = UINT_MAX;
    desc.RasterizerState = CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT);
    desc.DepthStencilState = CD3DX12_DEPTH_STENCIL_DESC(D3D12_DEFAULT);
    desc.DepthStencilState.StencilEnable = FALSE;
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    desc.NumRenderTargets = 1;
    desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    // D3D12 needs a count of at least 1, so 0 and negative counts become 1. Larger counts pass
    // through unchanged and must match the render target's.
    desc.SampleDesc = {static_cast<UINT>(samples < 1 ? 1 : samples), 0};
    return desc;
}

} // namespace

// Tested from the largest group down, so the first match decides; zero and negative counts end in
// group 0 with single-sampled targets.
std::uint32_t sample_group_of(std::int32_t samples) {
    if (samples >= 8) return 3;
    if (samples >= 4) return 2;
    if (samples >= 2) return 1;
    return 0;
}

// The clamp works on the 64-bit value before it is narrowed: 2^32 gives 2, where casting first
// would give 0 and make the draw opaque.
std::uint32_t mesh_blend_of(std::uint64_t blend) {
    return blend > mesh_blend_additive ? mesh_blend_additive : static_cast<std::uint32_t>(blend);
}

// The test is against 1, so 0 and 1 pass through while 2 and above give 2; here too the comparison
// comes before the cast.
std::uint32_t mesh_cull_of(std::uint64_t cull) {
    return cull > mesh_cull_front ? mesh_cull_none : static_cast<std::uint32_t>(cull);
}

// Cull varies fastest, then blend, then sample group. Front culling (1), 4 samples (group 2) and
// additive (2) give 9 x 2 + 3 x 2 + 1 = 25; the largest result is 9 x 3 + 3 x 2 + 2 = 35.
std::uint32_t mesh_pipeline_index(std::uint64_t cull, std::int32_t samples, std::uint64_t blend) {
    return pipelines_per_sample_group * sample_group_of(samples) + cull_modes * mesh_blend_of(blend) +
           mesh_cull_of(cull);
}

// Walks the table of defines and not the bits, so bits without an entry add nothing, and
// every_mesh_feature turns on each define in the table.
std::vector<D3D_SHADER_MACRO> mesh_feature_macros(std::uint32_t features) {
    std::vector<D3D_SHADER_MACRO> macros;
    for (const FeatureDefine& define : feature_3d_defines) {
        if ((features & define.bit) != 0) macros.push_back({define.name, "1"});
    }
    // The shader compiler gets no count and reads up to the null name, so this entry is needed
    // even when no feature is on.
    macros.push_back({nullptr, nullptr});
    return macros;
}

// Built from the inside out: the parameters point at the ranges, and the description points at the
// parameters. ranges[i] belongs to the i-th handle of a draw record, so reordering one means
// reordering the other. Textures and samplers have tables of their own because D3D12 does not let
// them share one.
MeshRootSignatureDesc::MeshRootSignatureDesc() {
    // One descriptor per table, at the table's start: t0 s0, t1 s1, t2 s2, t3, t4.
    ranges[0].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0);
    ranges[1].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0, 0);
    ranges[2].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 1, 0, 0);
    ranges[3].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 1, 0, 0);
    ranges[4].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 2, 0, 0);
    ranges[5].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 2, 0, 0);
    ranges[6].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 3, 0, 0);
    ranges[7].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 4, 0, 0);
    // Root signatures are limited to 64 words. This one takes 58: 48 constants, 2 for the root CBV
    // and 1 for each of the 8 tables. Six words remain for new parameters.
    parameters[mesh_constants_parameter].InitAsConstants(mesh_root_constant_count, 0, 0, D3D12_SHADER_VISIBILITY_ALL);
    parameters[mesh_lights_parameter].InitAsConstantBufferView(1, 0, D3D12_SHADER_VISIBILITY_PIXEL);
    // Ranges 0 to 5 land on parameters 1 to 6, and ranges 6 and 7 on 8 and 9, stepping over the
    // lights block at 7.
    for (std::uint32_t table = 0; table < mesh_table_count; ++table) {
        parameters[mesh_table_parameters[table]].InitAsDescriptorTable(1, &ranges[table],
                                                                       D3D12_SHADER_VISIBILITY_PIXEL);
    }
    desc.NumParameters = mesh_parameter_count;
    desc.pParameters = parameters.data();
    // Without static samplers, the shader has just s0 to s2 from the tables; the shadow maps at t3
    // and t4 bring none of their own.
    desc.NumStaticSamplers = 0;
    desc.pStaticSamplers = nullptr;
    // Needed because the mesh pipelines have an input layout; creating them would fail without it.
    // The sky signature leaves it out, having no vertex input.
    desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
}

SkyRootSignatureDesc::SkyRootSignatureDesc() {
    block.InitAsConstantBufferView(0, 0, D3D12_SHADER_VISIBILITY_PIXEL);
    desc.NumParameters = 1;
    desc.pParameters = &block;
    desc.NumStaticSamplers = 0;
    desc.pStaticSamplers = nullptr;
    desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
}

// Expects cull and blend already folded by mesh_cull_of and mesh_blend_of: apart from 0 and 1, a
// blend value is taken as additive and a cull value as no culling.
D3D12_GRAPHICS_PIPELINE_STATE_DESC mesh_pipeline_desc(ID3D12RootSignature* signature, ID3DBlob* vertex_shader,
                                                      ID3DBlob* pixel_shader, bool instanced, std::uint32_t cull,
                                                      std::uint32_t blend, std::int32_t samples) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = base_3d_desc(signature, vertex_shader, pixel_shader, samples);
    if (blend != 0) {
        D3D12_RENDER_TARGET_BLEND_DESC& target = desc.BlendState.RenderTarget[0];
        target.BlendEnable = TRUE;
        target.SrcBlend = D3D12_BLEND_SRC_ALPHA;
        // Source 0.8 at alpha 0.5 over 0.4 gives 0.4 + 0.4 x 0.5 = 0.6 with alpha blending and 0.4
        // + 0.4 = 0.8 with additive.
        target.DestBlend = blend == mesh_blend_alpha ? D3D12_BLEND_INV_SRC_ALPHA : D3D12_BLEND_ONE;
        target.BlendOp = D3D12_BLEND_OP_ADD;
        // Target alpha gathers coverage the same way for both blends: 0.5 over 0.5 gives 0.5 + 0.5
        // x 0.5 = 0.75, and an opaque target stays at 1.
        target.SrcBlendAlpha = D3D12_BLEND_ONE;
        target.DestBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA;
        target.BlendOpAlpha = D3D12_BLEND_OP_ADD;
        target.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    }
    desc.RasterizerState.CullMode = cull == 0                 ? D3D12_CULL_MODE_BACK
                                    : cull == mesh_cull_front ? D3D12_CULL_MODE_FRONT
                                                              : D3D12_CULL_MODE_NONE;
    // The defaults treat clockwise triangles as front faces; without this, back culling would
    // remove the visible side.
    desc.RasterizerState.FrontCounterClockwise = TRUE;
    desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
    // Blended surfaces are tested against the depth buffer but leave it alone.
    desc.DepthStencilState.DepthWriteMask = blend == 0 ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    if (instanced) {
        desc.InputLayout = {instanced_elements.data(), static_cast<UINT>(instanced_elements.size())};
    } else {
        desc.InputLayout = {vertex_elements.data(), static_cast<UINT>(vertex_elements.size())};
    }
    return desc;
}

D3D12_GRAPHICS_PIPELINE_STATE_DESC sky_pipeline_desc(ID3D12RootSignature* signature, ID3DBlob* vertex_shader,
                                                     ID3DBlob* pixel_shader, std::int32_t samples) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = base_3d_desc(signature, vertex_shader, pixel_shader, samples);
    desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    desc.RasterizerState.FrontCounterClockwise = FALSE;
    // The sky lies at the far plane behind everything already drawn.
    desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
    desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
    // With no vertex data, and the root block visible to the pixel stage alone, the vertex shader
    // has to derive its positions from system values such as the vertex index.
    desc.InputLayout = {nullptr, 0};
    return desc;
}

} // namespace ov::detail
