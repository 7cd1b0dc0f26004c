#pragma once
// The bloom effect on real pixels under Xvfb, the same checks on every back
// end: a white square on black keeps its centre, gains a glow just outside,
// leaves the far corner black and stays where it was drawn. Each back end's
// test file instantiates the suite with its display fixture.

#include "fx_test_support.h"

#include "draw2d/draw.h"
#include "draw2d/gl2d.h"
#include "scene3d/graphics_fx_bloom.h"

#include <gtest/gtest.h>

#include <vector>

namespace bloom_test {

inline constexpr int bloom_window_w = 960;
inline constexpr int bloom_window_h = 720;
// The square sits in the upper left, so a picture turned upside down shows.
inline constexpr int square_x0 = 200;
inline constexpr int square_y0 = 150;
inline constexpr int square_size = 100;
inline constexpr int square_cx = square_x0 + square_size / 2;
inline constexpr int square_cy = square_y0 + square_size / 2;

inline const ov::Colour black(0, 0, 0, 255);
inline const ov::Colour white(255, 255, 255, 255);

// Display is the back end's display fixture, opened at 960 x 720.
template <typename Display>
class BloomOnDisplay : public Display {
protected:
    using Display::window_h;
    using Display::window_w;

    void SetUp() override {
        Display::SetUp();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(bloom.initialise()) << bloom.error();
    }
    void TearDown() override {
        bloom.shutdown();
        scene.reset();
        Display::TearDown();
    }

    // A window-sized render target of one colour.
    void fill_scene(ov::Colour colour) {
        scene.reset(ov::create_render_target(window_w, window_h));
        ASSERT_TRUE(scene) << ov::last_error();
        ASSERT_TRUE(ov::begin_render_target(scene.get()));
        ov::clear_render_target(colour);
        ov::end_render_target();
    }

    // A window-sized render target: black with the white square.
    void draw_scene() {
        fill_scene(black);
        ASSERT_TRUE(ov::begin_render_target(scene.get()));
        ov::detail::gl2d_prepare(ov::screen_width(), ov::screen_height(), nullptr);
        const auto x0 = static_cast<float>(square_x0);
        const auto y0 = static_cast<float>(square_y0);
        const auto x1 = static_cast<float>(square_x0 + square_size);
        const auto y1 = static_cast<float>(square_y0 + square_size);
        const ov::detail::Vertex2D quad[4] = {
            ov::detail::vertex_2d(x0, y0, 0, 0, white), ov::detail::vertex_2d(x1, y0, 1, 0, white),
            ov::detail::vertex_2d(x1, y1, 1, 1, white), ov::detail::vertex_2d(x0, y1, 0, 1, white)};
        ov::detail::gl2d_submit(ov::detail::PrimitiveType::TriangleFan, quad, 4, 0);
        ov::end_render_target();
    }

    // The frame after bloom composited the scene onto the cleared window.
    void apply_to_screen() {
        ov::clear_render_target(black);
        bloom.apply(scene.get(), 0, 0, window_w, window_h);
        ASSERT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
    }

    static int red_at(int x, int y) { return ov::screen->pixels[ov::detail::pixel_offset(*ov::screen, x, y)]; }

