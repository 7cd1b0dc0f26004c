#pragma once
// The Vulkan 1.3 implementation of the abstract renderer.

#include "core/renderer.h"

#include <memory>

namespace ov::detail {

// The Vulkan renderer, constructed without device work (its initialise makes
// the instance, device and swapchain); null while this build has no Vulkan
// back end. Main thread.
std::unique_ptr<Renderer> create_vulkan_renderer();

} // namespace ov::detail
