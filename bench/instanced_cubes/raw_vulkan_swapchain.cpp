/*
 * Puts a cleared image in the window each frame through a swapchain, with one view and one
 * framebuffer per swapchain image. A frame calls acquire(), then record_clear() into the caller's
 * command buffer, then present(), and the three share image_index_. The caller submits the
 * commands between the last two: that submission waits on image_ready_ and signals rendered_.
 * There is one semaphore of each kind, so frames follow one another rather than overlap.
 */
#include "raw_vulkan_swapchain.h"

#include "backends/vulkan/vulkan_choices.h"

#include <cstdio>
#include <limits>

namespace instanced_cubes {

// A null gpu_ means create() was not called and there is nothing to release. Otherwise the device
// is idled first, since submitted work may still use the semaphores and framebuffers. The images
// themselves belong to the swapchain and go with it, after the views and framebuffers that refer
// to them.
RawSwapchain::~RawSwapchain() {
    if (gpu_ == nullptr) return;
    const VkDevice device = gpu_->device();
    vkDeviceWaitIdle(device);
    for (const VkSemaphore semaphore : {image_ready_, rendered_}) {
        if (semaphore != VK_NULL_HANDLE) vkDestroySemaphore(device, semaphore, nullptr);
    }
    for (const VkFramebuffer framebuffer : framebuffers_) vkDestroyFramebuffer(device, framebuffer, nullptr);
    for (const VkImageView view : views_) vkDestroyImageView(device, view, nullptr);
    if (pass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device, pass_, nullptr);
    if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(device, swapchain_, nullptr);
}

bool RawSwapchain::create(const RawVulkanDevice& gpu, bool vsync) {
    // Set before anything can fail, because create_pass() needs it and the destructor uses it to
    // clean up after a partial create().
    gpu_ = &gpu;
    const VkDevice device = gpu.device();
    VkSurfaceCapabilitiesKHR capabilities{};
    if (!vk_ok(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu.physical(), gpu.surface(), &capabilities),
               "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) {
        return false;
    }
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu.physical(), gpu.surface(), &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu.physical(), gpu.surface(), &count, formats.data());
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu.physical(), gpu.surface(), &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu.physical(), gpu.surface(), &count, modes.data());
    // The format choice below therefore gets at least one entry to choose from.
    if (formats.empty()) {
        std::fprintf(stderr, "raw Vulkan: the window's surface offers no format\n");
        return false;
    }
    const VkSurfaceFormatKHR format = ov::detail::choose_surface_format(formats);
    // Kept in a member because the swapchain images, the framebuffers and the cleared area must
    // agree in size.
    extent_ = capabilities.currentExtent;

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = gpu.surface();
    info.minImageCount = ov::detail::swapchain_image_count(capabilities);
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent_;
    info.imageArrayLayers = 1;
    // Colour attachment use is enough, as the clear is the render pass's load operation and not a
    // transfer command.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = capabilities.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = ov::detail::choose_present_mode(modes, vsync);
    info.clipped = VK_TRUE;
    // The render pass is made here, ahead of the loop, because every framebuffer is created
    // against it.
    if (!vk_ok(vkCreateSwapchainKHR(device, &info, nullptr, &swapchain_), "vkCreateSwapchainKHR") ||
        !create_pass(format.format)) {
        return false;
    }
    // Asks for the real number of images, since the driver may make more than minImageCount: a
    // request for 3 can give 4.
    vkGetSwapchainImagesKHR(device, swapchain_, &count, nullptr);
    std::vector<VkImage> images(count);
    vkGetSwapchainImagesKHR(device, swapchain_, &count, images.data());
    for (const VkImage image : images) {
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format.format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // The empty slot is added first so that the handle is written straight into the vector and
        // the destructor finds it. If creation fails, the null left behind is ignored by the
        // destroy call. Views and framebuffers are added in image order, which lets image_index_
        // select the right one.
        views_.push_back(VK_NULL_HANDLE);
        if (!vk_ok(vkCreateImageView(device, &view, nullptr, &views_.back()), "vkCreateImageView")) return false;
        VkFramebufferCreateInfo framebuffer{};
        framebuffer.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        framebuffer.renderPass = pass_;
        framebuffer.attachmentCount = 1;
        framebuffer.pAttachments = &views_.back();
        framebuffer.width = extent_.width;
        framebuffer.height = extent_.height;
        framebuffer.layers = 1;
        framebuffers_.push_back(VK_NULL_HANDLE);
        if (!vk_ok(vkCreateFramebuffer(device, &framebuffer, nullptr, &framebuffers_.back()), "vkCreateFramebuffer")) {
            return false;
        }
    }
    VkSemaphoreCreateInfo semaphore{};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    return vk_ok(vkCreateSemaphore(device, &semaphore, nullptr, &image_ready_), "vkCreateSemaphore") &&
           vk_ok(vkCreateSemaphore(device, &semaphore, nullptr, &rendered_), "vkCreateSemaphore");
}

bool RawSwapchain::create_pass(VkFormat format) {
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The old contents are not wanted, so undefined is valid both for an image's first use and for
    // every later one.
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The pass itself moves the image to the layout that presenting requires, so no separate
    // barrier is recorded.
    attachment.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    // The clear waits for the image, which the submission's wait on
    // image_ready() releases at this stage.
    VkSubpassDependency acquired{};
    // Without this dependency the implicit one starts at the top of the pipe, and the layout
    // change could run before the image is released. The submission has to wait at the colour
    // output stage for the two to join up. No source access is set because there are no earlier
    // writes to make available.
    acquired.srcSubpass = VK_SUBPASS_EXTERNAL;
    acquired.dstSubpass = 0;
    acquired.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    acquired.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    acquired.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pass.attachmentCount = 1;
    pass.pAttachments = &attachment;
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = 1;
    pass.pDependencies = &acquired;
    return vk_ok(vkCreateRenderPass(gpu_->device(), &pass, nullptr, &pass_), "vkCreateRenderPass");
}

// Blocks without a time limit until an image is available. The semaphore must have no signal
// pending, so the previous frame's submission has to have waited on it first.
bool RawSwapchain::acquire() {
    return vk_ok(vkAcquireNextImageKHR(gpu_->device(), swapchain_, std::numeric_limits<std::uint64_t>::max(),
                                       image_ready_, VK_NULL_HANDLE, &image_index_),
                 "vkAcquireNextImageKHR");
}

// The pass holds no draws: beginning it clears the whole image to opaque black, and ending it
// stores the result and changes the layout. It needs a successful acquire() beforehand and must be
// recorded outside any other render pass.
void RawSwapchain::record_clear(VkCommandBuffer commands) const {
    VkClearValue clear{};
    clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass_;
    begin.framebuffer = framebuffers_[image_index_];
    begin.renderArea = {{0, 0}, extent_};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdEndRenderPass(commands);
}

// Queues the image for display and returns without waiting for it to appear. The frame's commands
// must already be submitted with rendered_ as a signal, or the wait has nothing to release it.
bool RawSwapchain::present() const {
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &rendered_;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain_;
    info.pImageIndices = &image_index_;
    return vk_ok(vkQueuePresentKHR(gpu_->queue(), &info), "vkQueuePresentKHR");
}

} // namespace instanced_cubes
