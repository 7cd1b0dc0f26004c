#pragma once
// The minimal hand-written Vulkan program, on its own instance and device
// with its own window of the target's size: one 4x multisampled colour and
// depth render pass resolved into an image, one instanced draw with the raw
// OpenGL program's plain lit shader, the instances copied each frame into a
// mapped host buffer as the framework does, the command buffer recorded anew
// each frame as the framework does, then the window's image cleared and
// presented as the framework's frame is (raw_vulkan_swapchain.h), and a wait
// on the frame's fence.

#include "cube_drawer.h"
#include "raw_vulkan_device.h"
#include "raw_vulkan_swapchain.h"

#include <SDL.h>

#include <memory>

namespace instanced_cubes {

class RawVulkanCubes final : public CubeDrawer {
public:
    RawVulkanCubes() = default;
    RawVulkanCubes(const RawVulkanCubes&) = delete;
    RawVulkanCubes& operator=(const RawVulkanCubes&) = delete;
    ~RawVulkanCubes() override;

    // False with the reason on stderr. `vsync` as the framework's window has it.
    bool create(const CubeGeometry& cube, bool vsync);
    bool draw_frame(const CubeSet& set) override;

private:
    bool create_targets();
    bool create_pipeline();
    bool upload_instances(const CubeSet& set);
    void record(VkCommandBuffer commands, std::uint32_t instance_count);

    std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)> window_{nullptr, SDL_DestroyWindow};
    RawVulkanDevice gpu_;
    RawSwapchain swapchain_;
    RawImage colour_, depth_, resolve_;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    RawBuffer vertices_, indices_, instances_;
    VkDeviceSize instance_capacity_ = 0; // in instances
    std::uint32_t index_count_ = 0;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkFence done_ = VK_NULL_HANDLE;
};

} // namespace instanced_cubes
