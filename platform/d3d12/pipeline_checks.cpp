/*
 * Judges a pipeline description before a pipeline state is made from it and answers with a text
 * for the caller's log, empty when there is nothing to refuse. The fixed-function state goes to
 * small helpers, one per group of fields, and the first complaint in their order is the one
 * returned. Shader bindings are matched one by one against the register spans that the root
 * signature flattens to. No state is kept between calls; apart from the text, the only output is
 * the caller's list of used root parameters.
 */
#include "pipeline_checks.h"

#include "layer_diagnostics.h"
#include "raw_enum.h"
#include "texture_layout.h"

#include <algorithm>

namespace ov::detail::d3d12_platform {

using ov::platform::HlslBinding;
using ov::platform::HlslRegisterKind;

namespace {

// One past the highest register number. It is 64 bits wide because the exclusive end of a range
// that reaches the top would wrap to 0 in 32 bits.
constexpr UINT64 register_space_end = UINT64{1} << 32;
// A constant register holds four 32-bit values; root constants are measured against a shader's
// buffer in whole registers of this size.
constexpr UINT64 constant_register_bytes = 16;

// Looks at the vertex and pixel deny flags only, so a compute shader is never refused here.
bool root_access_denied(ShaderStage stage, D3D12_ROOT_SIGNATURE_FLAGS flags) {
    if (stage == ShaderStage::Vertex) return (flags & D3D12_ROOT_SIGNATURE_FLAG_DENY_VERTEX_SHADER_ROOT_ACCESS) != 0;
    if (stage == ShaderStage::Pixel) return (flags & D3D12_ROOT_SIGNATURE_FLAG_DENY_PIXEL_SHADER_ROOT_ACCESS) != 0;
    return false;
}

std::string binding_text(const ShaderBlobContents& shader, const HlslBinding& binding) {
    return std::string("the ") + stage_name(shader.stage) + " shader's " +
           register_text(binding.kind, binding.register_index, binding.space) + " ('" + binding.name + "')";
}

// The description's enum fields are read as integers (raw_enum.h): a caller
// may have stored any value in them.
using BlendValue = enum_integer<D3D12_BLEND>;

// The enumerators run from 1 to 19 but 12 and 13 do not exist, so a plain range test would let
// those two through. 0, as left by a zeroed description, is refused as well.
bool blend_known(BlendValue blend) {
    return blend >= D3D12_BLEND_ZERO && blend <= D3D12_BLEND_INV_SRC1_ALPHA && blend != 12 && blend != 13;
}

// Alpha factors cannot read colour channels.
bool alpha_blend_known(BlendValue blend) {
    // Starts from the known factors and takes away the six that read colour, so a value outside
    // the enum fails here too.
    return blend_known(blend) && blend != D3D12_BLEND_SRC_COLOR && blend != D3D12_BLEND_INV_SRC_COLOR &&
           blend != D3D12_BLEND_DEST_COLOR && blend != D3D12_BLEND_INV_DEST_COLOR && blend != D3D12_BLEND_SRC1_COLOR &&
           blend != D3D12_BLEND_INV_SRC1_COLOR;
}

// These enumerators have no gap, so a range test is enough.
bool blend_op_known(enum_integer<D3D12_BLEND_OP> op) {
    return op >= D3D12_BLEND_OP_ADD && op <= D3D12_BLEND_OP_MAX;
}

// Without IndependentBlendEnable, Direct3D uses entry 0 for every target, so only that entry is
// checked and stale values in the others do no harm. With 4 targets, 4 entries are checked when
// blending is independent and 1 when it is not; with no targets, none.
std::string blend_error(const D3D12_BLEND_DESC& blend, UINT targets) {
    const UINT described = blend.IndependentBlendEnable ? targets : std::min<UINT>(targets, 1);
    for (UINT i = 0; i < described; ++i) {
        const D3D12_RENDER_TARGET_BLEND_DESC& t = blend.RenderTarget[i];
        const std::string where = "render target " + std::to_string(i);
        if (t.BlendEnable && t.LogicOpEnable) return where + " enables both blending and a logic operation.";
        // Factors and operations matter only while blending is on. An entry with BlendEnable off
        // passes even when they are all 0, which is not a known factor.
        if (t.BlendEnable &&
            (!blend_known(raw_value(t.SrcBlend)) || !blend_known(raw_value(t.DestBlend)) ||
             !alpha_blend_known(raw_value(t.SrcBlendAlpha)) || !alpha_blend_known(raw_value(t.DestBlendAlpha)) ||
             !blend_op_known(raw_value(t.BlendOp)) || !blend_op_known(raw_value(t.BlendOpAlpha))))
            return where + " has a blend factor or operation that is unknown or reads colour for alpha.";
    }
    return {};
}

// There is no enable switch to excuse unset fields here: a zeroed description is refused at the
// fill mode, because 0 is neither wireframe nor solid.
std::string rasterizer_error(const D3D12_RASTERIZER_DESC& r) {
    const auto fill = raw_value(r.FillMode), cull = raw_value(r.CullMode);
    if (fill != D3D12_FILL_MODE_WIREFRAME && fill != D3D12_FILL_MODE_SOLID) return "the fill mode is unknown.";
    if (cull < D3D12_CULL_MODE_NONE || cull > D3D12_CULL_MODE_BACK) return "the cull mode is unknown.";
    if (raw_value(r.ConservativeRaster) != D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF)
        return "conservative rasterisation is not supported here.";
    return {};
}

// The comparison counts only while the depth test is on, but the write mask must be valid either
// way. A zeroed description passes, since 0 is the mask that writes nothing.
std::string depth_error(const D3D12_DEPTH_STENCIL_DESC& d) {
    const auto comparison = raw_value(d.DepthFunc), write_mask = raw_value(d.DepthWriteMask);
    if (d.DepthEnable && (comparison < D3D12_COMPARISON_FUNC_NEVER || comparison > D3D12_COMPARISON_FUNC_ALWAYS))
        return "the depth comparison is unknown.";
    if (write_mask != D3D12_DEPTH_WRITE_MASK_ZERO && write_mask != D3D12_DEPTH_WRITE_MASK_ALL)
        return "the depth write mask is unknown.";
    return {};
}

std::string target_error(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) {
    if (desc.NumRenderTargets > D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT) return "more than 8 render targets.";
    // Walks every slot of the array and not just the used ones, to catch a count that does not
    // match the formats: with NumRenderTargets 1, a format in slot 1 is refused.
    for (UINT i = 0; i < D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        const DXGI_FORMAT format = desc.RTVFormats[i];
        const std::string where = "render target " + std::to_string(i);
        if (i >= desc.NumRenderTargets && format != DXGI_FORMAT_UNKNOWN)
            return where + " has a format but lies past NumRenderTargets.";
        if (i < desc.NumRenderTargets && !render_target_format(format))
            return where + " has a format that cannot be rendered to.";
    }
    if (desc.DSVFormat != DXGI_FORMAT_UNKNOWN && !depth_format(desc.DSVFormat))
        return "the depth-stencil format is not a depth format.";
    const DXGI_SAMPLE_DESC samples = desc.SampleDesc;
    if (samples.Count == 0 || samples.Quality != 0) return "the sample count is 0 or the quality level is not 0.";
    // With neither a colour nor a depth target there is no format to limit the sample count, so
    // any count but 0 passes.
    const bool formats = desc.NumRenderTargets > 0 || desc.DSVFormat != DXGI_FORMAT_UNKNOWN;
    if (formats && !sample_count_supported(samples.Count)) {
        return "the render-target and depth formats do not support " + std::to_string(samples.Count) + " samples.";
    }
    return {};
}

// An empty layout passes whatever its pointer holds and does not need the input-assembler flag,
// which suits vertex shaders that make their own vertices.
std::string input_layout_error(const D3D12_INPUT_LAYOUT_DESC& input, const RootSignatureLayout& layout) {
    if (input.NumElements == 0) return {};
    if (input.pInputElementDescs == nullptr) return "the input layout has elements but no element array.";
    if ((layout.flags & D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT) == 0)
        return "the input layout has elements but the root signature does not allow the input assembler.";
    for (UINT i = 0; i < input.NumElements; ++i) {
        const D3D12_INPUT_ELEMENT_DESC& e = input.pInputElementDescs[i];
        const std::string where = "input element " + std::to_string(i);
        // graphics_error later builds a std::string from this name, which must not be done with a
        // null pointer.
        if (e.SemanticName == nullptr || e.SemanticName[0] == '\0') return where + " has no semantic name.";
        if (e.InputSlot >= D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT)
            return where + " names an input slot past " +
                   std::to_string(D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT - 1) + ".";
        const auto info = format_info(e.Format);
        if (!info || info->depth || info->block_size != 1) return where + " has a format vertices cannot hold.";
        const auto classification = raw_value(e.InputSlotClass);
        if (classification != D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA &&
            classification != D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA)
            return where + " has an unknown classification.";
    }
    return {};
}

} // namespace

bool visible_to(ShaderStage stage, D3D12_SHADER_VISIBILITY visibility) {
    if (visibility == D3D12_SHADER_VISIBILITY_ALL) return true;
    if (stage == ShaderStage::Vertex) return visibility == D3D12_SHADER_VISIBILITY_VERTEX;
    if (stage == ShaderStage::Pixel) return visibility == D3D12_SHADER_VISIBILITY_PIXEL;
    return false; // compute sees only parameters visible to all stages
}

// An empty info stands for a format that format_info does not know; it counts as not renderable
// instead of as an error of its own.
bool render_target_format(DXGI_FORMAT format) {
    const auto info = format_info(format);
    return info && !info->depth && info->block_size == 1;
}

bool depth_format(DXGI_FORMAT format) {
    const auto info = format_info(format);
    return info && info->depth;
}

// Finds one root-signature span for each register range the shader uses and notes the root
// parameter behind it. `used` is added to and not cleared, so calling this for each shader in turn
// builds one list for the whole pipeline. On failure it keeps the parameters found so far.
std::string shader_binding_error(const ShaderBlobContents& shader, const RootSignatureLayout& layout,
                                 std::vector<UsedParameter>& used) {
    // The deny flag also cuts the stage off from parameters visible to all stages, so any binding
    // at all is enough to refuse. A shader without bindings passes in spite of the flag.
    if (!shader.bindings.empty() && root_access_denied(shader.stage, layout.flags)) {
        return binding_text(shader, shader.bindings.front()) + " is used, but the root signature denies the " +
               stage_name(shader.stage) + " stage root access.";
    }
    const std::vector<RegisterSpan> spans = register_spans(layout);
    for (const HlslBinding& binding : shader.bindings) {
        const UINT64 first = binding.register_index;
        // A count of 0 means an array without an upper bound. From register 4, a count of 3 covers
        // 4 up to but not including 7, while a count of 0 runs to the end of the space and fits
        // only a span that reaches that far.
        const UINT64 end = binding.count == 0 ? register_space_end : first + binding.count;
        // A single span must hold the whole range: registers 0 to 3 are not matched by one span
        // over 0 and 1 and another over 2 and 3.
        const auto found = std::find_if(spans.begin(), spans.end(), [&](const RegisterSpan& s) {
            return s.kind == binding.kind && s.space == binding.space && visible_to(shader.stage, s.visibility) &&
                   s.first <= first && end <= s.end;
        });
        if (found == spans.end()) {
            return binding_text(shader, binding) + " is not provided by any root parameter visible to the " +
                   stage_name(shader.stage) + " stage.";
        }
        // There is no root parameter to look up or for a draw to set, so this has to leave before
        // the index is used below.
        if (found->parameter < 0) continue; // a static sampler
        const RootParameterLayout& parameter = layout.parameters[static_cast<std::size_t>(found->parameter)];
        if (parameter.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
            const UINT64 given = UINT64{parameter.constants.Num32BitValues} * 4;
            // Rounds up, so a last register that is only partly filled counts as whole. 5 values
            // give 20 bytes and (20 + 15) / 16 = 2 registers: a buffer of 32 bytes passes and one
            // of 48 does not. The message quotes the 20 bytes actually given.
            const UINT64 registers = (given + constant_register_bytes - 1) / constant_register_bytes;
            if (binding.bytes > registers * constant_register_bytes) {
                return binding_text(shader, binding) + " holds " + std::to_string(binding.bytes) +
                       " bytes, but root parameter " + std::to_string(found->parameter) + " gives only " +
                       std::to_string(given) + " bytes of constants.";
            }
        }
        const UINT index = static_cast<UINT>(found->parameter);
        // Several bindings can lead to the same parameter, such as two ranges of one descriptor
        // table, and so can the vertex and pixel shaders; it is listed once all the same.
        const bool known =
            std::any_of(used.begin(), used.end(), [&](const UsedParameter& u) { return u.index == index; });
        if (!known) used.push_back({index, parameter.type});
    }
    return {};
}

std::string graphics_state_error(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, const RootSignatureLayout& layout) {
    // Shuts out the undefined type and patches; the latter would need the hull and domain stages,
    // which graphics_error refuses.
    const auto topology = raw_value(desc.PrimitiveTopologyType);
    if (topology < D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT || topology > D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE)
        return "the primitive topology type must be point, line or triangle.";
    if (desc.StreamOutput.NumEntries != 0 || desc.StreamOutput.NumStrides != 0)
        return "stream output is not supported here.";
    if (raw_value(desc.IBStripCutValue) > D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFFFFFF)
        return "the strip-cut value is unknown.";
    for (const std::string& error : {target_error(desc), blend_error(desc.BlendState, desc.NumRenderTargets),
                                     rasterizer_error(desc.RasterizerState), depth_error(desc.DepthStencilState),
                                     input_layout_error(desc.InputLayout, layout)}) {
        if (!error.empty()) return error;
    }
    return {};
}

} // namespace ov::detail::d3d12_platform
