// Bitmaps against the display's life on every back end: the texture and
// render-target ids one renderer handed out are never used on the next one,
// where the same numbers name other bitmaps' objects, and the render targets
// bound when a display closes come off the stack with it.

#include "bitmap_ptr.h"
#include "every_backend.h"

#include "core/display.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/pixels.h"
#include "draw2d/sprite.h"

#include <gtest/gtest.h>

namespace {

using ov_test::BitmapPtr;

constexpr ov::Colour red{255, 0, 0, 255};
constexpr ov::Colour green{0, 255, 0, 255};
constexpr ov::Colour blue{0, 0, 255, 255};
constexpr ov::Colour black{0, 0, 0, 255};

BitmapPtr solid(ov::Colour colour) {
    BitmapPtr bitmap(ov::create_bitmap(4, 4));
    EXPECT_TRUE(bitmap) << ov::last_error();
    ov::clear_to_colour(bitmap.get(), colour);
    return bitmap;
}

BitmapPtr render_target(ov::Colour colour) {
    BitmapPtr target(ov::create_render_target(4, 4));
    EXPECT_TRUE(target) << ov::last_error();
    EXPECT_TRUE(ov::begin_render_target(target.get())) << ov::last_error();
    ov::clear_render_target(colour);
    ov::end_render_target();
    return target;
}

class BitmapsAcrossDisplays : public ov_test::EveryBackendTest {
protected:
    // The shown frame's pixel after presenting what was drawn.
    static ov::Colour shown_pixel(int x, int y) {
        ov::show_video_bitmap();
        EXPECT_TRUE(ov::download_bitmap(ov::screen)) << ov::last_error();
        return ov::detail::read_pixel(*ov::screen, x, y);
    }
};

TEST_P(BitmapsAcrossDisplays, IdsOfAnEarlierDisplayNeverReachTheNewOnesObjects) {
    ASSERT_TRUE(open(32, 32)) << ov::last_error();
    BitmapPtr old_image = solid(red);
    BitmapPtr old_drawn = solid(red);
    ov::draw_sprite(old_image.get(), 0, 0); // both get textures
    ov::draw_sprite(old_drawn.get(), 0, 0);
    BitmapPtr old_video(ov::create_video_bitmap(4, 4));
    BitmapPtr old_target = render_target(red);
    ov::show_video_bitmap();

    // The new display's objects, made in the same order, get the same ids.
    ASSERT_TRUE(ov::set_gfx_mode(1, 32, 32, 0, 0)) << ov::last_error();
    BitmapPtr image = solid(green);
    BitmapPtr drawn = solid(green);
    ov::draw_sprite(image.get(), 0, 0);
    ov::draw_sprite(drawn.get(), 0, 0);
    BitmapPtr video(ov::create_video_bitmap(4, 4));
    BitmapPtr target = render_target(blue);

    ov::clear_error();
    EXPECT_FALSE(ov::begin_render_target(old_target.get()));
    EXPECT_EQ(ov::last_error(), "The render target was made by a display that has been shut down");
    old_image.reset();
    old_video.reset();
    old_target.reset();

    ov::clear_to_colour(0, 0, 0, 255);
    ov::draw_sprite(image.get(), 0, 0);
    ov::draw_sprite(target.get(), 8, 0);
    ov::draw_sprite(old_drawn.get(), 16, 0); // its pixels, uploaded anew
    ov::draw_sprite(video.get(), 24, 0);     // transparent
    EXPECT_EQ(shown_pixel(1, 1), green);
    EXPECT_EQ(shown_pixel(9, 1), blue);
    EXPECT_EQ(shown_pixel(17, 1), red);
    EXPECT_EQ(shown_pixel(25, 1), black);
}

TEST_P(BitmapsAcrossDisplays, TargetsBoundAtShutdownComeOffTheStack) {
    ASSERT_TRUE(open(32, 32)) << ov::last_error();
    BitmapPtr outer(ov::create_render_target(8, 8));
    BitmapPtr normals(ov::create_render_target(8, 8));
    ASSERT_TRUE(ov::begin_render_target(outer.get())) << ov::last_error();
    ASSERT_TRUE(ov::begin_normal_pass(normals.get())) << ov::last_error();
    ov::display_shutdown();
    EXPECT_FALSE(ov::detail::on_render_target_stack(outer.get()));
    EXPECT_FALSE(ov::detail::normal_pass_active());
    ov::clear_error();
    outer.reset();
    normals.reset();
    EXPECT_EQ(ov::last_error(), "") << "both destroyed";

    ASSERT_TRUE(ov::set_gfx_mode(1, 40, 30, 0, 0)) << ov::last_error();
    EXPECT_EQ(ov::screen_width(), 40);
    BitmapPtr next(ov::create_render_target(8, 8));
    EXPECT_TRUE(ov::begin_normal_pass(next.get())) << ov::last_error();
    ov::end_normal_pass();
}

INSTANTIATE_TEST_SUITE_P(Backends, BitmapsAcrossDisplays, ov_test::every_backend(), ov_test::backend_test_name);

} // namespace
