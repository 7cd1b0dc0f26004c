// Shapes on the real OpenGL back end under Xvfb, for what only pixels show:
// where GPU shapes land, that CPU reads of the bound target see them, and
// that CPU drawing on an unbound target reaches its texture at once.

#include "bitmap_test_support.h"
#include "gl_display_test.h"

#include "core/renderer.h"
#include "draw2d/draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using ov_test::BitmapPtr;
using ov_test::pixel_at;

const ov::Colour black(0, 0, 0, 255);
const ov::Colour red(255, 0, 0, 255);
const ov::Colour green(0, 255, 0, 255);
const ov::Colour blue(0, 0, 255, 255);
const ov::Colour white(255, 255, 255, 255);

class ShapesGl : public ov_test::GlDisplayTest<> {
protected:
    // The bitmap's CPU copy, made current.
    static ov::Colour read(ov::Bitmap* bitmap, int x, int y) {
        EXPECT_TRUE(ov::detail::ensure_ram_pixels(bitmap)) << ov::last_error();
        return pixel_at(*bitmap, x, y);
    }
};

TEST_F(ShapesGl, ReadsOfTheBoundTargetSeeEveryGpuShapeDrawnBeforeThem) {
    BitmapPtr target(ov::create_render_target(16, 16));
    ASSERT_TRUE(target) << ov::last_error();
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    ov::clear_render_target(black);
    ov::rectfill(target.get(), 0, 0, 8, 8, red);
    EXPECT_EQ(read(target.get(), 2, 2), red);

    // Aimed at the screen, drawn into the bound target.
    ov::rectfill(ov::screen, 8, 8, 16, 16, green);
    EXPECT_EQ(read(target.get(), 12, 12), green);
    EXPECT_EQ(read(target.get(), 2, 2), red);

    ov::circlefill(ov::screen, 4, 12, 3, blue);
    ov::end_render_target();
    EXPECT_EQ(read(target.get(), 4, 12), blue);
    EXPECT_EQ(read(target.get(), 12, 12), green);
}

TEST_F(ShapesGl, ThickRectangleStrokesStayInsideTheBox) {
    BitmapPtr target(ov::create_render_target(16, 16));
    ASSERT_TRUE(target) << ov::last_error();
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    ov::clear_render_target(black);
    ov::rect(target.get(), 2, 2, 14, 14, white, 3);
    ov::end_render_target();
    EXPECT_EQ(read(target.get(), 1, 1), black);
    EXPECT_EQ(read(target.get(), 2, 2), white);
    EXPECT_EQ(read(target.get(), 4, 8), white);
    EXPECT_EQ(read(target.get(), 5, 8), black);
    EXPECT_EQ(read(target.get(), 8, 5), black);
    EXPECT_EQ(read(target.get(), 13, 13), white);
    EXPECT_EQ(read(target.get(), 14, 14), black);
}

TEST_F(ShapesGl, CpuShapesOnAnUnboundTargetReachItsTextureTheRightWayUp) {
    BitmapPtr target(ov::create_render_target(8, 8));
    ASSERT_TRUE(target) << ov::last_error();
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    ov::clear_render_target(black);
    ov::end_render_target();

    // A memory bitmap now: a read, CPU pixels, then an upload. Twice, so a
    // round trip that turns the picture over would show.
    ov::rectfill(target.get(), 0, 0, 4, 4, red);
    ov::rectfill(target.get(), 4, 6, 8, 8, green);
    std::vector<std::uint8_t> gpu(8 * 8 * 4);
    ASSERT_TRUE(ov::detail::active_renderer()->download_render_target(target->render_target, 8, 8, gpu.data()));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = gpu.data() + (y * 8 + x) * 4;
            const ov::Colour expected = (x < 4 && y < 4) ? red : (x >= 4 && y >= 6) ? green : black;
            EXPECT_EQ(ov::Colour(p[0], p[1], p[2], p[3]), expected) << x << "," << y;
        }
    }
}

} // namespace
