#pragma once
// The minimal Vulkan program's window picture, made as the framework makes
// its own (the same surface format, image count and present mode for the
// same vertical-sync setting): a swapchain, and a render pass that clears
// the acquired image and leaves it to be presented, as the framework's frame
// does when nothing is drawn into the window.

#include "raw_vulkan_device.h"

#include <vector>

namespace instanced_cubes {

class RawSwapchain {
public:
    RawSwapchain() = default;
    RawSwapchain(const RawSwapchain&) = delete;
    RawSwapchain& operator=(const RawSwapchain&) = delete;
    ~RawSwapchain();

    // False with the reason on stderr. `gpu` outlives this.
    bool create(const RawVulkanDevice& gpu, bool vsync);
    // Takes the next image; image_ready() is signalled when it may be drawn.
    bool acquire();
    // Records the clearing pass over the acquired image.
    void record_clear(VkCommandBuffer commands) const;
    // Presents the acquired image once rendered() is signalled.
    bool present() const;

    VkSemaphore image_ready() const { return image_ready_; }
    VkSemaphore rendered() const { return rendered_; }

private:
    bool create_pass(VkFormat format);

    const RawVulkanDevice* gpu_ = nullptr;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{};
    std::vector<VkImageView> views_;
    std::vector<VkFramebuffer> framebuffers_;
    VkRenderPass pass_ = VK_NULL_HANDLE;
    VkSemaphore image_ready_ = VK_NULL_HANDLE;
    VkSemaphore rendered_ = VK_NULL_HANDLE;
    std::uint32_t image_index_ = 0;
};

} // namespace instanced_cubes
