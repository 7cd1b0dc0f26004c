#pragma once
// DXGI formats as Vulkan formats: the texel formats of resources and views,
// and the vertex attribute formats of input layouts. VK_FORMAT_UNDEFINED for
// a format the layer does not carry out on the Vulkan device.

#include "d3d12_platform.h"

#include <vulkan/vulkan.h>

namespace ov::detail::d3d12_platform {

VkFormat vulkan_format(DXGI_FORMAT format);
// A typeless format as the typed one its views most often take, so that an
// image can be made for it; other formats as they are.
DXGI_FORMAT typed_format(DXGI_FORMAT format);

} // namespace ov::detail::d3d12_platform
