#pragma once
// The plain records of Vulkan objects the back end hands around. Each owns its
// handles; whoever holds one destroys it with the context's matching destroy
// operation, which accepts an empty record and leaves it empty.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ov::detail {

// A buffer with a memory allocation of its own, bound at offset 0. Every
// buffer of the back end is host-visible and host-coherent.
struct VulkanBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint64_t size = 0; // the size that was asked for, in bytes
};

// A 2D image (possibly layered) with its view. `layout` is the layout the
// image is in at the point the recorded commands have reached.
struct VulkanImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::uint32_t levels = 1;
    std::uint32_t layers = 1;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct VulkanSampler {
    VkSampler sampler = VK_NULL_HANDLE;
};

struct VulkanDescriptorSetLayout {
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
};

// Storage-buffer and compute layouts.
struct VulkanStorageDescriptorLayout {
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
};

// Pools of one shape and the live sets taken from each: the first is made
// with the device, another whenever every one is full, so only memory bounds
// the sets. Some drivers (lavapipe among them) hand out sets past a pool's
// limits without complaint, so the limits are enforced here, the same on
// every driver.
struct VulkanDescriptorPool {
    struct Pool {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        std::uint32_t live_sets = 0;
    };
    std::vector<Pool> pools;
    std::uint32_t max_sets = 0; // of each pool
    // The index in `pools` of each live set's pool.
    std::unordered_map<VkDescriptorSet, std::size_t> pool_of;
};

struct VulkanShaderModule {
    VkShaderModule module = VK_NULL_HANDLE;
};

// A pipeline together with the layout it was made with.
struct VulkanGraphicsPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    bool colour_only = false; // made for the screen's pass without depth
};

struct VulkanComputePipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

// One descriptor of a set being written: a sampled image (image and
// sampler), a storage image (image) or a storage buffer (buffer, whole).
struct DescriptorWrite {
    std::uint32_t binding = 0;
    std::uint32_t element = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    const VulkanImage* image = nullptr;
    const VulkanSampler* sampler = nullptr;
    const VulkanBuffer* buffer = nullptr;
};

} // namespace ov::detail
