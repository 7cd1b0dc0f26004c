/*
 * Ranks what a driver reports and returns one pick for each question: device, sample count,
 * present mode, formats, image count, memory type and mesh pipeline variant. The functions work on
 * their arguments alone, so they can be called in any order. Only choose_device builds on another
 * one, scoring each candidate with device_type_score.
 */
#include "backends/vulkan/vulkan_choices.h"

#include <algorithm>

namespace ov::detail {

int device_type_score(VkPhysicalDeviceType type, std::string_view wanted_type) {
    if (wanted_type == "discrete") return type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 3 : -1;
    if (wanted_type == "integrated") return type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 3 : -1;
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 1;
    default:
        return 0;
    }
}

int choose_device(std::span<const DeviceCandidate> devices, std::string_view wanted_type) {
    int best = -1;
    int best_score = -1;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].graphics_present_family) continue;
        const int score = device_type_score(devices[i].type, wanted_type);
        // Starting from -1 with a strict comparison does two jobs: a device scored -1 can never
        // win, and of two equal scores the first stays. With "discrete" wanted and only an
        // integrated device present, the result is -1.
        if (score > best_score) {
            best_score = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int clamp_samples_to_mask(int requested, VkSampleCountFlags supported) {
    if (requested <= 1) return 1;
    for (const int count : {16, 8, 4, 2}) {
        // Each VkSampleCountFlagBits value equals its sample count, so the count itself tests the
        // mask. A request of 6 with a mask of 15 (1, 2, 4 and 8) skips 16 and 8 as too many and
        // gives 4.
        if (count <= requested && (supported & static_cast<VkSampleCountFlags>(count)) != 0) return count;
    }
    return 1;
}

VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> offered, bool vsync) {
    if (vsync) return VK_PRESENT_MODE_FIFO_KHR;
    for (const VkPresentModeKHR preferred : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}) {
        if (std::find(offered.begin(), offered.end(), preferred) != offered.end()) return preferred;
    }
    // FIFO needs no search, since Vulkan requires every presentable surface to support it.
    return VK_PRESENT_MODE_FIFO_KHR;
}

VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> offered) {
    for (const VkSurfaceFormatKHR& format : offered) {
        if (format.format == VK_FORMAT_B8G8R8A8_UNORM && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            return format;
        }
    }
    return offered.front();
}

VkFormat choose_texture_format(bool cpu_device, VkFormat screen_format, VkFormatFeatureFlags rgba_features,
                               VkFormatFeatureFlags screen_features) {
    constexpr VkFormatFeatureFlags texture_features =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
        VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT |
        VK_FORMAT_FEATURE_BLIT_DST_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
    // Only features RGBA has are demanded of the screen format, so a feature missing from both
    // does not rule BGRA out.
    const VkFormatFeatureFlags used = rgba_features & texture_features;
    const bool screen_does_all = (screen_features & used) == used;
    return cpu_device && screen_format == VK_FORMAT_B8G8R8A8_UNORM && screen_does_all ? VK_FORMAT_B8G8R8A8_UNORM
                                                                                      : VK_FORMAT_R8G8B8A8_UNORM;
}

std::uint32_t swapchain_image_count(const VkSurfaceCapabilitiesKHR& capabilities) {
    std::uint32_t count = capabilities.minImageCount + 1;
    // A minimum of 2 with no limit gives 3; a minimum and maximum of 3 stay at 3.
    if (capabilities.maxImageCount != 0) count = std::min(count, capabilities.maxImageCount);
    return count;
}

std::uint32_t find_memory_type_index(const VkPhysicalDeviceMemoryProperties& memory, std::uint32_t type_bits,
                                     VkMemoryPropertyFlags wanted) {
    // The bound of 32 keeps the shift below within the width of type_bits.
    for (std::uint32_t i = 0; i < memory.memoryTypeCount && i < 32; ++i) {
        if ((type_bits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    return no_memory_type;
}

std::uint32_t mesh_variant_index(std::int32_t cull, std::int32_t blend) {
    const std::uint32_t cull_index = cull == 1 ? 1u : (cull == 2 ? 2u : 0u);
    // The cast turns a blend of -1 into 4294967295, which the cap makes 2. Cull 2 with blend 1
    // gives 2 + 3 = 5, and the highest index is 8.
    return cull_index + 3u * std::min(static_cast<std::uint32_t>(blend), 2u);
}

VkCullModeFlags mesh_variant_cull(std::uint32_t index) {
    // The remainder undoes the cull part of mesh_variant_index: index 5 leaves 2, so nothing is
    // culled.
    switch (index % 3) {
    case 1:
        return VK_CULL_MODE_FRONT_BIT;
    case 2:
        return VK_CULL_MODE_NONE;
    default:
        return VK_CULL_MODE_BACK_BIT;
    }
}

} // namespace ov::detail
