// The display with the real OpenGL back end in a real window (under Xvfb).
#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "core/system.h"
#include "draw2d/bitmap.h"
#include "draw2d/font.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(DisplayWithOpenGL, OpensPresentsAndClosesARealWindow) {
    // A call without arguments succeeds and names no back end, so the next check sees the default.
    ASSERT_TRUE(ov::configure_graphics_backend_from_args(0, nullptr));
    ASSERT_EQ(ov::graphics_backend(), ov::GraphicsBackend::OpenGL) << "OpenGL is the default here";
    ASSERT_TRUE(ov::set_gfx_mode(1, 320, 240, 0, 0)) << ov::last_error();
    EXPECT_NE(ov::get_gl_context(), nullptr);
    EXPECT_NE(SDL_GetWindowFlags(ov::get_window()) & SDL_WINDOW_OPENGL, 0u);
    EXPECT_EQ(ov::screen_width(), 320);
    EXPECT_EQ(ov::screen_height(), 240);
    EXPECT_NE(ov::get_default_monospace_font(), nullptr);

    ov::set_fps(100);
    // Several frames run through clear, present and end in that order, because one frame alone
    // would not show that a frame can follow another.
    for (int i = 0; i < 3; ++i) {
        ov::clear_to_colour(10, 20, 30, 255);
        ov::show_video_bitmap();
        ov::end_frame();
    }
    EXPECT_TRUE(ov::set_fullscreen(true));
    EXPECT_TRUE(ov::set_fullscreen(false));

    // The same window can be opened again after a shutdown.
    ASSERT_TRUE(ov::set_gfx_mode(1, 200, 100, 0, 0)) << ov::last_error();
    // No explicit shutdown comes between the two modes: set_gfx_mode closes the open display
    // itself before it opens the next, so the width goes from 320 to 200.
    EXPECT_EQ(ov::screen_width(), 200);
    ov::shutdown();
    EXPECT_EQ(ov::detail::active_renderer(), nullptr);
    EXPECT_EQ(ov::get_window(), nullptr);
    EXPECT_EQ(ov::screen, nullptr);
}

} // namespace
