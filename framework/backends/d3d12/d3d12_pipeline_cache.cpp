/*
 * Gives each combination of 2D blend, topology class and sample count a cache index, and describes
 * the pipeline that belongs there. sample_group supplies the base offset, blend_index and
 * topology_class the position within the group, and default_pipeline_index adds them up. The same
 * blend number and class then go to default_2d_pipeline_desc, which keeps an index and its
 * pipeline in agreement. No pipelines are created or stored here.
 */
#include "backends/d3d12/d3d12_pipeline_cache.h"

#include "backends/d3d12/d3d12_builtin_shaders.h"

namespace ov::detail {
namespace {

// These numbers select the case in blend_state and are also digits of the cache index, so each
// must be distinct and below blend_index_count.
constexpr std::uint32_t blend_alpha = 0;
constexpr std::uint32_t blend_premultiplied = 1;
constexpr std::uint32_t blend_additive = 2;
constexpr std::uint32_t blend_multiply = 3;
constexpr std::uint32_t blend_screen = 4;

constexpr std::uint32_t entries_per_group = blend_index_count * topology_class_count;

} // namespace

// The premultiplied flag matters for Alpha alone, which it turns into the premultiplied blend; the
// other modes return before it is read.
std::uint32_t blend_index(BlendMode mode, bool premultiplied_alpha) {
    switch (mode) {
    case BlendMode::Additive:
        return blend_additive;
    case BlendMode::Multiply:
        return blend_multiply;
    case BlendMode::Screen:
        return blend_screen;
    case BlendMode::Premultiplied:
        return blend_premultiplied;
    case BlendMode::Alpha:
        break;
    }
    return premultiplied_alpha ? blend_premultiplied : blend_alpha;
}

// Returns the first index of the group and not a group number: 4 samples give two whole groups of
// entries. Counts between steps round down, so 3 shares the group of 2.
std::uint32_t sample_group(std::int32_t samples) {
    if (samples >= 8) return 3 * entries_per_group;
    if (samples >= 4) return 2 * entries_per_group;
    if (samples >= 2) return entries_per_group;
    return 0;
}

// The group is an offset from sample_group. With 5 blends and 3 classes, for example, 4 samples,
// screen (4) and class 1 give 30 + 12 + 1 = 43. A blend or class beyond its count would land on
// another combination's entry.
std::uint32_t default_pipeline_index(std::uint32_t group, std::uint32_t blend, std::uint32_t topology_class) {
    return group + topology_class_count * blend + topology_class;
}

// Fans and loops share the class of plain triangles and lines. list_topology yields list
// topologies only, so their vertices must be expanded into lists before drawing.
std::uint32_t topology_class(PrimitiveType list_type) {
    switch (list_type) {
    case PrimitiveType::Triangles:
    case PrimitiveType::TriangleFan:
        return topology_class_triangles;
    case PrimitiveType::Lines:
    case PrimitiveType::LineLoop:
        return topology_class_lines;
    case PrimitiveType::Points:
        break;
    }
    return topology_class_points;
}

// The topology set on the list must suit the type in the pipeline. Unknown classes therefore fall
// back to triangles here and in default_2d_pipeline_desc alike.
D3D12_PRIMITIVE_TOPOLOGY list_topology(std::uint32_t topology_class) {
    if (topology_class == topology_class_lines) return D3D_PRIMITIVE_TOPOLOGY_LINELIST;
    if (topology_class == topology_class_points) return D3D_PRIMITIVE_TOPOLOGY_POINTLIST;
    return D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
}

// Starts from ordinary alpha blending; each case below changes just the factors that differ, and
// an unknown number keeps the alpha blend.
D3D12_RENDER_TARGET_BLEND_DESC blend_state(std::uint32_t blend) {
    D3D12_RENDER_TARGET_BLEND_DESC desc{};
    desc.BlendEnable = TRUE;
    desc.LogicOpEnable = FALSE;
    desc.SrcBlend = D3D12_BLEND_SRC_ALPHA;
    desc.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
    desc.BlendOp = D3D12_BLEND_OP_ADD;
    // Alpha blends by the colour's factors (their alpha forms), as OpenGL's
    // one blend function has it: a half-transparent shape leaves a
    // half-transparent texel in a target cleared to transparent.
    desc.SrcBlendAlpha = D3D12_BLEND_SRC_ALPHA;
    desc.DestBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA;
    desc.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    desc.LogicOp = D3D12_LOGIC_OP_NOOP;
    desc.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    switch (blend) {
    case blend_premultiplied:
        // The colour already contains its alpha, so it is added unscaled; the destination is still
        // reduced by one minus source alpha.
        desc.SrcBlend = D3D12_BLEND_ONE;
        desc.SrcBlendAlpha = D3D12_BLEND_ONE;
        break;
    case blend_additive:
        // A plain sum in which source alpha does not dim the colour, unlike the additive blend of
        // the mesh pipelines.
        desc.SrcBlend = D3D12_BLEND_ONE;
        desc.DestBlend = D3D12_BLEND_ONE;
        desc.SrcBlendAlpha = D3D12_BLEND_ONE;
        desc.DestBlendAlpha = D3D12_BLEND_ONE;
        break;
    case blend_multiply:
        // The destination factor stays one minus source alpha. Source 0.5 at alpha 1 over 0.8
        // gives 0.5 x 0.8 = 0.4; with source colour and alpha both 0 the target is unchanged.
        desc.SrcBlend = D3D12_BLEND_DEST_COLOR;
        desc.SrcBlendAlpha = D3D12_BLEND_DEST_ALPHA;
        break;
    case blend_screen:
        // Source plus destination times one minus source: 0.5 over 0.5 gives 0.75, so the result
        // does not pass 1 for inputs between 0 and 1. Alpha follows the same formula.
        desc.SrcBlend = D3D12_BLEND_ONE;
        desc.DestBlend = D3D12_BLEND_INV_SRC_COLOR;
        desc.SrcBlendAlpha = D3D12_BLEND_ONE;
        break;
    default:
        break;
    }
    return desc;
}

// The array is built on the first call and lives until the program ends, so pipeline descriptions
// can keep pointing into it. Offsets follow Vertex2D if its members move; the formats have to be
// kept in step by hand.
const std::array<D3D12_INPUT_ELEMENT_DESC, vertex_2d_element_count>& vertex_2d_layout() {
    static const std::array<D3D12_INPUT_ELEMENT_DESC, vertex_2d_element_count> layout{{
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(Vertex2D, x), D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
         0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(Vertex2D, u), D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
         0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, offsetof(Vertex2D, r),
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    }};
    return layout;
}

D3D12_GRAPHICS_PIPELINE_STATE_DESC default_2d_pipeline_desc(ID3D12RootSignature* signature, ID3DBlob* vertex_shader,
                                                            ID3DBlob* pixel_shader, std::uint32_t topology_class,
                                                            std::uint32_t blend, std::int32_t samples) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
    desc.pRootSignature = signature;
    desc.VS = shader_bytecode(vertex_shader);
    desc.PS = shader_bytecode(pixel_shader);
    desc.BlendState.AlphaToCoverageEnable = FALSE;
    desc.BlendState.IndependentBlendEnable = FALSE;
    desc.BlendState.RenderTarget[0] = blend_state(blend);
    // A zero mask would discard the samples and draw nothing.
    desc.SampleMask = UINT_MAX;
    desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    desc.RasterizerState.FrontCounterClockwise = FALSE;
    desc.RasterizerState.DepthBias = 0;
    desc.RasterizerState.DepthBiasClamp = 0.0f;
    desc.RasterizerState.SlopeScaledDepthBias = 0.0f;
    desc.RasterizerState.DepthClipEnable = TRUE;
    // This flag only chooses how lines are antialiased; multisampling itself comes from SampleDesc
    // below.
    desc.RasterizerState.MultisampleEnable = FALSE;
    desc.RasterizerState.AntialiasedLineEnable = FALSE;
    desc.RasterizerState.ForcedSampleCount = 0;
    desc.RasterizerState.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;
    // 2D draws cover one another in the order they are submitted. The unknown depth format below
    // goes with this: the pipeline expects no depth buffer.
    desc.DepthStencilState.DepthEnable = FALSE;
    desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
    desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_ALWAYS;
    desc.DepthStencilState.StencilEnable = FALSE;
    desc.InputLayout = {vertex_2d_layout().data(), vertex_2d_element_count};
    desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
    if (topology_class == topology_class_lines) {
        desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
    } else if (topology_class == topology_class_points) {
        desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
    } else {
        desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    }
    desc.NumRenderTargets = 1;
    desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.DSVFormat = DXGI_FORMAT_UNKNOWN;
    // Counts below 1 become 1, the least D3D12 accepts; otherwise the value must equal the
    // target's sample count.
    desc.SampleDesc.Count = static_cast<UINT>(samples < 1 ? 1 : samples);
    desc.SampleDesc.Quality = 0;
    return desc;
}

} // namespace ov::detail
