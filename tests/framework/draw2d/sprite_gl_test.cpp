// Sprites and blits on the real OpenGL back end under Xvfb, checked by the
// pixels they leave in a render target: what only pixels show (orientation of
// render targets, the clip rectangle, blend modes, turned corners).

#include "bitmap_test_support.h"
#include "gl_display_test.h"

#include "backends/gl/gl_screen_target.h"
#include "core/display.h"
#include "core/renderer.h"
#include "draw2d/blit.h"
#include "draw2d/clip_rect.h"
#include "draw2d/pixels.h"
#include "draw2d/sprite.h"
#include "draw2d/sprite_batch.h"
#include "draw2d/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using ov_test::BitmapPtr;

constexpr int canvas_side = 16;

const ov::Colour red(255, 0, 0, 255);
const ov::Colour green(0, 255, 0, 255);
const ov::Colour blue(0, 0, 255, 255);
const ov::Colour white(255, 255, 255, 255);
const ov::Colour black(0, 0, 0, 255);

::testing::AssertionResult near_rgb(ov::Colour got, ov::Colour want, int tolerance = 2) {
    // Alpha is left out of the comparison. The default tolerance of 2 per channel absorbs the
    // rounding of blending: 126 passes for 128 and 125 does not.
    if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
        std::abs(got.b - want.b) > tolerance) {
        return ::testing::AssertionFailure()
               << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ") expected (" << int(want.r)
               << "," << int(want.g) << "," << int(want.b) << ")";
    }
    return ::testing::AssertionSuccess();
}

BitmapPtr solid(int w, int h, ov::Colour colour) {
    BitmapPtr bitmap(ov::create_bitmap(w, h));
    ov::clear_to_colour(bitmap.get(), colour);
    return bitmap;
}

// Each test goes through paint, drawing and done: the result lands in a small render target, and
// at() reads it back with y counted down from the top.
class SpriteGl : public ov_test::GlDisplayTest<> {
protected:
    void SetUp() override {
        GlDisplayTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // looked for here before a target is created on a display that may not be open.
        if (HasFatalFailure()) {
            return;
        }
        canvas.reset(ov::create_render_target(canvas_side, canvas_side));
        ASSERT_TRUE(canvas) << ov::last_error();
    }
    void TearDown() override {
        // Released before the base TearDown, while the display its framebuffer belongs to is still
        // open.
        canvas.reset();
        GlDisplayTest::TearDown();
    }

    // Binds the canvas cleared to `colour`; drawing goes into it until done().
    void paint(ov::Colour colour) {
        ASSERT_TRUE(ov::begin_render_target(canvas.get()));
        ov::clear_to_colour(canvas.get(), colour);
    }
    void done() { ov::end_render_target(); }
    ov::Colour at(int x, int y) { return ov::getpixel(canvas.get(), x, y); }

    BitmapPtr canvas;
};

// draw_sprite turns a render target the right way up, while draw_sprite_stretched shows the
// texture rows in the order they are stored. The -1 sizes keep the picture's own 4 x 4, so the
// second copy covers x 8 to 11 and has blue on top.
TEST_F(SpriteGl, DrawSpriteShowsARenderTargetUprightAndStretchedShowsItAsStored) {
    // A 4 x 4 target: red top half, blue bottom half.
    BitmapPtr picture(ov::create_render_target(4, 4));
    BitmapPtr top = solid(4, 2, red);
    ASSERT_TRUE(ov::begin_render_target(picture.get()));
    ov::clear_to_colour(picture.get(), blue);
    ov::draw_sprite(top.get(), 0, 0);
    ov::end_render_target();

    paint(black);
    ov::draw_sprite(picture.get(), 0, 0);
    ov::draw_sprite_stretched(picture.get(), 8, 0, -1, -1);
    done();
    EXPECT_TRUE(near_rgb(at(1, 0), red));
    EXPECT_TRUE(near_rgb(at(1, 3), blue));
    EXPECT_TRUE(near_rgb(at(9, 0), blue)) << "stored bottom up on OpenGL";
    EXPECT_TRUE(near_rgb(at(9, 3), red));
}

TEST_F(SpriteGl, TheClipRectangleLimitsSpritesAndEndsWithTheTarget) {
    BitmapPtr dot = solid(1, 1, white);
    paint(black);
    ov::set_clip_rect(2, 3, 4, 5);
    // The sprite covers the whole canvas, so any black pixel left is the rectangle's doing. x 2
    // and width 4 let through columns 2 to 5, y 3 and height 5 rows 3 to 7.
    ov::draw_sprite_stretched(dot.get(), 0, 0, canvas_side, canvas_side);
    done();
    EXPECT_FALSE(ov::get_clip_rect(nullptr, nullptr, nullptr, nullptr));
    for (int y = 0; y < canvas_side; ++y) {
        for (int x = 0; x < canvas_side; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_TRUE(near_rgb(at(x, y), inside ? white : black)) << x << "," << y;
        }
    }
}

