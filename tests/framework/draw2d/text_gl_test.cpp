// Text on the real OpenGL back end under Xvfb: drawn strings read back from
// the window, through the glyph atlas and through a whole-string texture.
#include "font_test_support.h"

#include "core/display.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int window_w = 160;
constexpr int window_h = 64;

struct Ink {
    int left = window_w, top = window_h, right = -1, bottom = -1; // lit pixels' bounds, inclusive
    int lit = 0;
    int off_colour = 0; // lit pixels whose hue is not the text's
};

// Lit pixels of the read-back window inside [y0, y1), with red text expected.
Ink red_ink(const ov::Bitmap& screen, int y0, int y1) {
    Ink ink;
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const std::uint8_t* p = &screen.pixels[(static_cast<std::size_t>(y) * screen.width + x) * 4];
            if (p[0] < 64) {
                continue;
            }
            ++ink.lit;
            ink.off_colour += p[1] > 16 || p[2] > 16;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

TEST(TextGl, AtlasAndWholeStringTextReachTheWindow) {
    ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
    ASSERT_TRUE(ov::set_gfx_mode(1, window_w, window_h, 0, 0)) << ov::last_error();
    TTF_Font* font = ov::get_default_monospace_font();
    ASSERT_NE(font, nullptr);
    const ov::Colour red(255, 0, 0, 255);

    ov::clear_to_colour(0, 0, 0, 255);
    ov::textout(font, 10, 4, red, "HELLO");                          // glyph atlas
    ov::textout(font, 10, 30, red, "\xC3\xA9t\xC3\xA9 caf\xC3\xA9"); // whole string, destroyed at once
    ASSERT_TRUE(ov::download_bitmap(ov::screen)) << ov::last_error();
    if (const char* out = std::getenv("OV_TEXT_GL_PNG")) {
        ov::save_bitmap(ov::screen, out);
    }

    const Ink atlas = red_ink(*ov::screen, 0, 26);
    EXPECT_GT(atlas.lit, 60);
    EXPECT_EQ(atlas.off_colour, 0);
    EXPECT_GE(atlas.left, 10);
    EXPECT_LE(atlas.right, 10 + ov::text_length(font, "HELLO"));
    EXPECT_GE(atlas.top, 4);
    EXPECT_LE(atlas.bottom, 4 + ov::text_height(font));
    EXPECT_GT(atlas.right - atlas.left, ov::text_length(font, "HELLO") - 8);

    const Ink whole = red_ink(*ov::screen, 26, window_h);
    EXPECT_GT(whole.lit, 60);
    EXPECT_EQ(whole.off_colour, 0);
    EXPECT_GE(whole.left, 10);
    EXPECT_LE(whole.right, 10 + ov::text_length(font, "\xC3\xA9t\xC3\xA9 caf\xC3\xA9"));
    EXPECT_GE(whole.top, 30);

    ov::show_video_bitmap();
    ov::display_shutdown();
}

} // namespace
