#pragma once
// A real Vulkan renderer (lavapipe) on a hidden Xvfb window for each test
// (see renderer_test.h), with its device layer at hand. Register the tests
// with ov_add_test VULKAN_VALIDATION so the validation layer watches them.

#include "backends/vulkan/vulkan_context.h"
#include "backends/vulkan/vulkan_renderer.h"
#include "renderer_test.h"

namespace ov::test {

class VulkanRendererTest : public RendererTest {
protected:
    std::unique_ptr<detail::Renderer> make_renderer() override { return detail::create_vulkan_renderer(); }

    detail::VulkanContext& context() { return *renderer->vulkan_context(); }
    // Each section's state inside the device layer.
    auto& gpu() { return detail::VulkanContextProbe::gpu(context()); }
    auto& raster_breaks() { return detail::VulkanContextProbe::raster_breaks(context()); }
    auto& chain() { return detail::VulkanContextProbe::chain(context()); }
    auto& fixed_passes() { return detail::VulkanContextProbe::fixed_passes(context()); }
    auto& frame_state() { return detail::VulkanContextProbe::frame_state(context()); }
    auto& open_pass() { return detail::VulkanContextProbe::open_pass(context()); }
    auto& mesh_recording() { return detail::VulkanContextProbe::mesh_recording(context()); }
    auto& environment_block() { return detail::VulkanContextProbe::environment_block(context()); }
    auto& clip_2d() { return detail::VulkanContextProbe::clip_2d(context()); }

    // Opens a frame with the 2D projection over the window.
    void begin_window_2d() { ASSERT_TRUE(renderer->begin_2d(window_width, window_height)); }

    Image read_screen() { return read_target(0, window_width, window_height); }
};

} // namespace ov::test
