#pragma once
// The records of the Vulkan back end's user programs and storage buffers, and
// the byte rules of their uniforms, which are pushed as push constants: a
// graphics program's at fragment bytes from 64 (after the vertex stage's
// projection), a compute program's from 0.

#include "backends/vulkan/vulkan_records.h"
#include "core/renderer.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ov::detail {

// A graphics program drawn through the 2D batch. Its descriptor set is made
// at every flush from the per-frame pool, so two flushes of one frame with
// different textures each keep their own.
struct DynamicVulkanProgram {
    // Per target sample count, one pipeline per primitive class (points,
    // lines, triangles), made on first use.
    std::map<int, std::array<VulkanGraphicsPipeline, 3>> pipelines;
    VulkanDescriptorSetLayout descriptor_layout; // one combined sampler per name, binding i
    VulkanShaderModule vertex_module;
    VulkanShaderModule fragment_module;
    std::vector<std::string> texture_names;
    std::vector<std::uint32_t> texture_slots; // 0: the batch texture (slot 0) or the default one
    std::vector<ShaderUniformLayout> uniform_layouts;
    std::vector<std::uint8_t> uniform_bytes;
    std::uint32_t uniform_size = 0;
    std::array<float, 16> projection{};
};

// A compute program; its set (buffers at 0-7, images at 8-15) is made at
// every dispatch from the per-frame pool.
struct DynamicVulkanComputeProgram {
    VulkanShaderModule module;
    VulkanStorageDescriptorLayout layout;
    VulkanComputePipeline pipeline;
    std::vector<ShaderUniformLayout> uniform_layouts;
    std::vector<std::uint8_t> uniform_bytes;
    std::uint32_t push_size = 0;
    std::map<std::uint32_t, std::uint32_t> buffer_bindings; // binding -> storage-buffer id
    std::map<std::uint32_t, std::uint32_t> image_bindings;  // binding -> texture id
};

struct VulkanStorageBuffer {
    VulkanBuffer buffer;
};

// The bytes uniforms reach: the largest offset + size (0 for none).
std::uint64_t uniform_extent(const std::vector<ShaderUniformLayout>& layouts);

// Writes min(n, size) bytes of `data` into `bytes` at the first layout named
// `name`; false for a null name, no such layout or a layout reaching past
// the end of `bytes`.
bool write_named_uniform(const std::vector<ShaderUniformLayout>& layouts, std::vector<std::uint8_t>& bytes,
                         const char* name, const void* data, std::size_t n);

} // namespace ov::detail
