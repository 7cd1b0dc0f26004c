// The bloom effect on real OpenGL pixels under Xvfb (bloom_display_test.h).

#include "bloom_display_test.h"
#include "gl_display_test.h"

namespace bloom_test {

using Display = ov_test::GlDisplayTest<bloom_window_w, bloom_window_h>;
INSTANTIATE_TYPED_TEST_SUITE_P(Gl, BloomOnDisplay, Display);

} // namespace bloom_test
