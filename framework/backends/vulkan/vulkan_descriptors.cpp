// VulkanContext: the fixed descriptor-set layouts (a GPU interface: the
// built-in SPIR-V programs declare exactly these bindings), the main pool
// with its live-set count, the per-frame pool, and texture sets.

#include "backends/vulkan/vulkan_context.h"

namespace ov::detail {
namespace {

VkDescriptorSetLayoutBinding binding(std::uint32_t index, VkDescriptorType type, std::uint32_t count,
                                     VkShaderStageFlags stages) {
    VkDescriptorSetLayoutBinding b{};
    b.binding = index;
    b.descriptorType = type;
    b.descriptorCount = count;
    b.stageFlags = stages;
    return b;
}

bool make_layout(VkDevice device, std::span<const VkDescriptorSetLayoutBinding> bindings, VkDescriptorSetLayout& out,
                 const char* message, std::string& error) {
    out = VK_NULL_HANDLE;
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    if (device == VK_NULL_HANDLE || vkCreateDescriptorSetLayout(device, &info, nullptr, &out) != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        error = message;
        return false;
    }
    return true;
}

constexpr VkDescriptorType combined = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;

// The layout an image descriptor names: the tracked one, shader-readable
// when the image was never used.
VkImageLayout descriptor_layout_of(const VulkanImage& image) {
    return image.layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : image.layout;
}

void write_texture(VkDevice device, VkDescriptorSet set, const VulkanImage& image, const VulkanSampler& sampler,
                   VkImageLayout layout) {
    const VkDescriptorImageInfo image_info{sampler.sampler, image.view, layout};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = combined;
    write.pImageInfo = &image_info;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

} // namespace

bool VulkanContext::create_texture_descriptor_layout(VulkanDescriptorSetLayout& out, std::string& error) {
    const VkDescriptorSetLayoutBinding bindings[] = {
        binding(0, combined, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)};
    return make_layout(device, bindings, out.layout, "Unable to create Vulkan texture descriptor-set layout.", error);
}

bool VulkanContext::create_lighting_descriptor_layout(VulkanDescriptorSetLayout& out, std::string& error) {
    const VkDescriptorSetLayoutBinding bindings[] = {binding(0, combined, 1, VK_SHADER_STAGE_FRAGMENT_BIT),
                                                     binding(1, combined, 8, VK_SHADER_STAGE_FRAGMENT_BIT)};
    return make_layout(device, bindings, out.layout, "Unable to create Vulkan lighting descriptor-set layout.", error);
}

bool VulkanContext::create_storage_descriptor_layout(VulkanStorageDescriptorLayout& out, std::string& error) {
    const VkShaderStageFlags stages = VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
    constexpr VkDescriptorType storage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    const VkDescriptorSetLayoutBinding bindings[] = {binding(0, storage, 1, stages), binding(1, storage, 1, stages),
                                                     binding(2, storage, 1, stages), binding(3, storage, 1, stages)};
    return make_layout(device, bindings, out.layout, "Unable to create Vulkan storage-buffer descriptor layout.",
                       error);
}

void VulkanContext::destroy_descriptor_set_layout(VulkanDescriptorSetLayout& layout) {
    if (device != VK_NULL_HANDLE && layout.layout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, layout.layout, nullptr);
    }
    layout = {};
}

void VulkanContext::destroy_storage_descriptor_layout(VulkanStorageDescriptorLayout& layout) {
    if (device != VK_NULL_HANDLE && layout.layout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, layout.layout, nullptr);
    }
    layout = {};
}

bool VulkanContext::create_descriptor_pool(VulkanDescriptorPool& out, std::string& error) {
    out = {};
    const VkDescriptorPoolSize sizes[] = {{combined, main_pool_descriptors},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, main_pool_descriptors},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, main_pool_descriptors}};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = main_pool_sets;
    info.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
    info.pPoolSizes = sizes;
    if (device == VK_NULL_HANDLE || vkCreateDescriptorPool(device, &info, nullptr, &out.pool) != VK_SUCCESS) {
        out = {};
        error = "Unable to create Vulkan descriptor pool.";
        return false;
    }
    out.max_sets = main_pool_sets;
    return true;
}

void VulkanContext::destroy_descriptor_pool(VulkanDescriptorPool& pool) {
    if (device != VK_NULL_HANDLE && pool.pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, pool.pool, nullptr);
    pool = {};
}

bool VulkanContext::allocate_texture_descriptor(VulkanDescriptorPool& pool, const VulkanDescriptorSetLayout& layout,
                                                const VulkanImage& image, const VulkanSampler& sampler,
                                                VkDescriptorSet& out, std::string& error) {
    out = VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool.pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout.layout;
    // Every set of the main pool holds one image sampler at most, so the set
    // count also keeps the sampler count within the pool.
    if (device == VK_NULL_HANDLE || pool.pool == VK_NULL_HANDLE || pool.live_sets >= pool.max_sets ||
        vkAllocateDescriptorSets(device, &info, &out) != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        error = "Unable to allocate Vulkan texture descriptor set.";
        return false;
    }
    ++pool.live_sets;
    write_texture(device, out, image, sampler, descriptor_layout_of(image));
    return true;
}

bool VulkanContext::allocate_frame_texture_descriptor(const VulkanDescriptorSetLayout& layout,
                                                      const VulkanImage& image, const VulkanSampler& sampler,
                                                      VkDescriptorSet& out, std::string& error) {
    out = VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = frame_descriptor_pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout.layout;
    if (!frame_active || frame_descriptor_pool == VK_NULL_HANDLE || frame_sets_used >= frame_pool_sets ||
        image.view == VK_NULL_HANDLE || sampler.sampler == VK_NULL_HANDLE ||
        vkAllocateDescriptorSets(device, &info, &out) != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        error = "Unable to allocate Vulkan frame descriptor set.";
        return false;
    }
    ++frame_sets_used;
    write_texture(device, out, image, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return true;
}

void VulkanContext::free_descriptor_set(VulkanDescriptorPool& pool, VkDescriptorSet& set) {
    if (device != VK_NULL_HANDLE && pool.pool != VK_NULL_HANDLE && set != VK_NULL_HANDLE) {
        vkFreeDescriptorSets(device, pool.pool, 1, &set);
        if (pool.live_sets > 0) --pool.live_sets;
    }
    set = VK_NULL_HANDLE;
}

} // namespace ov::detail
