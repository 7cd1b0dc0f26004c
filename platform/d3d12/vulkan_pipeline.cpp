/*
 * Builds Vulkan pipelines from Direct3D 12 pipeline descriptions and keeps them for reuse.
 * PipelineCache::get makes an entry on first request and runs a PipelineBuilder on it. The builder
 * gives each shader register a binding number, makes the layouts from those numbers, rewrites the
 * shaders to match, and creates a compute pipeline or, after matching the input layout, a graphics
 * one. The first step that fails leaves its reason in the entry's error and ends the build.
 * Handles made by then stay in the entry, and the cache destroys them.
 */
#include "vulkan_pipeline.h"

#include "pipeline_checks.h"
#include "spirv_placement.h"
#include "table_checks.h"
#include "texture_layout.h"
#include "vulkan_formats.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace ov::detail::d3d12_platform {

using ov::platform::HlslBinding;
using ov::platform::HlslRegisterKind;

namespace {

// Any stage other than vertex and pixel is taken as compute.
VkShaderStageFlags vulkan_stage(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex:
        return VK_SHADER_STAGE_VERTEX_BIT;
    case ShaderStage::Pixel:
        return VK_SHADER_STAGE_FRAGMENT_BIT;
    default:
        return VK_SHADER_STAGE_COMPUTE_BIT;
    }
}

// Kinds without a case of their own become uniform buffers, the same fallback place_registers uses
// for a name it cannot find.
VkDescriptorType descriptor_type(SpirvResource kind) {
    switch (kind) {
    case SpirvResource::StorageBuffer:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case SpirvResource::SampledImage:
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case SpirvResource::StorageImage:
        return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case SpirvResource::UniformTexelBuffer:
        return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case SpirvResource::StorageTexelBuffer:
        return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case SpirvResource::Sampler:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    default:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    }
}

// A value outside the cases, such as the 0 of a zeroed description, becomes ALWAYS, so the test
// lets everything through.
VkCompareOp compare_op(D3D12_COMPARISON_FUNC f) {
    switch (f) {
    case D3D12_COMPARISON_FUNC_NEVER:
        return VK_COMPARE_OP_NEVER;
    case D3D12_COMPARISON_FUNC_LESS:
        return VK_COMPARE_OP_LESS;
    case D3D12_COMPARISON_FUNC_EQUAL:
        return VK_COMPARE_OP_EQUAL;
    case D3D12_COMPARISON_FUNC_LESS_EQUAL:
        return VK_COMPARE_OP_LESS_OR_EQUAL;
    case D3D12_COMPARISON_FUNC_GREATER:
        return VK_COMPARE_OP_GREATER;
    case D3D12_COMPARISON_FUNC_NOT_EQUAL:
        return VK_COMPARE_OP_NOT_EQUAL;
    case D3D12_COMPARISON_FUNC_GREATER_EQUAL:
        return VK_COMPARE_OP_GREATER_OR_EQUAL;
    default:
        return VK_COMPARE_OP_ALWAYS;
    }
}

VkStencilOp stencil_op(D3D12_STENCIL_OP op) {
    switch (op) {
    case D3D12_STENCIL_OP_ZERO:
        return VK_STENCIL_OP_ZERO;
    case D3D12_STENCIL_OP_REPLACE:
        return VK_STENCIL_OP_REPLACE;
    case D3D12_STENCIL_OP_INCR_SAT:
        return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case D3D12_STENCIL_OP_DECR_SAT:
        return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case D3D12_STENCIL_OP_INVERT:
        return VK_STENCIL_OP_INVERT;
    case D3D12_STENCIL_OP_INCR:
        return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case D3D12_STENCIL_OP_DECR:
        return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    default:
        return VK_STENCIL_OP_KEEP;
    }
}

// Direct3D 12 has one read mask and one write mask for both faces here, while Vulkan has them per
// face, so both faces get the same pair. The reference value stays 0 because it is dynamic state.
VkStencilOpState stencil_state(const D3D12_DEPTH_STENCILOP_DESC& face, const D3D12_DEPTH_STENCIL_DESC& desc) {
    VkStencilOpState s{};
    s.failOp = stencil_op(face.StencilFailOp);
    s.depthFailOp = stencil_op(face.StencilDepthFailOp);
    s.passOp = stencil_op(face.StencilPassOp);
    s.compareOp = compare_op(face.StencilFunc);
    s.compareMask = desc.StencilReadMask;
    s.writeMask = desc.StencilWriteMask;
    return s;
}

