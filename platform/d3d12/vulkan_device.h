#pragma once
// The Vulkan device the layer carries draws out on: an instance, the first
// device with a graphics queue, Vulkan 1.3 (dynamic rendering, the extended
// dynamic state) and VK_EXT_external_memory_host, by which the resources'
// CPU memory is imported rather than copied. Made when the first draw runs;
// where none is to be had, draws are checked and not carried out.
//
// Thread-safe: the queue is taken under `submit`'s lock, the caches under
// their own.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ov::detail::d3d12_platform {

// Resource memory is imported in blocks aligned to this many bytes
// (host_memory.h); a device that needs coarser alignment is not used.
constexpr VkDeviceSize host_import_alignment_bytes = 4096;

class VulkanDevice {
public:
    // Null, with the reason in `why`, when no usable device is there.
    static std::unique_ptr<VulkanDevice> create(std::string& why);
    ~VulkanDevice();
    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;

    VkDevice handle() const { return device; }
    std::uint32_t queue_family() const { return family; }
    const VkPhysicalDeviceLimits& limits() const { return properties.limits; }
    bool anisotropy() const { return sampler_anisotropy; }
    // A memory type among `type_bits` with every flag of `wanted`; UINT32_MAX when none.
    std::uint32_t memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted) const;
    // The memory types host memory at `pointer` can be imported as.
    std::uint32_t host_pointer_types(void* pointer) const;

    // Submits one command buffer and waits until it has run.
    bool submit_and_wait(VkCommandBuffer commands, VkFence fence);

    PFN_vkGetMemoryHostPointerPropertiesEXT get_host_pointer_properties = nullptr;

private:
    VulkanDevice() = default;

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory{};
    bool sampler_anisotropy = false;
    std::mutex submit_mutex;
};

} // namespace ov::detail::d3d12_platform
