// VulkanContext: the screen image frames draw into, its copy into the
// swapchain image acquired at the end of a frame, and reads of the screen.
//
// A presented swapchain image belongs to the presentation engine until it is
// acquired again, so the picture a read between frames returns has to live
// somewhere else anyway; drawing it there in the first place costs the same
// one copy a frame as keeping a copy of a swapchain image did, and lets the
// image be acquired only once the frame's drawing is submitted.

#include "backends/vulkan/vulkan_barriers.h"
#include "backends/shared/screen_read_back.h"
#include "backends/vulkan/vulkan_context.h"
#include "core/error.h"
#include "core/window_read_back.h"

namespace ov::detail {

bool VulkanContext::create_screen(std::string& error) {
    const int width = static_cast<int>(chain.extent.width);
    const int height = static_cast<int>(chain.extent.height);
    std::string ignored;
    if (!create_image(width, height, chain.colour_format,
                      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, chain.screen_image,
                      ignored)) {
        error = "Unable to create the Vulkan screen image.";
        return false;
    }
    if (!create_image(width, height, chain.depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, chain.depth_image,
                      ignored)) {
        error = "Unable to create the Vulkan depth buffer.";
        return false;
    }
    const VkImageView attachments[2] = {chain.screen_image.view, chain.depth_image.view};
    if (!make_framebuffer(fixed_passes.swapchain_pass, attachments, chain.extent.width, chain.extent.height,
                          chain.screen_framebuffer) ||
        !make_framebuffer(fixed_passes.swapchain_colour_pass, std::span(attachments, 1), chain.extent.width,
                          chain.extent.height, chain.screen_colour_framebuffer)) {
        error = "Unable to create Vulkan screen framebuffer.";
        return false;
    }
    return true;
}

void VulkanContext::destroy_screen() {
    destroy_framebuffer(chain.screen_framebuffer);
    destroy_framebuffer(chain.screen_colour_framebuffer);
    destroy_image(chain.depth_image);
    destroy_image(chain.screen_image);
    chain.screen_shown = false;
}

bool VulkanContext::acquire_image(std::string& error) {
    const VkResult acquired =
        frame_state.fail_next_acquire
            ? VK_ERROR_OUT_OF_DATE_KHR
            : vkAcquireNextImageKHR(gpu.device, chain.swapchain, vulkan_no_timeout, frame_state.image_available,
                                    VK_NULL_HANDLE, &frame_state.image_index);
    frame_state.fail_next_acquire = false;
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) chain.swapchain_stale = true;
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
        error = "Unable to acquire a Vulkan swapchain image.";
        return false;
    }
    return true;
}

void VulkanContext::record_present_copy(VkCommandBuffer buffer) {
    const VkImage image = chain.swapchain_images[frame_state.image_index];
    // The whole image is written, so what it held is dropped.
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    record_handed_over_transition(buffer, image, present_wait_stage, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {chain.extent.width, chain.extent.height, 1};
    vkCmdCopyImage(buffer, chain.screen_image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    record_layout_transition(buffer, image, 1, 1, layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
}

bool VulkanContext::present_image(std::string& error) {
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &frame_state.render_finished;
    present.swapchainCount = 1;
    present.pSwapchains = &chain.swapchain;
    present.pImageIndices = &frame_state.image_index;
    const VkResult presented = vkQueuePresentKHR(gpu.queue, &present);
    if (presented == VK_ERROR_OUT_OF_DATE_KHR) chain.swapchain_stale = true;
    if (presented != VK_SUCCESS && presented != VK_SUBOPTIMAL_KHR) {
        error = "Unable to present Vulkan swapchain image.";
        return false;
    }
    return true;
}

bool VulkanContext::download_swapchain_rgba(int width, int height, std::uint8_t* out, std::string& error) {
    if (chain.screen_image.image == VK_NULL_HANDLE || out == nullptr || width <= 0 || height <= 0 ||
        (frame_state.frame_active && !frame_state.recording)) {
        error = "Invalid Vulkan swapchain download state.";
        return false;
    }
    if (!screen_read_fits("Vulkan", width, height, static_cast<int>(chain.extent.width),
                          static_cast<int>(chain.extent.height))) {
        error = last_error();
        return false;
    }
    if (!frame_state.frame_active && !chain.screen_shown) {
        error = "No Vulkan frame has been shown to read back.";
        return false;
    }
    if (frame_state.frame_active && !submit_pending_work(error)) return false;
    if (!download_from(chain.screen_image.image, chain.screen_image.format, 1, chain.screen_image.layout, width, height,
                       out, error)) {
        return false;
    }
    make_opaque(out, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return true;
}

} // namespace ov::detail