// Serves colour and alpha alike: in an alpha equation Vulkan takes the alpha component of the
// constant colour. Values without a case give ONE.
VkBlendFactor blend_factor(D3D12_BLEND b) {
    switch (b) {
    case D3D12_BLEND_ZERO:
        return VK_BLEND_FACTOR_ZERO;
    case D3D12_BLEND_ONE:
        return VK_BLEND_FACTOR_ONE;
    case D3D12_BLEND_SRC_COLOR:
        return VK_BLEND_FACTOR_SRC_COLOR;
    case D3D12_BLEND_INV_SRC_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3D12_BLEND_SRC_ALPHA:
        return VK_BLEND_FACTOR_SRC_ALPHA;
    case D3D12_BLEND_INV_SRC_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3D12_BLEND_DEST_ALPHA:
        return VK_BLEND_FACTOR_DST_ALPHA;
    case D3D12_BLEND_INV_DEST_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3D12_BLEND_DEST_COLOR:
        return VK_BLEND_FACTOR_DST_COLOR;
    case D3D12_BLEND_INV_DEST_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case D3D12_BLEND_SRC_ALPHA_SAT:
        return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case D3D12_BLEND_BLEND_FACTOR:
        return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case D3D12_BLEND_INV_BLEND_FACTOR:
        return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case D3D12_BLEND_SRC1_COLOR:
        return VK_BLEND_FACTOR_SRC1_COLOR;
    case D3D12_BLEND_INV_SRC1_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case D3D12_BLEND_SRC1_ALPHA:
        return VK_BLEND_FACTOR_SRC1_ALPHA;
    case D3D12_BLEND_INV_SRC1_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    default:
        return VK_BLEND_FACTOR_ONE;
    }
}

VkBlendOp blend_op(D3D12_BLEND_OP op) {
    switch (op) {
    case D3D12_BLEND_OP_SUBTRACT:
        return VK_BLEND_OP_SUBTRACT;
    case D3D12_BLEND_OP_REV_SUBTRACT:
        return VK_BLEND_OP_REVERSE_SUBTRACT;
    case D3D12_BLEND_OP_MIN:
        return VK_BLEND_OP_MIN;
    case D3D12_BLEND_OP_MAX:
        return VK_BLEND_OP_MAX;
    default:
        return VK_BLEND_OP_ADD;
    }
}

// The factors are translated even when blending is off, since Vulkan then ignores them; the write
// mask applies either way.
VkPipelineColorBlendAttachmentState blend_attachment(const D3D12_RENDER_TARGET_BLEND_DESC& d) {
    VkPipelineColorBlendAttachmentState a{};
    a.blendEnable = d.BlendEnable ? VK_TRUE : VK_FALSE;
    a.srcColorBlendFactor = blend_factor(d.SrcBlend);
    a.dstColorBlendFactor = blend_factor(d.DestBlend);
    a.colorBlendOp = blend_op(d.BlendOp);
    a.srcAlphaBlendFactor = blend_factor(d.SrcBlendAlpha);
    a.dstAlphaBlendFactor = blend_factor(d.DestBlendAlpha);
    a.alphaBlendOp = blend_op(d.BlendOpAlpha);
    a.colorWriteMask = d.RenderTargetWriteMask & 0xFu; // D3D12's R, G, B, A bits are Vulkan's
    return a;
}