TEST_F(SpriteGl, BlendModesApplyToSprites) {
    struct Case {
        const char* name;
        ov::BlendMode mode;
        ov::Colour background, sprite, expected;
    };
    // Worked values, with channels running to 255. Alpha: red 255 * 128 / 255 = 128, blue 255 *
    // 127 / 255 = 127. Multiply: red 100 * 128 / 255 = 50. Screen: blue 128 + 100 - 128 * 100 /
    // 255 = 178.
    const Case cases[] = {
        {"alpha", ov::BlendMode::Alpha, ov::Colour(0, 0, 255, 255), ov::Colour(255, 0, 0, 128),
         ov::Colour(128, 0, 127, 255)},
        {"additive", ov::BlendMode::Additive, ov::Colour(100, 100, 100, 255), ov::Colour(50, 60, 70, 255),
         ov::Colour(150, 160, 170, 255)},
        {"multiply", ov::BlendMode::Multiply, ov::Colour(100, 200, 100, 255), ov::Colour(128, 255, 0, 255),
         ov::Colour(50, 200, 0, 255)},
        {"screen", ov::BlendMode::Screen, ov::Colour(100, 100, 100, 255), ov::Colour(255, 0, 128, 255),
         ov::Colour(255, 100, 178, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapPtr sprite = solid(4, 4, c.sprite);
        paint(c.background);
        ov::set_blend_mode(c.mode);
        ov::draw_sprite(sprite.get(), 0, 0);
        // Put back so that this case's mode does not carry over into the next round or another
        // test.
        ov::set_blend_mode(ov::BlendMode::Alpha);
        done();
        EXPECT_TRUE(near_rgb(at(1, 1), c.expected));
        EXPECT_TRUE(near_rgb(at(8, 8), c.background)) << "outside the sprite";
    }
}

TEST_F(SpriteGl, AQuarterTurnMovesEachCornerClockwise) {
    // 2 x 2 corners: red top left, green top right, blue bottom right, white bottom left.
    BitmapPtr corners(ov::create_bitmap(2, 2));
    ov::putpixel(corners.get(), 0, 0, red);
    ov::putpixel(corners.get(), 1, 0, green);
    ov::putpixel(corners.get(), 1, 1, blue);
    ov::putpixel(corners.get(), 0, 1, white);
    paint(black);
    // Centre (8, 8) and size 8 x 8 cover 4 to 12 both ways, so each texel fills a 4 x 4 block and
    // the points checked lie in the middle of their blocks.
    ov::draw_sprite_rotated_stretched(corners.get(), 8, 8, 90, 8, 8);
    done();
    EXPECT_TRUE(near_rgb(at(6, 6), white)) << "top left shows the old bottom left";
    EXPECT_TRUE(near_rgb(at(10, 6), red));
    EXPECT_TRUE(near_rgb(at(10, 10), green));
    EXPECT_TRUE(near_rgb(at(6, 10), blue));
    EXPECT_TRUE(near_rgb(at(2, 8), black)) << "outside the turned square";
}

TEST_F(SpriteGl, ABatchWrittenStraightIntoTheRenderersBatchDrawsEverySprite) {
    BitmapPtr corners(ov::create_bitmap(2, 2));
    ov::putpixel(corners.get(), 0, 0, red);
    ov::putpixel(corners.get(), 1, 0, green);
    ov::putpixel(corners.get(), 1, 1, blue);
    ov::putpixel(corners.get(), 0, 1, white);
    std::vector<ov::SpriteInstance> sprites(2);
    sprites[0].x = 4; // upright, 8 x 8 about (4, 4)
    sprites[0].y = 4;
    sprites[0].scale_x = 4;
    sprites[0].scale_y = 4;
    sprites[1] = sprites[0]; // a quarter turn, 8 x 8 about (12, 12)
    sprites[1].x = 12;
    sprites[1].y = 12;
    sprites[1].angle = 90;
    paint(black);
    ov::draw_sprite_batch(corners.get(), sprites);
    done();
    EXPECT_TRUE(near_rgb(at(2, 2), red));
    EXPECT_TRUE(near_rgb(at(6, 6), blue));
    EXPECT_TRUE(near_rgb(at(10, 10), white)) << "top left shows the old bottom left";
    EXPECT_TRUE(near_rgb(at(14, 14), green));
    EXPECT_TRUE(near_rgb(at(12, 4), black)) << "between the sprites";
}

TEST_F(SpriteGl, BlitsIntoTheBoundTargetAndReadsItBack) {
    BitmapPtr source(ov::create_bitmap(4, 1));
    ov::putpixel(source.get(), 0, 0, red);
    ov::putpixel(source.get(), 1, 0, ov::Colour(0, 0, 0, 0));
    ov::putpixel(source.get(), 2, 0, green);
    ov::putpixel(source.get(), 3, 0, blue);
    paint(white);
    // The four source pixels land at x 2 to 5 on row 2; the transparent one is skipped, so the
    // white paint shows through at x 3.
    ov::masked_blit(source.get(), canvas.get(), 0, 0, 2, 2, 4, 1);
    // Naming the screen as the destination draws into whatever target is bound, here the canvas.
    // Two source pixels widen to four columns each: green at x 0 to 3, blue at 4 to 7, on rows 8
    // to 11.
    ov::stretch_blit(source.get(), ov::screen, 2, 0, 2, 1, 0, 8, 8, 4);
    // Read while still bound: the read sees what was drawn so far.
    EXPECT_TRUE(near_rgb(ov::getpixel(canvas.get(), 2, 2), red));
    EXPECT_TRUE(near_rgb(ov::getpixel(canvas.get(), 3, 2), white)) << "transparent source pixel";
    EXPECT_TRUE(near_rgb(ov::getpixel(canvas.get(), 4, 2), green));
    EXPECT_TRUE(near_rgb(ov::getpixel(canvas.get(), 1, 9), green));
    EXPECT_TRUE(near_rgb(ov::getpixel(canvas.get(), 6, 9), blue));
    // The reads above left a copy in memory, so this point has to make that copy stale again, or
    // the next getpixel would return the old white.
    ov::putpixel(canvas.get(), 15, 15, red);
    EXPECT_TRUE(near_rgb(ov::getpixel(canvas.get(), 15, 15), red)) << "a point drawn after the last read";
    done();
}

// A 4 x 4 sprite of the given filter: every texel another colour, every
// other one half transparent, so a swapped channel, a shifted texel or a
// changed blend shows.
BitmapPtr patterned(std::uint8_t filter) {
    BitmapPtr bitmap(ov::create_bitmap(4, 4));
    // The factors keep the channels in range: the last texel, 15, gives red 60, green 75 and blue
    // 240.
    for (int i = 0; i < 16; ++i) {
        const auto texel = static_cast<std::uint8_t>(i);
        const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(255 - texel * 13), static_cast<std::uint8_t>(texel * 5),
                                      static_cast<std::uint8_t>(texel * 16),
                                      static_cast<std::uint8_t>(i % 2 ? 128 : 255)};
        std::copy(rgba, rgba + 4, bitmap->pixels.begin() + i * 4);
    }
    bitmap->filter = filter;
    // The bytes were written past the drawing functions, so the flag has to say that the CPU copy
    // is the one to upload.
    bitmap->cpu_newer = true;
    EXPECT_TRUE(ov::upload_bitmap(bitmap.get())) << ov::last_error();
    return bitmap;
}

// A frame after one of many quads draws offscreen, where the driver draws
// quads its own faster way: sprites of either filter, whole, stretched or at
// fractional places, and atlas text come out there as in the window. No
// nearest sample falls on a texel boundary, where the two ways may differ.
TEST_F(SpriteGl, FramesDrawnOffscreenMatchFramesDrawnInTheWindow) {
    const BitmapPtr nearest = patterned(0);
    const BitmapPtr linear = patterned(1);
    const auto frame_of_many_quads = [&] {
        ov::clear_to_colour(0, 0, 0, 255);
        // Reaching the quad threshold is what sends the following frame offscreen. The sprites may
        // all sit in one place, as the count matters and not the area.
        for (std::size_t i = 0; i < ov::detail::gl::offscreen_screen_quads; ++i) ov::draw_sprite(nearest.get(), 40, 40);
        ov::show_video_bitmap();
    };
    const auto scene = [&] {
        ov::clear_to_colour(20, 30, 40, 255);
        for (ov::Bitmap* sprite : {nearest.get(), linear.get()}) {
            const float y = sprite == nearest.get() ? 2.0f : 12.0f;
            ov::draw_sprite(sprite, 2, y);
            ov::draw_sprite(sprite, 9.25f, y + 0.25f);
            ov::draw_sprite_stretched(sprite, 16, y, 12, 8);
        }
        ov::textout(ov::get_default_monospace_font(), 2, 26, white, "Aq9");
        // Read before the frame is shown, and copied out because the next scene reads into the
        // same pixels.
        EXPECT_TRUE(ov::download_bitmap(ov::screen)) << ov::last_error();
        std::vector<std::uint8_t> picture = ov::screen->pixels;
        ov::show_video_bitmap();
        return picture;
    };
    ov::clear_to_colour(0, 0, 0, 255);
    ov::show_video_bitmap(); // few quads: the next frames draw into the window
    // The order matters: a scene is drawn the way the frame before it decided, so this one must
    // follow a light frame and the second a heavy one.
    const std::vector<std::uint8_t> in_window = scene();
    frame_of_many_quads();
    const std::vector<std::uint8_t> offscreen = scene();

    int text_lit = 0;
    // The sprites end above row 20, so rows from 26 hold text alone. The background's red of 20 is
    // far below 128 and white text far above.
    for (int y = 26; y < ov::screen->height; ++y) {
        for (int x = 0; x < ov::screen->width; ++x) text_lit += in_window[(y * ov::screen->width + x) * 4] > 128;
    }
    // Without this, two frames that both lost the text would compare equal.
    EXPECT_GT(text_lit, 10) << "the text is drawn";
    EXPECT_TRUE(in_window == offscreen);
}

} // namespace
