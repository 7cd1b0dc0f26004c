// The root-signature layout and the graphics pipeline description of a user
// program, from what the translation found in its stages.

#include "backends/d3d12/d3d12_builtin_shaders.h"
#include "backends/d3d12/d3d12_pipeline_cache.h"
#include "backends/d3d12/d3d12_user_programs.h"

namespace ov::detail {
namespace {

// The 2D vertex as a translated vertex stage reads it: a GLSL input at
// location k is TEXCOORD k.
const std::array<D3D12_INPUT_ELEMENT_DESC, 3> program_vertex_layout = {{
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 2, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
}};

// A pipeline fixes just the kind of primitive; list or strip is chosen on the command list. Any
// other class value is treated as triangles.
D3D12_PRIMITIVE_TOPOLOGY_TYPE topology_type(std::uint32_t topology_class) {
    switch (topology_class) {
    case topology_class_lines:
        return D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
    case topology_class_points:
        return D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
    default:
        return D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    }
}

} // namespace

// Fills `layout` and also writes the root parameter indexes into the program, which the binding
// code uses later. Absent resources take no parameter: fragment uniforms and two samplers alone
// give fragment block 0, view table 1 and sampler table 2, with the other indexes at no_parameter.
// The description points into the vectors of `layout`, so that object must outlive its use.
void build_program_root_layout(ShaderProgram& program, ProgramRootLayout& layout) {
    const auto samplers = static_cast<UINT>(program.samplers.size());
    const auto images = static_cast<UINT>(program.image_count);
    const auto storage = program.storage_buffer_count;
    // Tables point into `ranges`, so it is filled before any table is made.
    layout.ranges.clear();
    if (storage > 0) layout.ranges.push_back(CD3DX12_DESCRIPTOR_RANGE(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, storage, 0));
    if (images > 0) {
        // Storage buffers and images are both u registers in space 0. Buffers count up from u0, so
        // the two ranges stay apart as long as the buffer count does not exceed
        // first_image_register.
        layout.ranges.push_back(
            CD3DX12_DESCRIPTOR_RANGE(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, images, first_image_register));
    }
    if (samplers > 0) {
        layout.ranges.push_back(CD3DX12_DESCRIPTOR_RANGE(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, samplers, 0));
        // Samplers need a table of their own, as D3D12 forbids mixing them with views in one
        // table.
        layout.ranges.push_back(CD3DX12_DESCRIPTOR_RANGE(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, samplers, 0));
    }

    layout.parameters.clear();
    const auto append = [&](const D3D12_ROOT_PARAMETER& parameter) {
        layout.parameters.push_back(parameter);
        return static_cast<std::int32_t>(layout.parameters.size() - 1);
    };
    // Compute root parameters must be visible to all stages; pixel visibility applies to graphics
    // signatures.
    const D3D12_SHADER_VISIBILITY fragment_visibility =
        program.compute ? D3D12_SHADER_VISIBILITY_ALL : D3D12_SHADER_VISIBILITY_PIXEL;
    CD3DX12_ROOT_PARAMETER parameter;
    program.vertex_cbv_index = no_parameter;
    if (!program.compute && program.vertex.uniform_block_size > 0) {
        parameter.InitAsConstantBufferView(vertex_block_register, 0, D3D12_SHADER_VISIBILITY_VERTEX);
        program.vertex_cbv_index = append(parameter);
    }
    program.fragment_cbv_index = no_parameter;
    if (program.fragment.uniform_block_size > 0) {
        parameter.InitAsConstantBufferView(fragment_block_register, 0, fragment_visibility);
        program.fragment_cbv_index = append(parameter);
    }
    // This index walks the ranges in the order they were pushed, so the four table lines below
    // must keep that order: storage, images, views, samplers. Swapping two of them would attach a
    // table to the wrong registers.
    std::size_t range = 0;
    const auto append_table = [&]() {
        parameter.InitAsDescriptorTable(1, &layout.ranges[range++], D3D12_SHADER_VISIBILITY_ALL);
        return append(parameter);
    };
    program.storage_table_index = storage > 0 ? append_table() : no_parameter;
    program.image_table_index = images > 0 ? append_table() : no_parameter;
    program.srv_table_index = samplers > 0 ? append_table() : no_parameter;
    program.sampler_table_index = samplers > 0 ? append_table() : no_parameter;

    layout.desc = {};
    layout.desc.NumParameters = static_cast<UINT>(layout.parameters.size());
    // The pointer is taken after the last append, because growing the vector can move its
    // elements.
    layout.desc.pParameters = layout.parameters.empty() ? nullptr : layout.parameters.data();
    layout.desc.NumStaticSamplers = 0;
    layout.desc.pStaticSamplers = nullptr;
    // Without this flag a graphics signature cannot be used with a vertex input layout.
    layout.desc.Flags =
        program.compute ? D3D12_ROOT_SIGNATURE_FLAG_NONE : D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
}

// Uses the same key as the default pipelines. Five blends times three classes make 15 entries per
// sample group, so program.pipelines is indexed by the same 60 values.
std::uint32_t program_pipeline_slot(std::int32_t samples, std::uint32_t blend, std::uint32_t topology_class) {
    return default_pipeline_index(sample_group(samples), blend, topology_class);
}

// The result holds plain pointers to the program's root signature and blobs, so the program must
// stay alive until the pipeline is created.
D3D12_GRAPHICS_PIPELINE_STATE_DESC program_pipeline_desc(const ShaderProgram& program, std::uint32_t blend,
                                                         std::uint32_t topology_class, std::int32_t samples) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
    desc.pRootSignature = program.root_signature.Get();
    desc.VS = shader_bytecode(program.vertex_blob.Get());
    desc.PS = shader_bytecode(program.pixel_blob.Get());
    desc.InputLayout = {program_vertex_layout.data(), static_cast<UINT>(program_vertex_layout.size())};
    desc.PrimitiveTopologyType = topology_type(topology_class);
    desc.NumRenderTargets = 1;
    desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.DSVFormat = DXGI_FORMAT_UNKNOWN;
    desc.DepthStencilState.DepthEnable = FALSE;
    desc.DepthStencilState.StencilEnable = FALSE;
    desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    // The description starts zeroed, which would mean no depth clipping.
    desc.RasterizerState.DepthClipEnable = TRUE;
    // A zeroed mask would discard every sample and draw nothing.
    desc.SampleMask = UINT_MAX;
    desc.SampleDesc = {static_cast<UINT>(samples), 0};
    // Independent blending stays off, so D3D12 reads target 0's entry alone.
    desc.BlendState.RenderTarget[0] = blend_state(blend);
    return desc;
}

} // namespace ov::detail
