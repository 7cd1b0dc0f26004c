// VulkanContext: the copy of each presented picture that reads of the screen
// return between frames. Once presented, a swapchain image belongs to the
// presentation engine until it is acquired again, so every frame copies its
// picture into a host-visible buffer just before it is submitted.

#include "backends/vulkan/vulkan_barriers.h"
#include "backends/vulkan/vulkan_context.h"

#include <cstring>
#include <limits>

namespace ov::detail {
namespace {

constexpr std::uint64_t rgba_bytes = 4;

} // namespace

void VulkanContext::keep_presented_frame() {
    presented_frame_valid = false;
    if (!recording || image_index >= swapchain_images.size()) return;
    const std::uint64_t size = std::uint64_t{extent.width} * extent.height * rgba_bytes;
    if (presented_frame.size != size) {
        // The previous frame's fence was waited on at this frame's start, so
        // nothing still writes into the old buffer.
        destroy_buffer(presented_frame);
        std::string ignored; // without the buffer, reads between frames fail
        if (!create_buffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, presented_frame,
                           ignored)) {
            destroy_buffer(presented_frame);
            return;
        }
    }
    const VkImage image = swapchain_images[image_index];
    VkImageLayout& layout = swapchain_layouts[image_index];
    const VkImageLayout present_layout = layout;
    record_layout_transition(command_buffer, image, 1, 1, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {extent.width, extent.height, 1};
    vkCmdCopyImageToBuffer(command_buffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, presented_frame.buffer, 1,
                           &region);
    record_layout_transition(command_buffer, image, 1, 1, layout, present_layout);
    presented_frame_extent = extent;
    presented_frame_valid = true;
}

bool VulkanContext::read_presented_frame(int width, int height, std::uint8_t* out, std::string& error) {
    if (!presented_frame_valid || out == nullptr || width <= 0 || height <= 0 ||
        static_cast<std::uint32_t>(width) > presented_frame_extent.width ||
        static_cast<std::uint32_t>(height) > presented_frame_extent.height) {
        error = "No Vulkan frame has been shown to read back.";
        return false;
    }
    if (vkWaitForFences(device, 1, &frame_fence, VK_TRUE, std::numeric_limits<std::uint64_t>::max()) != VK_SUCCESS) {
        error = "Unable to synchronize Vulkan frame fence.";
        return false;
    }
    void* mapped = nullptr;
    if (vkMapMemory(device, presented_frame.memory, 0, presented_frame.size, 0, &mapped) != VK_SUCCESS) {
        error = "Unable to map Vulkan staging buffer for download.";
        return false;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(width) * rgba_bytes;
    const std::size_t stride = static_cast<std::size_t>(presented_frame_extent.width) * rgba_bytes;
    for (int row = 0; row < height; ++row) {
        std::memcpy(out + static_cast<std::size_t>(row) * row_bytes,
                    static_cast<const std::uint8_t*>(mapped) + static_cast<std::size_t>(row) * stride, row_bytes);
    }
    vkUnmapMemory(device, presented_frame.memory);
    if (is_bgra_format(colour_format)) {
        swap_red_blue(out, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    }
    return true;
}

void VulkanContext::release_presented_frame() {
    destroy_buffer(presented_frame);
    presented_frame_valid = false;
}

} // namespace ov::detail
