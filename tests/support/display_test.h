#pragma once
// The fixture of tests that need a real window through the display module
// (Xvfb, Mesa): a Width x Height display opened on the given back end before
// each test and closed after it.

#include "core/display.h"
#include "core/error.h"

#include <gtest/gtest.h>

namespace ov_test {

template <ov::GraphicsBackend Backend, int Width, int Height>
class DisplayTest : public ::testing::Test {
protected:
    static constexpr int window_w = Width;
    static constexpr int window_h = Height;

    void SetUp() override {
        ASSERT_TRUE(ov::set_graphics_backend(Backend));
        ASSERT_TRUE(ov::set_gfx_mode(1, window_w, window_h, 0, 0)) << ov::last_error();
    }
    void TearDown() override { ov::display_shutdown(); }
};

} // namespace ov_test
