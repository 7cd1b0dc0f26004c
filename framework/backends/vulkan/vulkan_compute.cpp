// VulkanContext: compute pipelines, dispatches with their storage images and
// barriers, storage-image usage and writes into buffers at an offset.

#include "backends/vulkan/vulkan_barriers.h"
#include "backends/vulkan/vulkan_context.h"

#include <cstring>
#include <vector>

namespace ov::detail {
namespace {

// Everything a later command may do with what a shader wrote: read or write
// it in any shader stage, or read it on the host after the fence.
void record_shader_write_barrier(VkCommandBuffer buffer, VkPipelineStageFlags source) {
    // A global memory barrier names no buffer or image, so it covers whatever the shader wrote
    // without the caller listing it. It changes no layouts; images need their own barriers for
    // that.
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
    const VkPipelineStageFlags destination = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                             VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    vkCmdPipelineBarrier(buffer, source, destination, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

} // namespace

// Returns a flag to add to an image's usage, or 0 when the format cannot be a storage image with
// optimal tiling or no device has been chosen yet. Asking for the usage without the feature would
// make image creation invalid.
VkImageUsageFlags VulkanContext::storage_image_usage(VkFormat format) const {
    if (gpu.physical_device == VK_NULL_HANDLE) return 0;
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(gpu.physical_device, format, &properties);
    return (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0 ? VK_IMAGE_USAGE_STORAGE_BIT
                                                                                         : 0;
}

// Copies through a temporary mapping, so the buffer's memory must be host-visible and not mapped
// at the time. Nothing is flushed afterwards, which means the memory must also be host-coherent
// for the device to see the bytes.
bool VulkanContext::write_buffer(const VulkanBuffer& buffer, std::uint64_t offset, const void* data, std::uint64_t size,
                                 std::string& error) {
    // The offset is tested first so that the subtraction cannot wrap below zero. In a buffer of
    // 256 bytes, offset 200 with size 100 fails because only 56 bytes remain.
    if (data == nullptr || buffer.memory == VK_NULL_HANDLE || offset > buffer.size || size > buffer.size - offset) {
        error = "Invalid Vulkan buffer upload.";
        return false;
    }
    // Vulkan does not allow mapping zero bytes, so an empty write succeeds here without touching
    // the memory. It still has to pass the checks above.
    if (size == 0) return true;
    void* mapped = nullptr;
    if (vkMapMemory(gpu.device, buffer.memory, offset, size, 0, &mapped) != VK_SUCCESS) {
        error = "Unable to map Vulkan buffer memory.";
        return false;
    }
    std::memcpy(mapped, data, static_cast<std::size_t>(size));
    vkUnmapMemory(gpu.device, buffer.memory);
    return true;
}

bool VulkanContext::create_compute_pipeline(const VulkanShaderModule& module, VkDescriptorSetLayout layout,
                                            std::uint32_t push_bytes, VulkanComputePipeline& out, std::string& error) {
    // Any handles already in the record are dropped, not destroyed, so the caller must destroy an
    // earlier pipeline before reusing it.
    out = {};
    if (gpu.device == VK_NULL_HANDLE || module.module == VK_NULL_HANDLE) {
        error = "Invalid Vulkan compute shader module.";
        return false;
    }
    const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    // A null layout means the program binds no descriptors. The pointer set below is then ignored,
    // because the count is 0; the push constant range works the same way.
    layout_info.setLayoutCount = layout != VK_NULL_HANDLE ? 1 : 0;
    layout_info.pSetLayouts = &layout;
    layout_info.pushConstantRangeCount = push_bytes != 0 ? 1 : 0;
    layout_info.pPushConstantRanges = &range;
    if (vkCreatePipelineLayout(gpu.device, &layout_info, nullptr, &out.layout) != VK_SUCCESS) {
        out = {};
        error = "Unable to create Vulkan compute pipeline layout.";
        return false;
    }
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module.module;
    info.stage.pName = "main";
    info.layout = out.layout;
    if (vkCreateComputePipelines(gpu.device, VK_NULL_HANDLE, 1, &info, nullptr, &out.pipeline) != VK_SUCCESS) {
        out.pipeline = VK_NULL_HANDLE;
        // Only the pipeline layout exists at this point. The destroy function skips the null
        // pipeline, frees the layout and leaves the record empty.
        destroy_compute_pipeline(out);
        error = "Unable to create Vulkan compute pipeline.";
        return false;
    }
    return true;
}

// Resets the handles even without a device, so a second call does nothing. The GPU must have
// finished with the pipeline first, as nothing here waits for it.
void VulkanContext::destroy_compute_pipeline(VulkanComputePipeline& pipeline) {
    if (gpu.device != VK_NULL_HANDLE) {
        if (pipeline.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(gpu.device, pipeline.pipeline, nullptr);
        if (pipeline.layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(gpu.device, pipeline.layout, nullptr);
    }
    pipeline = {};
}

// Moves the storage images to GENERAL, dispatches, makes the shader's writes visible and moves the
// images back, all between suspend_pass and resume_pass. The checks come before the first recorded
// command, so a refused dispatch leaves the pass and the image layouts as they were.
bool VulkanContext::record_compute_dispatch(const VulkanComputePipeline& pipeline, VkDescriptorSet set,
                                            const void* push, std::uint32_t push_bytes, std::uint32_t x,
                                            std::uint32_t y, std::uint32_t z,
                                            std::span<VulkanImage* const> storage_images, std::string& error) {
    if (!frame_state.frame_active || !frame_state.recording || pipeline.pipeline == VK_NULL_HANDLE ||
        set == VK_NULL_HANDLE || x == 0 || y == 0 || z == 0 || (push_bytes != 0 && push == nullptr)) {
        error = "Invalid Vulkan compute dispatch state.";
        return false;
    }
    for (const VulkanImage* image : storage_images) {
        if (image == nullptr || image->image == VK_NULL_HANDLE) {
            error = "Invalid Vulkan compute dispatch state.";
            return false;
        }
        if (is_drawing_into(*image)) {
            error = "Vulkan cannot write the render target being drawn.";
            return false;
        }
    }
    // Vulkan forbids a dispatch inside a render pass, and the image barriers below cannot be
    // recorded in one either.
    suspend_pass();
    std::vector<VkImageLayout> before;
    before.reserve(storage_images.size());
    for (VulkanImage* image : storage_images) {
        // The layout is saved before the transition. An image listed twice therefore saves its
        // real layout in the first entry and GENERAL in the second.
        before.push_back(image->layout);
        if (image->layout != VK_IMAGE_LAYOUT_GENERAL)
            record_image_barrier(frame_state.command_buffer, *image, VK_IMAGE_LAYOUT_GENERAL);
    }
    vkCmdBindPipeline(frame_state.command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
    vkCmdBindDescriptorSets(frame_state.command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.layout, 0, 1, &set, 0,
                            nullptr);
    if (push_bytes != 0) {
        vkCmdPushConstants(frame_state.command_buffer, pipeline.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes,
                           push);
    }
    vkCmdDispatch(frame_state.command_buffer, x, y, z);
    record_shader_write_barrier(frame_state.command_buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    for (std::size_t i = 0; i < storage_images.size(); ++i) {
        VulkanImage& image = *storage_images[i];
        // An image bound twice was already moved back by its first entry.
        if (image.layout != VK_IMAGE_LAYOUT_GENERAL) continue;
        // UNDEFINED cannot be the target of a transition, and GENERAL is not kept after a
        // dispatch, so both end in the sampled layout. An image that came in as
        // COLOR_ATTACHMENT_OPTIMAL returns to exactly that.
        const VkImageLayout back = before[i] == VK_IMAGE_LAYOUT_UNDEFINED || before[i] == VK_IMAGE_LAYOUT_GENERAL
                                       ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                       : before[i];
        record_image_barrier(frame_state.command_buffer, image, back);
    }
    resume_pass();
    return true;
}

// Makes earlier shader writes visible to later commands without a dispatch of its own. Outside a
// recording frame it does nothing, and it steps out of the open pass because the pass declares no
// self-dependency that would allow this barrier inside it.
void VulkanContext::record_storage_barrier() {
    if (!frame_state.frame_active || !frame_state.recording) return;
    suspend_pass();
    // The writer may have been any of these stages, so all three are waited for, unlike after a
    // dispatch, where compute alone can have written.
    record_shader_write_barrier(frame_state.command_buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                                                VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                                                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    resume_pass();
}

} // namespace ov::detail
