#pragma once
// The fixture of tests that need a real OpenGL window (Xvfb, Mesa): a
// Width x Height display opened on the OpenGL back end before each test and
// closed after it.

#include "core/display.h"
#include "core/error.h"

#include <gtest/gtest.h>

namespace ov_test {

inline constexpr int default_gl_window_w = 64;
inline constexpr int default_gl_window_h = 48;

template <int Width = default_gl_window_w, int Height = default_gl_window_h>
class GlDisplayTest : public ::testing::Test {
protected:
    static constexpr int window_w = Width;
    static constexpr int window_h = Height;

    void SetUp() override {
        ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
        ASSERT_TRUE(ov::set_gfx_mode(1, window_w, window_h, 0, 0)) << ov::last_error();
    }
    void TearDown() override { ov::display_shutdown(); }
};

} // namespace ov_test
