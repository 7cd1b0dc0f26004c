#pragma once
// The Vulkan 1.3 implementation of the abstract renderer.

#include "core/renderer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ov::detail {

// The Vulkan renderer, constructed without device work (its initialise makes
// the instance, device and swapchain); null while this build has no Vulkan
// back end. Main thread.
std::unique_ptr<Renderer> create_vulkan_renderer();

// Read-only views of a Vulkan renderer for tests: why its last operation
// without an error argument failed, the current program, and a built-in
// program's parameter block. Empty or 0 for any other renderer.
const std::string& vulkan_renderer_error(const Renderer& renderer);
std::uint32_t vulkan_current_program(const Renderer& renderer);
std::vector<std::byte> vulkan_effect_parameters(const Renderer& renderer, std::uint32_t id);

} // namespace ov::detail
