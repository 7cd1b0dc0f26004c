#pragma once
// The Vulkan back end's choices among what a driver offers, as pure functions
// of the driver's answers, so every rule can be checked on a machine with one
// device. Keep no state; any thread.

#include "backends/vulkan/vulkan_pipeline_description.h"
#include "core/renderer.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ov::detail {

// What device choice needs to know of one physical device.
struct DeviceCandidate {
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    // The first queue family with graphics that can present; none skips it.
    std::optional<std::uint32_t> graphics_present_family;
};

// The score of a device type: integrated 3, discrete 2, virtual 1, anything
// else 0. `wanted_type` ("discrete" or "integrated", exactly) makes that type
// 3 and every other -1; any other text changes nothing.
int device_type_score(VkPhysicalDeviceType type, std::string_view wanted_type);

// Index of the chosen device: the best score above -1, the earliest on a tie,
// skipping devices without a graphics-and-present family; -1 when none.
int choose_device(std::span<const DeviceCandidate> devices, std::string_view wanted_type);

// The largest of 16, 8, 4, 2 samples in `supported` (a mask of
// VkSampleCountFlagBits) and not above `requested`; 1 when none or the
// request is at most 1.
int clamp_samples_to_mask(int requested, VkSampleCountFlags supported);

// FIFO with vertical sync; otherwise MAILBOX, then IMMEDIATE, then FIFO.
VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> offered, bool vsync);

// B8G8R8A8_UNORM in sRGB non-linear colour space when offered, else the first
// entry. `offered` must not be empty.
VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> offered);

// The format of RGBA8 textures: on a CPU device, B8G8R8A8_UNORM when the
// screen has that format and its optimal-tiling features (`screen_features`)
// hold every feature a texture uses that R8G8B8A8_UNORM has
// (`rgba_features`); else R8G8B8A8_UNORM. A CPU rasteriser copies and blends
// texels of the screen's own byte order on its fast span path; texels are
// swapped on upload and read-back, so callers see RGBA either way. Other
// devices keep RGBA, which compute programs' rgba8 images name exactly.
VkFormat choose_texture_format(bool cpu_device, VkFormat screen_format, VkFormatFeatureFlags rgba_features,
                               VkFormatFeatureFlags screen_features);

// One more than the minimum, capped at the maximum unless that is 0 (no limit).
std::uint32_t swapchain_image_count(const VkSurfaceCapabilitiesKHR& capabilities);

// The first memory type allowed by `type_bits` whose flags hold every flag of
// `wanted`; 0xFFFFFFFF when none does.
std::uint32_t find_memory_type_index(const VkPhysicalDeviceMemoryProperties& memory, std::uint32_t type_bits,
                                     VkMemoryPropertyFlags wanted);

inline constexpr std::uint32_t no_memory_type = 0xFFFFFFFFu;

// The variant of a 3D pipeline set a draw uses: cull + 3 x blend, with blend
// read as unsigned and capped at 2 (additive) and cull mapped as the OpenGL
// back end maps it (1 front, 2 none, anything else back faces), so a value
// out of range draws alike on both and never indexes past the set.
std::uint32_t mesh_variant_index(std::int32_t cull, std::int32_t blend);

// The cull flags of variant `index`.
VkCullModeFlags mesh_variant_cull(std::uint32_t index);

} // namespace ov::detail