// Direct3D fixes just the kind of primitive in the pipeline. The list form stands for its whole
// class, and the exact topology, such as a strip, is dynamic state.
VkPrimitiveTopology topology_of(D3D12_PRIMITIVE_TOPOLOGY_TYPE type) {
    switch (type) {
    case D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT:
        return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    default:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

// "TEXCOORD" index 1 as glslang writes it: "TEXCOORD1"; index 0 may carry
// its digit or not.
std::vector<std::string> semantic_spellings(const char* name, UINT index) {
    // HLSL semantics ignore case while the map lookup does not, so names are raised to upper case.
    // "Position" with index 0 gives "POSITION" and "POSITION0"; a null name is treated as empty.
    std::string upper(name == nullptr ? "" : name);
    // The cast to unsigned char matters because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (index != 0) return {upper + std::to_string(index)};
    return {upper, upper + "0"};
}

VkShaderModule shader_module(VkDevice device, const std::vector<std::uint32_t>& spirv) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants the size in bytes, not in 32-bit words.
    info.codeSize = spirv.size() * sizeof(std::uint32_t);
    info.pCode = spirv.data();
    VkShaderModule module = VK_NULL_HANDLE;
    return vkCreateShaderModule(device, &info, nullptr, &module) == VK_SUCCESS ? module : VK_NULL_HANDLE;
}

// Everything the pipeline's creation info points at.
class PipelineBuilder {
public:
    // Keeps references, so the device, the description and the result must all outlive the
    // builder.
    PipelineBuilder(VulkanDevice& device, const PipelineDescription& description, VulkanPipeline& out)
        : device(device), d(description), out(out) {}

    // Modules are needed just until the pipeline is created, so they go on success and failure
    // alike. The layouts and the pipeline belong to `out` and are not touched.
    ~PipelineBuilder() {
        for (VkShaderModule m : modules) vkDestroyShaderModule(device.handle(), m, nullptr);
    }

    // The order is fixed by what each step reads: the layouts and shaders use the placed
    // registers, vertex_input uses the inputs that shaders() finds, and pipeline creation uses the
    // layout and the stages.
    void build() {
        out.registers = place_registers(d, out.error);
        if (!out.error.empty()) return;
        if (!layouts() || !shaders()) return;
        if (d.compute) {
            make_compute();
            return;
        }
        if (!vertex_input()) return;
        make();
    }

private:
    // Puts all registers in a single descriptor set, whatever their HLSL space; the space has
    // already been folded into the binding number. With no registers the set is empty but still
    // made.
    bool layouts() {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const PlacedRegister& r : out.registers)
            bindings.push_back({r.binding, r.type, r.count, r.stages, nullptr});
        VkDescriptorSetLayoutCreateInfo set{};
        set.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        set.bindingCount = static_cast<std::uint32_t>(bindings.size());
        set.pBindings = bindings.data();
        if (vkCreateDescriptorSetLayout(device.handle(), &set, nullptr, &out.set_layout) != VK_SUCCESS) {
            out.error = "the descriptor set layout could not be made";
            return false;
        }
        // Has one set and no push constant ranges, so root constants cannot arrive as push
        // constants through this layout.
        VkPipelineLayoutCreateInfo layout{};
        layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layout.setLayoutCount = 1;
        layout.pSetLayouts = &out.set_layout;
        if (vkCreatePipelineLayout(device.handle(), &layout, nullptr, &out.layout) != VK_SUCCESS) {
            out.error = "the pipeline layout could not be made";
            return false;
        }
        return true;
    }

    // Rewrites each shader to the placed bindings and collects one stage per shader. The loop
    // carries the vertex shader's outputs forward to the pixel shader, so the vertex shader must
    // come first in the description's list.
    bool shaders() {
        SemanticLocations vertex_outputs;
        for (const ShaderBlobContents& shader : d.shaders) {
            // Goes from the name in the SPIR-V to the HLSL register, and from there to the
            // binding. Kind, space and first register must all agree, because b0 and t0 or two
            // spaces may share a number.
            const auto binding_of = [&](const std::string& name) -> std::optional<std::uint32_t> {
                for (const HlslBinding& b : shader.bindings) {
                    if (b.name != name) continue;
                    for (const PlacedRegister& r : out.registers) {
                        if (r.kind == b.kind && r.space == b.space && r.first == b.register_index) return r.binding;
                    }
                }
                return std::nullopt;
            };
            const SemanticLocations none;
            // The pixel shader's inputs are matched by semantic to the locations the vertex shader
            // writes. Other stages get an empty map.
            const SemanticLocations& inputs = shader.stage == ShaderStage::Pixel ? vertex_outputs : none;
            // Direct3D's points are one pixel; Vulkan's are as large as the
            // vertex shader says, which HLSL cannot.
            const bool points = shader.stage == ShaderStage::Vertex &&
                                d.graphics.PrimitiveTopologyType == D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
            const std::vector<std::uint32_t> placed = placed_spirv(shader.spirv, binding_of, inputs, points, out.error);
            if (placed.empty()) return false;
            if (shader.stage == ShaderStage::Vertex) {
                // The interface is read from the shader as it came, and its inputs are kept for
                // vertex_input().
                const SpirvInterface found_interface = spirv_interface(shader.spirv);
                vertex_outputs = found_interface.outputs;
                vertex_inputs = found_interface.inputs;
            }
            const VkShaderModule module = shader_module(device.handle(), placed);
            if (module == VK_NULL_HANDLE) {
                out.error = std::string("the ") + stage_name(shader.stage) + " shader's module could not be made";
                return false;
            }
            modules.push_back(module);
            // The stage refers to the module, so the module has to live until the pipeline exists;
            // `modules` sees to that.
            stages.push_back({VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                              static_cast<VkShaderStageFlagBits>(vulkan_stage(shader.stage)), module, "main", nullptr});
        }
        return true;
    }

    // Joins the input layout's elements to the vertex shader's inputs by semantic. The result is
    // one attribute per matched element and one binding per slot.
    bool vertex_input() {
        const D3D12_INPUT_LAYOUT_DESC& layout = d.graphics.InputLayout;
        // For each slot, the byte just past its latest element, which is where an appended element
        // starts.
        std::map<UINT, UINT> slot_ends;
        std::map<UINT, VkVertexInputRate> rates;
        std::map<std::uint32_t, bool> fed;
        for (UINT i = 0; i < layout.NumElements; ++i) {
            const D3D12_INPUT_ELEMENT_DESC& e = layout.pInputElementDescs[i];
            // In a fresh slot, appended elements of 12 and 8 bytes land at offsets 0 and 12, and
            // the next would start at 20. An explicit offset also moves the running end.
            const UINT offset =
                e.AlignedByteOffset == D3D12_APPEND_ALIGNED_ELEMENT ? slot_ends[e.InputSlot] : e.AlignedByteOffset;
            const auto info = format_info(e.Format);
            slot_ends[e.InputSlot] = offset + (info ? info->block_bytes : 0);
            // The rate belongs to the slot in Vulkan, not to the element, so a later element of
            // the same slot overwrites it.
            rates[e.InputSlot] = e.InputSlotClass == D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA
                                     ? VK_VERTEX_INPUT_RATE_INSTANCE
                                     : VK_VERTEX_INPUT_RATE_VERTEX;
            // A Vulkan binding with instance rate moves on by one element per instance, which is a
            // step rate of 1; any other step ends the build.
            if (e.InputSlotClass == D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA && e.InstanceDataStepRate != 1) {
                out.error = "instance data step rates other than 1 are not carried out";
                return false;
            }
            for (const std::string& spelling : semantic_spellings(e.SemanticName, e.SemanticIndex)) {
                const auto location = vertex_inputs.find(spelling);
                // An element the shader does not read yields no attribute, but it has already
                // moved the slot's end and set the slot's rate, so the elements after it keep
                // their offsets.
                if (location == vertex_inputs.end()) continue;
                attributes.push_back({location->second, e.InputSlot, vulkan_format(e.Format), offset});
                fed[location->second] = true;
                // One spelling is enough; going on could add the same element twice, once with and
                // once without the digit 0.
                break;
            }
        }
        for (const auto& [semantic, location] : vertex_inputs) {
            // Looking up a location that no element fed inserts false, so a missing input is
            // caught here instead of reaching pipeline creation without an attribute.
            if (!fed[location]) {
                out.error = "the vertex shader's input " + semantic + " is in no element of the input layout";
                return false;
            }
        }
        // Tested on matched attributes alone, so an unsupported format in an element the shader
        // ignores does not fail the build.
        for (const VkVertexInputAttributeDescription& a : attributes) {
            if (a.format == VK_FORMAT_UNDEFINED) {
                out.error = "an input element's format is not carried out";
                return false;
            }
        }
        for (const auto& [slot, rate] : rates) {
            // The stride is 0 because it is dynamic state. The map yields the slots in ascending
            // order without repeats, and binding numbers equal slot numbers, as the attributes
            // above assume.
            input_bindings.push_back({slot, 0, rate});
            out.vertex_slots.push_back(slot);
        }
        return true;
    }

    // Fills the creation structures from the description and links them by pointer. They and the
    // vectors are locals, so they have to stay in scope and unchanged until the create call.
    void make() {
        const D3D12_GRAPHICS_PIPELINE_STATE_DESC& g = d.graphics;
        VkPipelineVertexInputStateCreateInfo input{};
        input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(input_bindings.size());
        input.pVertexBindingDescriptions = input_bindings.data();
        input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
        input.pVertexAttributeDescriptions = attributes.data();
        VkPipelineInputAssemblyStateCreateInfo assembly{};
        assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        assembly.topology = topology_of(g.PrimitiveTopologyType);
        VkPipelineViewportStateCreateInfo viewport{};
        viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        // The counts are fixed at one each; the rectangles themselves are dynamic, so their
        // pointers stay null.
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;

        const D3D12_RASTERIZER_DESC& r = g.RasterizerState;
        VkPipelineRasterizationStateCreateInfo raster{};
        raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        // Turning depth clip off in Direct3D keeps geometry beyond the near and far planes and
        // clamps its depth, which is what Vulkan calls depth clamp. The two flags are therefore
        // opposites.
        raster.depthClampEnable = r.DepthClipEnable ? VK_FALSE : VK_TRUE;
        raster.polygonMode = r.FillMode == D3D12_FILL_MODE_WIREFRAME ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
        raster.cullMode = r.CullMode == D3D12_CULL_MODE_FRONT  ? VK_CULL_MODE_FRONT_BIT
                          : r.CullMode == D3D12_CULL_MODE_BACK ? VK_CULL_MODE_BACK_BIT
                                                               : VK_CULL_MODE_NONE;
        // The viewport is flipped (Direct3D's origin is top left), which
        // keeps the winding as Direct3D sees it on screen.
        raster.frontFace = r.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
        // Bias is switched on if either factor is set; the clamp alone would have nothing to
        // limit.
        raster.depthBiasEnable = r.DepthBias != 0 || r.SlopeScaledDepthBias != 0.0f ? VK_TRUE : VK_FALSE;
        raster.depthBiasConstantFactor = static_cast<float>(r.DepthBias);
        raster.depthBiasClamp = r.DepthBiasClamp;
        raster.depthBiasSlopeFactor = r.SlopeScaledDepthBias;
        raster.lineWidth = 1.0f;

        VkPipelineMultisampleStateCreateInfo multisample{};

        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        // Vulkan's sample count bits have the value of the count itself, so 4 samples are the bit
        // 4. A count of 0 is raised to 1.
        multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(std::max<UINT>(1, g.SampleDesc.Count));
        // Vulkan takes the mask by pointer, one 32-bit word for up to 32 samples, so this copy
        // must last until creation.
        const VkSampleMask mask = g.SampleMask;
        multisample.pSampleMask = &mask;
        multisample.alphaToCoverageEnable = g.BlendState.AlphaToCoverageEnable ? VK_TRUE : VK_FALSE;

        const D3D12_DEPTH_STENCIL_DESC& ds = g.DepthStencilState;
        // Without a depth format there is no attachment to test against, so depth and stencil
        // tests stay off whatever the description enables.
        const bool has_depth = g.DSVFormat != DXGI_FORMAT_UNKNOWN;
        VkPipelineDepthStencilStateCreateInfo depth{};
        depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
        depth.depthTestEnable = has_depth && ds.DepthEnable ? VK_TRUE : VK_FALSE;
        // Writing needs the test enabled as well, since both APIs leave depth unwritten when the
        // test is off.
        depth.depthWriteEnable =
            has_depth && ds.DepthEnable && ds.DepthWriteMask == D3D12_DEPTH_WRITE_MASK_ALL ? VK_TRUE : VK_FALSE;
        depth.depthCompareOp = compare_op(ds.DepthFunc);
        depth.stencilTestEnable = has_depth && ds.StencilEnable ? VK_TRUE : VK_FALSE;
        depth.front = stencil_state(ds.FrontFace, ds);
        depth.back = stencil_state(ds.BackFace, ds);

        std::vector<VkPipelineColorBlendAttachmentState> blends;
        std::vector<VkFormat> colour_formats;
        for (UINT i = 0; i < g.NumRenderTargets; ++i) {
            // Without independent blending, target 0's state applies to all targets: with three
            // targets, its entry is pushed three times. Pushing a format beside each state keeps
            // the two counts equal, as Vulkan demands.
            blends.push_back(blend_attachment(g.BlendState.RenderTarget[g.BlendState.IndependentBlendEnable ? i : 0]));
            colour_formats.push_back(vulkan_format(g.RTVFormats[i]));
        }
        VkPipelineColorBlendStateCreateInfo blend{};
        blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
        blend.pAttachments = blends.data();

        // Direct3D 12 sets these on the command list and not in the pipeline, so one pipeline
        // serves many values. Each must be set on the command buffer before a draw uses it.
        std::vector<VkDynamicState> dynamic_states = {
            VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_BLEND_CONSTANTS,
            VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY};
        // Strides come with the vertex buffers, where there are any.
        if (!input_bindings.empty()) dynamic_states.push_back(VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE);
        VkPipelineDynamicStateCreateInfo dynamic{};
        dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
        dynamic.pDynamicStates = dynamic_states.data();

        // Under dynamic rendering there is no render pass object, so the attachment formats are
        // given here and chained through pNext, and renderPass stays null.
        VkPipelineRenderingCreateInfo rendering{};

        rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
        rendering.colorAttachmentCount = static_cast<std::uint32_t>(colour_formats.size());
        rendering.pColorAttachmentFormats = colour_formats.data();
        rendering.depthAttachmentFormat = has_depth ? vulkan_format(g.DSVFormat) : VK_FORMAT_UNDEFINED;

        VkGraphicsPipelineCreateInfo info{};

        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;

        info.pNext = &rendering;
        info.stageCount = static_cast<std::uint32_t>(stages.size());
        info.pStages = stages.data();
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamic;
        info.layout = out.layout;
        if (vkCreateGraphicsPipelines(device.handle(), VK_NULL_HANDLE, 1, &info, nullptr, &out.pipeline) !=
            VK_SUCCESS) {
            // Keeps the handle null after a failure, so the cache's destructor does not try to
            // destroy it.
            out.pipeline = VK_NULL_HANDLE;
            out.error = "the Vulkan pipeline could not be made";
        }
    }

    void make_compute() {
        // The structure holds exactly one stage, so an empty list must not reach front() and a
        // longer one would lose shaders.
        if (stages.size() != 1) {
            out.error = "a compute pipeline state needs one compute shader";
            return;
        }
        VkComputePipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        info.stage = stages.front();
        info.layout = out.layout;
        if (vkCreateComputePipelines(device.handle(), VK_NULL_HANDLE, 1, &info, nullptr, &out.pipeline) != VK_SUCCESS) {
            out.pipeline = VK_NULL_HANDLE;
            out.error = "the Vulkan compute pipeline could not be made";
        }
    }

    VulkanDevice& device;
    const PipelineDescription& d;
    VulkanPipeline& out;
    // Owned by the builder and destroyed with it.
    std::vector<VkShaderModule> modules;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    // Semantic to location, filled by shaders() and read by vertex_input().
    SemanticLocations vertex_inputs;
    std::vector<VkVertexInputBindingDescription> input_bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
};

