#pragma once
// The fixture of tests that need a real OpenGL window (Xvfb, Mesa): a
// Width x Height display opened on the OpenGL back end before each test and
// closed after it.

#include "display_test.h"

namespace ov_test {

inline constexpr int default_gl_window_w = 64;
inline constexpr int default_gl_window_h = 48;

template <int Width = default_gl_window_w, int Height = default_gl_window_h>
class GlDisplayTest : public DisplayTest<ov::GraphicsBackend::OpenGL, Width, Height> {};

} // namespace ov_test
