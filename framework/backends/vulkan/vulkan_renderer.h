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

// What the tests read inside a Vulkan renderer: why its last operation
// without an error argument failed, the current program, and a built-in
// program's parameter block. Empty or 0 for any other renderer.
struct VulkanRendererProbe {
    static const std::string& last_error(const Renderer& renderer);
    static std::uint32_t current_program(const Renderer& renderer);
    static std::vector<std::byte> effect_parameters(const Renderer& renderer, std::uint32_t id);
};

} // namespace ov::detail
