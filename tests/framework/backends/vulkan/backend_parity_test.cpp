// The OpenGL and Vulkan back ends draw the same 2D picture: one scene of
// shapes at pixel centres, blended shapes, sprites, text and a render target
// drawn through the public 2D calls on each back end under Xvfb and compared
// pixel by pixel; and a multisampled target, whose edges are compared after a
// 3 x 3 box blur (the two rasterisers place their samples differently).

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/bitmap.h"
#include "draw2d/draw.h"
#include "draw2d/sprite.h"
#include "draw2d/text.h"
#include "parity_pictures.h"
#include "renderer_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using ov::test::Picture;

constexpr int scene_w = 160;
constexpr int scene_h = 120;

bool open_display(ov::GraphicsBackend backend) {
    return ov::set_graphics_backend(backend) && ov::set_gfx_mode(1, scene_w, scene_h, 0, 0);
}

ov::Bitmap* gradient_sprite() {
    ov::Bitmap* sprite = ov::create_bitmap(8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ov::detail::write_pixel(*sprite, x, y,
                                    ov::Colour(static_cast<unsigned char>(x * 32), static_cast<unsigned char>(y * 32),
                                               200, static_cast<unsigned char>(x < 4 ? 255 : 128)));
        }
    }
    sprite->cpu_newer = true;
    return sprite;
}

// The scene: shapes, blended shapes, a sprite at its size and stretched,
// text, and a render target holding shapes of its own.
Picture draw_scene(ov::GraphicsBackend backend) {
    Picture picture;
    if (!open_display(backend)) {
        ADD_FAILURE() << ov::last_error();
        return picture;
    }
    ov::Bitmap* sprite = gradient_sprite();
    ov::Bitmap* target = ov::create_render_target(32, 32);
    EXPECT_TRUE(sprite && target && ov::upload_bitmap(sprite)) << ov::last_error();

    EXPECT_TRUE(ov::begin_render_target(target)) << ov::last_error();
    ov::clear_render_target(ov::Colour(10, 40, 160, 255));
    ov::rectfill(target, 4, 4, 20, 20, ov::Colour(250, 220, 30, 255));
    ov::trianglefill(target, 16, 2, 30, 28, 8, 30, ov::Colour(255, 255, 255, 128));
    ov::end_render_target();

    ov::clear_to_colour(20, 30, 40, 255);
    ov::rectfill(ov::screen, 10, 10, 50, 40, ov::Colour(220, 40, 40, 255));
    ov::trianglefill(ov::screen, 30, 20, 90, 14, 60, 56, ov::Colour(40, 200, 90, 128));
    ov::circlefill(ov::screen, 125, 30, 18, ov::Colour(200, 160, 255, 200));
    ov::set_blend_mode(ov::BlendMode::Additive);
    ov::rectfill(ov::screen, 100, 40, 140, 52, ov::Colour(60, 60, 60, 255));
    ov::set_blend_mode(ov::BlendMode::Alpha);
    ov::draw_sprite(sprite, 8, 64);
    ov::draw_sprite_stretched(sprite, 24, 64, 24, 16);
    ov::textout(ov::detail::ov_default_monospace_font, 56, 62, ov::Colour(255, 255, 255, 255), "Parity 42");
    ov::draw_sprite(target, 118, 80);

    EXPECT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
    picture = {ov::screen->width, ov::screen->height, ov::screen->pixels};
    ov::show_video_bitmap();
    ov::destroy_bitmap(target);
    ov::destroy_bitmap(sprite);
    ov::display_shutdown();
    return picture;
}

// A 4-sample target with slanted edges, drawn straight through the renderer
// (the public 2D layer has no multisampled targets of its own).
Picture draw_multisampled(ov::GraphicsBackend backend) {
    Picture picture;
    if (!open_display(backend)) {
        ADD_FAILURE() << ov::last_error();
        return picture;
    }
    ov::detail::Renderer* renderer = ov::detail::active_renderer();
    constexpr int size = 64;
    std::int32_t samples = 4;
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    std::string error;
    EXPECT_TRUE(renderer->create_render_target_3d(size, size, samples, texture, target));
    EXPECT_EQ(samples, 4);
    EXPECT_TRUE(renderer->begin_render_target(target, size, size, error)) << error;
    EXPECT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    EXPECT_TRUE(renderer->begin_2d(size, size));
    const std::array<float, 4> warm = {1.0f, 0.6f, 0.2f, 1.0f};
    const std::array<float, 4> cool = {0.2f, 0.5f, 1.0f, 0.7f};
    const std::array<ov::detail::Vertex2D, 3> slanted = {ov::test::vertex(3.3f, 5.1f, 0, 0, warm),
                                                         ov::test::vertex(60.7f, 17.9f, 0, 0, warm),
                                                         ov::test::vertex(21.2f, 59.4f, 0, 0, warm)};
    const std::array<ov::detail::Vertex2D, 3> over = {ov::test::vertex(40.1f, 2.2f, 0, 0, cool),
                                                      ov::test::vertex(62.9f, 50.3f, 0, 0, cool),
                                                      ov::test::vertex(12.6f, 40.8f, 0, 0, cool)};
    renderer->submit_2d(ov::detail::PrimitiveType::Triangles, slanted.data(), 3, 0);
    renderer->submit_2d(ov::detail::PrimitiveType::Triangles, over.data(), 3, 0);
    EXPECT_TRUE(renderer->end_render_target(error)) << error;
    picture = {size, size, std::vector<std::uint8_t>(size * size * 4)};
    EXPECT_TRUE(renderer->download_render_target(target, size, size, picture.rgba.data()));
    renderer->destroy_render_target(texture, target);
    ov::show_video_bitmap();
    ov::display_shutdown();
    return picture;
}

TEST(BackendParity, TheSame2DSceneOnOpenGLAndVulkan) {
    const Picture gl = draw_scene(ov::GraphicsBackend::OpenGL);
    const Picture vulkan = draw_scene(ov::GraphicsBackend::Vulkan);
    ASSERT_EQ(gl.rgba.size(), static_cast<std::size_t>(scene_w * scene_h * 4));
    ASSERT_EQ(vulkan.rgba.size(), gl.rgba.size());
    const int allowed = static_cast<int>(scene_w * scene_h * ov::test::outlier_share);
    EXPECT_LE(ov::test::pixels_beyond_tolerance(gl, vulkan, 3), allowed);
    // The picture is not trivially empty: the text and the target are there.
    EXPECT_NE(gl.rgba[(62 * scene_w + 58) * 4 + 0] + gl.rgba[(70 * scene_w + 60) * 4 + 0], 0);
}

TEST(BackendParity, MultisampledEdgesAgreeAfterABoxBlur) {
    const Picture gl = draw_multisampled(ov::GraphicsBackend::OpenGL);
    const Picture vulkan = draw_multisampled(ov::GraphicsBackend::Vulkan);
    ASSERT_EQ(vulkan.rgba.size(), gl.rgba.size());
    ASSERT_FALSE(gl.rgba.empty());
    const ov::test::MultisampleDifference d = ov::test::multisample_difference(gl, vulkan);
    EXPECT_LE(d.largest, ov::test::multisample_edge_tolerance);
    EXPECT_LE(d.mean, ov::test::multisample_mean_tolerance);
}

} // namespace
