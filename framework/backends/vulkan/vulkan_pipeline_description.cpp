/*
 * Turns a pipeline request into plain description data, without making a Vulkan call. Topology,
 * blending and sample count are worked out first, the same way for each kind; the request's flags
 * then pick one kind, and that branch fills in the set layouts, push ranges, vertex input and
 * depth rules. Flags are tested in the order sky, mesh, 3D line, 2D, so the first that holds
 * decides and later ones are ignored. Set layouts are appended in order, and their place in the
 * list is the set number the shaders and the recording code must use.
 */
#include "backends/vulkan/vulkan_pipeline_description.h"

#include "backends/shared/quad_compaction.h"
#include "core/renderer.h"
#include "core/renderer_records.h"

#include <cstddef>

namespace ov::detail {
namespace {

// Takes the PrimitiveType number as it is stored in the request. 0 and any number above 4 give
// points, so an unknown value draws dots instead of failing.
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

// Counts other than 2, 4, 8 and 16 become one sample: 1 as expected, but 3 or 32 as well.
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

// Works in two steps: the additive flag picks the four base factors, then the blend kind may
// replace the colour pair. The alpha pair stays as the first step left it, whatever the kind.
VkPipelineColorBlendAttachmentState blend_of(const GraphicsPipelineRequest& request) {
    VkPipelineColorBlendAttachmentState blend{};
    // With blending off Vulkan ignores the factors and operations set below, but the write mask
    // still applies, so it has to be filled in for opaque draws too.
    blend.blendEnable = request.opaque ? VK_FALSE : VK_TRUE;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    if (request.additive) {
        // Additive meshes keep their alpha as the weight of what they add.
        blend.srcColorBlendFactor = request.mesh_vertex ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    } else {
        // A premultiplied source already has its colour scaled by alpha; weighting it again would
        // darken soft edges. Colour 0.8 at alpha 0.5 arrives as 0.4 and must be added as 0.4, not
        // 0.2.
        blend.srcColorBlendFactor = request.premultiplied_source ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    }
    switch (request.blend_kind) {
    case BlendKind::Multiply:
        // Result is source x destination + destination x (1 - alpha). An opaque 0.5 over 0.8 gives
        // 0.4; a source of colour 0 and alpha 0 leaves the 0.8 untouched.
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_DST_COLOR;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        break;
    case BlendKind::Screen:
        // Result is source + destination x (1 - source), so 0.5 over 0.5 gives 0.75 and the sum
        // stays within 1 for inputs from 0 to 1.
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

constexpr VkFormat vec2_format = VK_FORMAT_R32G32_SFLOAT;
constexpr VkFormat vec3_format = VK_FORMAT_R32G32B32_SFLOAT;
constexpr VkFormat vec4_format = VK_FORMAT_R32G32B32A32_SFLOAT;

// Locations 0 to 5 come from the mesh vertex in binding 0. Instancing adds binding 1, stepped once
// per instance, at locations 6 to 10. The numbers must match the inputs the vertex program
// declares.
void describe_mesh_input(const GraphicsPipelineRequest& request, PipelineDescription& d) {
    d.bindings.push_back({0, sizeof(Vertex3D), VK_VERTEX_INPUT_RATE_VERTEX});
    d.attributes = {{0, 0, vec3_format, offsetof(Vertex3D, position)}, {1, 0, vec3_format, offsetof(Vertex3D, normal)},
                    {2, 0, vec4_format, offsetof(Vertex3D, colour)},   {3, 0, vec2_format, offsetof(Vertex3D, uv)},
                    {4, 0, vec4_format, offsetof(Vertex3D, tangent)},  {5, 0, vec4_format, offsetof(Vertex3D, extra)}};
    if (!request.instanced) return;
    d.bindings.push_back({1, sizeof(InstanceGpu), VK_VERTEX_INPUT_RATE_INSTANCE});
    // A matrix input takes one location per column: locations 6, 7, 8 and 9 read bytes 0, 16, 32
    // and 48. This needs the four columns to be the first 64 bytes of InstanceGpu.
    for (std::uint32_t column = 0; column < 4; ++column) {
        d.attributes.push_back({6 + column, 1, vec4_format, column * 16});
    }
    d.attributes.push_back({10, 1, vec4_format, offsetof(InstanceGpu, colour)});
}

// Positions and texture coordinates as floats; the colour as floats, as
// normalised bytes (the same vec4 to the vertex program) or not at all.
void describe_2d_input(Vertex2DInput input, PipelineDescription& d) {
    switch (input) {
    case Vertex2DInput::CompactColoured:
        d.bindings.push_back({0, sizeof(CompactVertex2D), VK_VERTEX_INPUT_RATE_VERTEX});
        // Each vec2 is named by its first field, so the second float must follow it directly in
        // the record. The colour is four bytes from r on, and a byte of 255 reaches the program as
        // 1.0.
        d.attributes = {{0, 0, vec2_format, offsetof(CompactVertex2D, x)},
                        {1, 0, vec2_format, offsetof(CompactVertex2D, u)},
                        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, offsetof(CompactVertex2D, r)}};
        return;
    case Vertex2DInput::CompactTexel:
        d.bindings.push_back({0, sizeof(TexelVertex2D), VK_VERTEX_INPUT_RATE_VERTEX});
        // Location 2 is left out, so a vertex program paired with this input must not declare a
        // colour.
        d.attributes = {{0, 0, vec2_format, offsetof(TexelVertex2D, x)},
                        {1, 0, vec2_format, offsetof(TexelVertex2D, u)}};
        return;
    case Vertex2DInput::Full:
        break;
    }
    d.bindings.push_back({0, sizeof(Vertex2D), VK_VERTEX_INPUT_RATE_VERTEX});
    d.attributes = {{0, 0, vec2_format, offsetof(Vertex2D, x)},
                    {1, 0, vec2_format, offsetof(Vertex2D, u)},
                    {2, 0, vec4_format, offsetof(Vertex2D, r)}};
}

} // namespace

PipelineDescription describe_graphics_pipeline(const GraphicsPipelineRequest& request) {
    PipelineDescription d;
    // Set before the kind is chosen, because the branches below return early.
    d.topology = topology_of(request.topology);
    d.blend = blend_of(request);
    d.samples = sample_bits(request.samples);
    if (request.sky) {
        d.kind = PipelineKind::Sky;
        d.layout_failure = "Unable to create Vulkan sky pipeline layout.";
        d.set_layouts = {request.environment_layout};
        // Drawn on the far plane behind everything, never hiding anything.
        d.depth_test = true;
        // A sky fragment at depth 1.0 passes where the buffer still holds 1.0; the default LESS
        // would reject it there. Depth writing keeps its default of false.
        d.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
        return d;
    }
    if (request.mesh_vertex) {
        d.kind = PipelineKind::Mesh3D;
        d.layout_failure = "Unable to create Vulkan 3D pipeline layout.";
        const VkDescriptorSetLayout texture = request.set_layout;
        // The position is the set number: the environment is set 2, and the other five sets share
        // the request's one texture layout.
        d.set_layouts = {texture, texture, request.environment_layout, texture, texture, texture};
        // The two ranges meet at byte 112 and end at 128, the push constant size every Vulkan
        // device must offer, so there is no room to grow either.
        d.push_ranges = {{VK_SHADER_STAGE_VERTEX_BIT, 0, mesh_vertex_push_bytes},
                         {VK_SHADER_STAGE_FRAGMENT_BIT, mesh_vertex_push_bytes, mesh_fragment_push_bytes}};
        describe_mesh_input(request, d);
        d.depth_test = true;
        d.depth_write = request.depth_write;
        return d;
    }
    if (request.depth_vertex) {
        d.kind = PipelineKind::Line3D;
        d.layout_failure = "Unable to create Vulkan 3D pipeline layout.";
        if (request.set_layout != VK_NULL_HANDLE) d.set_layouts.push_back(request.set_layout);
        d.push_ranges.push_back({VK_SHADER_STAGE_VERTEX_BIT, 0, projection_push_bytes});
        d.bindings.push_back({0, line_3d_vertex_bytes, VK_VERTEX_INPUT_RATE_VERTEX});
        // Half of the 24-byte vertex is 12, the size of the three position floats, so the second
        // attribute starts right behind them.
        d.attributes = {{0, 0, vec3_format, 0}, {1, 0, vec3_format, line_3d_vertex_bytes / 2}};
        d.depth_test = true;
        d.depth_write = request.depth_write;
        return d;
    }
    describe_2d_input(request.vertex_2d, d);
    if (request.set_layout != VK_NULL_HANDLE) d.set_layouts.push_back(request.set_layout);
    d.push_ranges.push_back({VK_SHADER_STAGE_VERTEX_BIT, 0, projection_push_bytes});
    if (request.storage_layout != VK_NULL_HANDLE || request.fragment_push_bytes != 0) {
        d.kind = PipelineKind::Effect2D;
        d.layout_failure = "Unable to create Vulkan lighting pipeline layout.";
        // Becomes set 1 because the texture layout was pushed before it; without a texture layout
        // it would be set 0.
        if (request.storage_layout != VK_NULL_HANDLE) d.set_layouts.push_back(request.storage_layout);
        // Vulkan does not allow a push range of size zero, so an effect with storage buffers but
        // no fragment bytes keeps the vertex range alone.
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
