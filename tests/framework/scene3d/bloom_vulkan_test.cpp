// The bloom effect on real Vulkan pixels (lavapipe) under Xvfb
// (bloom_display_test.h), drawn by the back end's built-in bloom programs.

#include "bloom_display_test.h"
#include "vulkan_display_test.h"

namespace bloom_test {

using Display = ov_test::VulkanDisplayTest<bloom_window_w, bloom_window_h>;
INSTANTIATE_TYPED_TEST_SUITE_P(Vulkan, BloomOnDisplay, Display);

} // namespace bloom_test