    ov::Bloom bloom;
    fx_test::BitmapPtr scene;
};

TYPED_TEST_SUITE_P(BloomOnDisplay);

TYPED_TEST_P(BloomOnDisplay, AWhiteSquareKeepsItsCentreAndGlowsJustOutside) {
    this->draw_scene();
    this->apply_to_screen();

    EXPECT_EQ(this->red_at(square_cx, square_cy), 255) << "the centre stays white";
    const int right_edge = square_x0 + square_size;
    const int glow_near = this->red_at(right_edge + 4, square_cy);
    const int glow_far = this->red_at(right_edge + 15, square_cy);
    EXPECT_GT(glow_near, 0) << "a glow a few pixels outside";
    EXPECT_GT(glow_far, 0) << "still some glow 15 pixels outside";
    EXPECT_LT(glow_far, glow_near) << "fading with the distance";
    EXPECT_LT(glow_near, 128) << "a glow, not a bigger square";
    // The glow spreads alike in every direction.
    EXPECT_NEAR(this->red_at(square_x0 - 5, square_cy), this->red_at(right_edge + 4, square_cy), 3);
    EXPECT_NEAR(this->red_at(square_cx, square_y0 - 5), this->red_at(square_cx, square_y0 + square_size + 4), 3);
    EXPECT_EQ(this->red_at(this->window_w - 1, this->window_h - 1), 0) << "the far corner stays black";
}

TYPED_TEST_P(BloomOnDisplay, ThePictureStaysUpright) {
    this->draw_scene();
    this->apply_to_screen();
    EXPECT_EQ(this->red_at(square_cx, square_cy), 255);
    EXPECT_EQ(this->red_at(square_cx, this->window_h - square_cy), 0) << "nothing where an upside-down square would be";
    EXPECT_EQ(this->red_at(this->window_w - square_cx, square_cy), 0) << "nor where a mirrored one would be";
}

TYPED_TEST_P(BloomOnDisplay, RepeatedAppliesGiveTheSameFrame) {
    this->draw_scene();
    this->apply_to_screen();
    const std::vector<std::uint8_t> first = ov::screen->pixels;
    this->apply_to_screen();
    EXPECT_EQ(ov::screen->pixels, first);
    EXPECT_EQ(ov::screen_width(), this->window_w);
}

// Past the edges the blur reads the edge itself, so an even scene glows as
// much in its corners as in its middle; a blur that read black there would
// darken every border by half its glow or more.
TYPED_TEST_P(BloomOnDisplay, AnEvenSceneGlowsAsMuchAtItsEdgesAsInItsMiddle) {
    constexpr int scene_red = 160;
    this->bloom.set_threshold(0.0f);
    this->bloom.set_radius(4.0f); // the game's: each pass reaches past the border
    this->fill_scene(ov::Colour(scene_red, 0, 0, 255));
    this->apply_to_screen();

    const int mid_x = this->window_w / 2;
    const int mid_y = this->window_h / 2;
    const int middle = this->red_at(mid_x, mid_y);
    EXPECT_GT(middle, scene_red + 4) << "the scene glows";
    const int right = this->window_w - 1;
    const int bottom = this->window_h - 1;
    const int places[][2] = {{0, 0},     {right, 0},     {0, bottom}, {right, bottom},
                             {0, mid_y}, {right, mid_y}, {mid_x, 0},  {mid_x, bottom}};
    for (const auto& at : places) {
        EXPECT_NEAR(this->red_at(at[0], at[1]), middle, 1) << "at " << at[0] << ", " << at[1];
    }
}

// The effect's own passes may be written over their targets without
// blending; what is drawn after an apply blends again.
TYPED_TEST_P(BloomOnDisplay, DrawingAfterAnApplyBlendsAgain) {
    this->draw_scene();
    this->apply_to_screen();
    const float x = static_cast<float>(this->window_w - 40); // where the scene and its glow are black
    const float y = static_cast<float>(this->window_h - 40);
    ov::rectfill(ov::screen, x, y, x + 20.0f, y + 20.0f, ov::Colour(255, 255, 255, 128));
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
    EXPECT_NEAR(this->red_at(this->window_w - 30, this->window_h - 30), 128, 2) << "half white over black";
}

REGISTER_TYPED_TEST_SUITE_P(BloomOnDisplay, AWhiteSquareKeepsItsCentreAndGlowsJustOutside, ThePictureStaysUpright,
                            RepeatedAppliesGiveTheSameFrame, AnEvenSceneGlowsAsMuchAtItsEdgesAsInItsMiddle,
                            DrawingAfterAnApplyBlendsAgain);

} // namespace bloom_test
