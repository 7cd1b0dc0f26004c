// The screen read back on every back end when the virtual size is not the
// window's: the read takes the window's pixels from its top-left corner, as
// many as the virtual size has, and a virtual size past the window is refused
// with a message rather than read from outside it.

#include "every_backend.h"

#include "core/display.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/draw.h"
#include "draw2d/pixels.h"

#include <gtest/gtest.h>

namespace {

constexpr ov::Colour red{255, 0, 0, 255};
constexpr ov::Colour blue{0, 0, 255, 255};
constexpr ov::Colour grey{64, 128, 191, 255};
constexpr int window_w = 64;
constexpr int window_h = 48;

class ScreenReadBack : public ov_test::EveryBackendTest {
protected:
    bool open_virtual(int width, int height) {
        return ov::set_graphics_backend(GetParam()) && ov::set_gfx_mode(1, window_w, window_h, width, height);
    }
};

TEST_P(ScreenReadBack, OfASmallVirtualScreenGivesTheWindowsTopLeftCorner) {
    ASSERT_TRUE(open_virtual(3, 3)) << ov::last_error();
    // The virtual screen's top-left pixel red, its bottom-left one blue: a
    // read from the window's top left starts red whatever the back end's
    // scale, one from its bottom left would start blue.
    ov::clear_to_colour(ov::screen, grey);
    ov::rectfill(ov::screen, 0, 0, 1, 1, red);
    ov::rectfill(ov::screen, 0, 2, 1, 3, blue);
    ov::clear_error();
    ASSERT_TRUE(ov::download_bitmap(ov::screen)) << ov::last_error();
    ASSERT_EQ(ov::screen->width, 3);
    ASSERT_EQ(ov::screen->height, 3);
    EXPECT_EQ(ov::getpixel(ov::screen, 0, 0), red);
}

TEST_P(ScreenReadBack, OfAVirtualScreenPastTheWindowIsRefusedWithAMessage) {
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{window_w + 1, 8}, Size{8, window_h + 1}}) {
        ASSERT_TRUE(open_virtual(size.w, size.h)) << ov::last_error();
        ov::clear_to_colour(ov::screen, grey);
        ov::clear_error();
        EXPECT_FALSE(ov::download_bitmap(ov::screen)) << size.w << " x " << size.h;
        EXPECT_NE(ov::last_error(), "") << size.w << " x " << size.h;
        EXPECT_EQ(ov::getpixel(ov::screen, 1, 1), ov::no_pixel_colour);
        ov::display_shutdown();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ScreenReadBack, ov_test::every_backend(), ov_test::backend_test_name);

} // namespace
