#pragma once
// The minimal Vulkan program's own instance, device and queue (graphics and
// presentation to its own window's surface), with buffers and images bound
// to memory of the kind asked for. Every failure prints the call and its
// result.

#include <vulkan/vulkan.h>

#include <cstdint>

struct SDL_Window;

namespace instanced_cubes {

// Prints "raw Vulkan: <call> failed (<result>)" and answers false unless the
// call succeeded.
bool vk_ok(VkResult result, const char* call);

struct RawBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr; // host-visible memory stays mapped
};

struct RawImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

class RawVulkanDevice {
public:
    RawVulkanDevice() = default;
    RawVulkanDevice(const RawVulkanDevice&) = delete;
    RawVulkanDevice& operator=(const RawVulkanDevice&) = delete;
    ~RawVulkanDevice();

    // A surface of `window` (made with SDL_WINDOW_VULKAN) and the first
    // physical device with a queue that draws and presents to it; with no
    // window, the first device with a graphics queue and no surface (compute
    // work needs none).
    bool create(SDL_Window* window);

    // A host-visible, coherent buffer, mapped for its life.
    bool create_host_buffer(VkDeviceSize size, VkBufferUsageFlags usage, RawBuffer& out);
    // A device-local 2D image with a view of its whole aspect.
    bool create_image(VkFormat format, VkImageUsageFlags usage, VkSampleCountFlagBits samples,
                      VkImageAspectFlags aspect, std::uint32_t width, std::uint32_t height, RawImage& out);
    void destroy(RawBuffer& buffer);
    void destroy(RawImage& image);

    VkPhysicalDevice physical() const { return physical_; }
    VkSurfaceKHR surface() const { return surface_; }
    VkDevice device() const { return device_; }
    VkQueue queue() const { return queue_; }
    std::uint32_t queue_family() const { return queue_family_; }

private:
    bool allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags properties, VkDeviceMemory& out);

    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
};

} // namespace instanced_cubes
