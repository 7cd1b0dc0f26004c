#include "backends/vulkan/vulkan_pipeline_description.h"

namespace ov::detail {
namespace {

VkPrimitiveTopology topology_of(std::uint32_t primitive) {
    switch (primitive) {
    case 1:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case 2:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case 3:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case 4:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    default:
        return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    }
}

VkSampleCountFlagBits sample_bits(int samples) {
    switch (samples) {
    case 2:
        return VK_SAMPLE_COUNT_2_BIT;
    case 4:
        return VK_SAMPLE_COUNT_4_BIT;
    case 8:
        return VK_SAMPLE_COUNT_8_BIT;
    case 16:
        return VK_SAMPLE_COUNT_16_BIT;
    default:
        return VK_SAMPLE_COUNT_1_BIT;
    }
}

VkPipelineColorBlendAttachmentState blend_of(const GraphicsPipelineRequest& request) {
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    if (request.additive) {
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    } else {
        blend.srcColorBlendFactor = request.premultiplied_source ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    }
    switch (request.blend_kind) {
    case BlendKind::Multiply:
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_DST_COLOR;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        break;
    case BlendKind::Screen:
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
        break;
    case BlendKind::Premultiplied:
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        break;
    case BlendKind::Keep:
        break;
    }
    return blend;
}

} // namespace

PipelineDescription describe_graphics_pipeline(const GraphicsPipelineRequest& request) {
    PipelineDescription d;
    d.topology = topology_of(request.topology);
    d.blend = blend_of(request);
    d.samples = sample_bits(request.samples);
    if (request.set_layout != VK_NULL_HANDLE) d.set_layouts.push_back(request.set_layout);
    d.push_ranges.push_back({VK_SHADER_STAGE_VERTEX_BIT, 0, projection_push_bytes});
    if (request.storage_layout != VK_NULL_HANDLE || request.fragment_push_bytes != 0) {
        d.kind = PipelineKind::Effect2D;
        d.layout_failure = "Unable to create Vulkan lighting pipeline layout.";
        if (request.storage_layout != VK_NULL_HANDLE) d.set_layouts.push_back(request.storage_layout);
        if (request.fragment_push_bytes != 0) {
            d.push_ranges.push_back({VK_SHADER_STAGE_FRAGMENT_BIT, projection_push_bytes, request.fragment_push_bytes});
        }
    } else {
        d.kind = PipelineKind::Flat2D;
        d.layout_failure = "Unable to create Vulkan pipeline layout.";
    }
    return d;
}

} // namespace ov::detail