int class_order(HlslRegisterKind kind) {
    return static_cast<int>(kind); // b, t, s, u, as the enumeration lists them
}

} // namespace

// Merges the registers of all shaders into one list, ties each to the root parameter that covers
// it, and numbers the result. A b0 named by both the vertex and the pixel shader becomes one entry
// with both stage bits.
std::vector<PlacedRegister> place_registers(const PipelineDescription& description, std::string& error) {
    std::vector<PlacedRegister> placed;
    const std::vector<RegisterSpan> spans = register_spans(description.root_signature);
    for (const ShaderBlobContents& shader : description.shaders) {
        const std::map<std::string, SpirvResource> kinds = spirv_resources(shader.spirv);
        for (const HlslBinding& b : shader.bindings) {
            // The first register identifies an array, so arrays that start at different registers
            // are separate entries even where they overlap.
            auto same = std::find_if(placed.begin(), placed.end(), [&](const PlacedRegister& r) {
                return r.kind == b.kind && r.space == b.space && r.first == b.register_index;
            });
            if (same == placed.end()) {
                PlacedRegister r;
                r.kind = b.kind;
                r.space = b.space;
                r.first = b.register_index;
                const auto kind = kinds.find(b.name);
                r.type = kind != kinds.end() ? descriptor_type(kind->second) : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
                // The span's end is exclusive: one with first 0 and end 4 holds register 3 but not
                // 4. It must also be visible to the shader's stage.
                const auto span = std::find_if(spans.begin(), spans.end(), [&](const RegisterSpan& s) {
                    return s.kind == b.kind && s.space == b.space && visible_to(shader.stage, s.visibility) &&
                           s.first <= b.register_index && b.register_index < s.end;
                });
                if (span == spans.end()) {
                    error =
                        "register " + register_text(b.kind, b.register_index, b.space) + " lies in no root parameter";
                    // The list comes back empty with the error set. build() looks at the error,
                    // because an empty list alone is also right for shaders without registers.
                    return {};
                }
                r.parameter = span->parameter;
                // A negative parameter marks a register that no root parameter feeds, so the
                // static samplers are searched and the matching index is noted.
                if (span->parameter < 0) {
                    const auto& samplers = description.root_signature.static_samplers;
                    for (std::size_t i = 0; i < samplers.size(); ++i) {
                        if (samplers[i].ShaderRegister == b.register_index && samplers[i].RegisterSpace == b.space)
                            r.static_sampler = static_cast<int>(i);
                    }
                } else if (const auto slot = table_slot(description.root_signature, shader.stage, b)) {
                    // Noted where table_slot finds the register in a descriptor table; otherwise
                    // the member keeps its default.
                    r.table_offset = slot->offset;
                }
                placed.push_back(r);
                // push_back may move the elements, so the iterator is taken anew before the entry
                // is widened below.
                same = placed.end() - 1;
            }
            // Shaders may declare the same register with different lengths, so the entry grows to
            // the largest count and byte size. The added 1 keeps the count from being 0, which in
            // Vulkan would leave the binding without a descriptor.
            same->count = std::max<UINT>({same->count, b.count, 1});
            same->bytes = std::max(same->bytes, b.bytes);
            same->stages |= vulkan_stage(shader.stage);
        }
    }
    // Sorting makes the numbers independent of the order in which shaders name their registers.
    // Registers met as t0, b1, b0 in one space get b0 as 0, b1 as 1 and t0 as 2.
    std::sort(placed.begin(), placed.end(), [](const PlacedRegister& a, const PlacedRegister& b) {
        return std::tuple(class_order(a.kind), a.space, a.first) < std::tuple(class_order(b.kind), b.space, b.first);
    });
    // Numbered after the sort, so a binding equals its index in the returned list.
    for (std::size_t i = 0; i < placed.size(); ++i) placed[i].binding = static_cast<std::uint32_t>(i);
    return placed;
}

// A failed build leaves some handles null, hence the tests. The device must still exist, which
// VulkanContext ensures by dropping the cache first.
PipelineCache::~PipelineCache() {
    for (const auto& [description, p] : pipelines) {
        if (p->pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device.handle(), p->pipeline, nullptr);
        if (p->layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device.handle(), p->layout, nullptr);
        if (p->set_layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device.handle(), p->set_layout, nullptr);
    }
}

const VulkanPipeline& PipelineCache::get(const std::shared_ptr<const PipelineDescription>& description) {
    // Held through the build, so a second thread asking for the same description waits and then
    // finds the finished entry. Builds of different descriptions also wait for each other.
    std::lock_guard lock(mutex);
    std::unique_ptr<VulkanPipeline>& slot = pipelines[description];
    // A failed build fills the slot too, so it is not repeated; callers learn of it from the
    // entry's error.
    if (!slot) {
        slot = std::make_unique<VulkanPipeline>();
        // The builder is a temporary, so its shader modules are gone by the end of this statement.
        PipelineBuilder(device, *description, *slot).build();
    }
    // The entry lives behind a unique_ptr, so the reference stays valid while the map grows.
    return *slot;
}

} // namespace ov::detail::d3d12_platform
