#pragma once
// The fixture of tests that need a real Vulkan window (Xvfb, lavapipe): a
// Width x Height display opened on the Vulkan back end before each test and
// closed after it. Register such tests with ov_add_test VULKAN_VALIDATION.

#include "display_test.h"

namespace ov_test {

inline constexpr int default_vulkan_window_w = 64;
inline constexpr int default_vulkan_window_h = 48;

template <int Width = default_vulkan_window_w, int Height = default_vulkan_window_h>
class VulkanDisplayTest : public DisplayTest<ov::GraphicsBackend::Vulkan, Width, Height> {};

} // namespace ov_test
