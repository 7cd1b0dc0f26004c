#pragma once
// What a graphics pipeline of the Vulkan back end is made of, worked out from
// the request as a pure step before any Vulkan call, so the rules (kind,
// layouts, push ranges, blending, topology) can be checked without a device.

#include "core/batch_2d.h"

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov::detail {

// The colour factors a blend kind puts in place of the request's own.
enum class BlendKind : std::uint32_t {
    Keep = 0,
    Multiply = 1,      // destination colour, one minus source alpha
    Screen = 2,        // one, one minus source colour
    Premultiplied = 3, // one, one minus source alpha
};

enum class PipelineKind : std::uint32_t {
    Flat2D = 0,   // the 2D batch: set 0, projection at vertex bytes 0..64
    Effect2D = 1, // effects and lighting: adds fragment bytes from 64, set 1 storage
    Mesh3D = 2,   // meshes and terrain: sets 0..5 with the environment as set 2
    Sky = 3,      // the sky: the environment as set 0, no vertex input
    Line3D = 4,   // depth-tested 3D lines: set 0, the matrix at vertex bytes 0..64
};

// The vertex records of a 2D pipeline: the batch's own Vertex2D, or quads'
// corners (backends/shared/quad_compaction.h) with the colour as normalised
// bytes or without it, for a vertex program that reads none.
enum class Vertex2DInput : std::uint32_t { Full = 0, CompactColoured = 1, CompactTexel = 2 };

// The fragment features of a mesh pipeline that serves any draw.
inline constexpr std::uint32_t all_features = 0xFFFFFFFFu;

struct GraphicsPipelineRequest {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout storage_layout = VK_NULL_HANDLE; // effects with storage buffers only
    std::uint32_t fragment_push_bytes = 0;
    std::uint32_t topology = 3; // PrimitiveType: 0 points .. 4 triangle fan
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    int samples = 1;
    bool additive = false;
    bool premultiplied_source = false;
    BlendKind blend_kind = BlendKind::Keep;
    // Writes the fragment's colour and alpha as they are, with no blending
    // (the opaque 3D draws, as on OpenGL); the blend fields are then unused.
    bool opaque = false;
    // 3D kinds: the environment block's layout (the context fills it in),
    // the 3D line vertex input (two 3-float attributes, 24 bytes a vertex),
    // the mesh vertex input (with the instance input when instanced), the
    // sky, and whether depth is written.
    VkDescriptorSetLayout environment_layout = VK_NULL_HANDLE;
    bool depth_vertex = false;
    bool mesh_vertex = false;
    bool instanced = false;
    bool sky = false;
    bool depth_write = false;
    // The fragment program's specialisation constant 0 when set: for the
    // mesh kind the shading features its draws use
    // (backends/shared/shading_features.h), for the 2D batch its Shading2D.
    std::optional<std::uint32_t> fragment_constant;
    // Made for the screen's single-sample pass without depth (2D only).
    bool colour_only = false;
    // The 2D kinds' vertex records.
    Vertex2DInput vertex_2d = Vertex2DInput::Full;
};

struct PipelineDescription {
    PipelineKind kind = PipelineKind::Flat2D;
    std::vector<VkDescriptorSetLayout> set_layouts;
    std::vector<VkPushConstantRange> push_ranges;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    VkPipelineColorBlendAttachmentState blend{};
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    bool depth_test = false;
    bool depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_LESS;
    const char* layout_failure = ""; // the message of a failed layout creation
};

// Bytes of the projection every 2D and effect vertex stage takes at push
// offset 0.
inline constexpr std::uint32_t projection_push_bytes = 64;
// The 3D push block: vertex bytes 0..112 (matrix and three normal rows),
// fragment bytes 112..128 (the light vector).
inline constexpr std::uint32_t mesh_vertex_push_bytes = 112;
inline constexpr std::uint32_t mesh_fragment_push_bytes = 16;
// A 3D line vertex: position and a second 3-float attribute.
inline constexpr std::uint32_t line_3d_vertex_bytes = 24;

// The pipeline `request` asks for. Keeps no state; any thread.
PipelineDescription describe_graphics_pipeline(const GraphicsPipelineRequest& request);

} // namespace ov::detail
