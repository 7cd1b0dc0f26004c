// The OpenGL, Vulkan and Direct3D 12 back ends draw the same 2D picture: one
// scene of shapes at pixel centres, blended shapes, sprites, text and a
// render target drawn through the public 2D calls on each back end under Xvfb
// and compared with OpenGL's pixel by pixel, alpha included; lines, points
// and edges on exact pixel boundaries, which must land alike, and stretched
// nearest sampling on texel boundaries; many sprites in one batch, clipping
// and linear filtering; a table of text scenes, compared exactly (these on
// every back end); a scene bloomed by the bloom effect; and a multisampled
// target, whose edges are compared after a 3 x 3 box blur (the two
// rasterisers place their samples differently).

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/bitmap.h"
#include "draw2d/clip_rect.h"
#include "draw2d/draw.h"
#include "draw2d/font.h"
#include "draw2d/sprite.h"
#include "draw2d/text.h"
#include "parity_pictures.h"
#include "renderer_test.h"
#include "scene3d/graphics_fx_bloom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <tuple>
#include <vector>

namespace {

using ov::test::Picture;

constexpr int scene_w = 160;
constexpr int scene_h = 120;
constexpr int batched_sprites = 120;

bool open_display(ov::GraphicsBackend backend) {
    return ov::set_graphics_backend(backend) && ov::set_gfx_mode(1, scene_w, scene_h, 0, 0);
}

// A size x size sprite of the colours `texel` gives.
template <typename Texel>
ov::Bitmap* sprite_of(int size, Texel texel) {
    ov::Bitmap* sprite = ov::create_bitmap(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) ov::detail::write_pixel(*sprite, x, y, texel(x, y));
    }
    sprite->cpu_newer = true;
    return sprite;
}

ov::Bitmap* gradient_sprite() {
    return sprite_of(8, [](int x, int y) {
        return ov::Colour(static_cast<unsigned char>(x * 32), static_cast<unsigned char>(y * 32), 200,
                          static_cast<unsigned char>(x < 4 ? 255 : 128));
    });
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

// Many sprites of one texture (one batch), a clip rectangle cutting a
// translucent fill and a stretched sprite, and linear filtering inside and
// outside the clip.
Picture draw_batches_and_clip(ov::GraphicsBackend backend) {
    Picture picture;
    if (!open_display(backend)) {
        ADD_FAILURE() << ov::last_error();
        return picture;
    }
    ov::Bitmap* sprite = gradient_sprite();
    ov::Bitmap* smooth = gradient_sprite();
    smooth->filter = static_cast<std::uint8_t>(ov::detail::TextureFilter::Linear);
    EXPECT_TRUE(sprite && smooth && ov::upload_bitmap(sprite) && ov::upload_bitmap(smooth)) << ov::last_error();
    ov::clear_to_colour(20, 30, 40, 255);
    for (int i = 0; i < batched_sprites; ++i) ov::draw_sprite(sprite, (i % 15) * 10 + 2, (i / 15) * 9 + 2);
    ov::set_clip_rect(40, 30, 70, 50);
    ov::rectfill(ov::screen, 0, 0, scene_w, scene_h, ov::Colour(200, 60, 120, 160));
    ov::draw_sprite_stretched(smooth, 30, 20, 60, 45);
    ov::clear_clip_rect();
    ov::draw_sprite_stretched(smooth, 100, 80, 50, 35);
    EXPECT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
    picture = {ov::screen->width, ov::screen->height, ov::screen->pixels};
    ov::show_video_bitmap();
    ov::destroy_bitmap(smooth);
    ov::destroy_bitmap(sprite);
    ov::display_shutdown();
    return picture;
}

// Bright shapes on black in a target, bloomed onto the screen with the game's
// threshold and radius and a glow strong enough that its spread shows.
Picture draw_bloomed(ov::GraphicsBackend backend) {
    Picture picture;
    if (!open_display(backend)) {
        ADD_FAILURE() << ov::last_error();
        return picture;
    }
    ov::Bitmap* scene = ov::create_render_target(scene_w, scene_h);
    {
        ov::Bloom bloom;
        EXPECT_TRUE(scene && bloom.initialise()) << ov::last_error() << bloom.error();
        bloom.set_threshold(0.35f);
        bloom.set_radius(4.0f);
        bloom.set_intensity(4.0f);
        EXPECT_TRUE(ov::begin_render_target(scene)) << ov::last_error();
        ov::clear_render_target(ov::Colour(0, 0, 0, 255));
        ov::rectfill(scene, 30, 30, 60, 60, ov::Colour(255, 255, 255, 255));
        ov::rectfill(scene, 90, 70, 140, 73, ov::Colour(255, 200, 80, 255));
        ov::circlefill(scene, 110, 30, 9, ov::Colour(90, 160, 255, 255));
        ov::end_render_target();
        ov::clear_to_colour(0, 0, 0, 255);
        bloom.apply(scene, 0, 0, scene_w, scene_h);
        EXPECT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
        picture = {ov::screen->width, ov::screen->height, ov::screen->pixels};
        ov::show_video_bitmap();
    }
    ov::destroy_bitmap(scene);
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

constexpr int grid_texels = 16;

// A 16 x 16 sprite whose every texel differs from its neighbours in colour
// and alpha, so a texel picked one off shows.
ov::Bitmap* texel_grid_sprite() {
    return sprite_of(grid_texels, [](int x, int y) {
        return ov::Colour(static_cast<unsigned char>(x * 16), static_cast<unsigned char>(y * 16),
                          static_cast<unsigned char>((x + y) % 2 * 255), static_cast<unsigned char>(255 - y * 8));
    });
}

// The texel grid stretched along one axis: where it is drawn and to how many
// pixels, and whether that axis is x.
struct Stretch {
    int x, y, w, h;
    bool along_x;
};
constexpr Stretch stretches[] = {{30, 30, 32, 20, false}, {66, 30, 20, 32, true}};

// Lines, points and edges exactly on pixel boundaries or through pixel
// centres, and the grid stretched so that sample points fall on texel
// boundaries.
void draw_ties(ov::Bitmap* sprite) {
    const ov::Colour white(255, 255, 255, 255);
    const ov::Colour amber(255, 190, 0, 200);
    for (const float y : {2.0f, 5.0f, 58.0f}) ov::line(ov::screen, 2, y, 70, y, white, 1);
    ov::line(ov::screen, 3.0f, 8.0f, 3.0f, 40.0f, amber, 1);
    ov::line(ov::screen, 6.0f, 10.0f, 22.0f, 26.0f, white, 1);
    ov::line(ov::screen, 6.0f, 40.0f, 20.0f, 33.0f, amber, 1);
    const ov::PointVertex points[] = {{10.0f, 44.0f, white},
                                      {12.0f, 46.5f, amber},
                                      {14.5f, 48.0f, white},
                                      {16.5f, 50.5f, amber},
                                      {18.0f, 52.0f, white}};
    ov::draw_points(ov::screen, points, static_cast<int>(std::size(points)));
    ov::rectfill(ov::screen, 26.5f, 8.5f, 34.5f, 14.5f, amber);
    ov::trianglefill(ov::screen, 40.0f, 8.5f, 60.5f, 8.5f, 40.0f, 20.0f, white);
    for (const Stretch& s : stretches) ov::draw_sprite_stretched(sprite, s.x, s.y, s.w, s.h);
}

// The ties drawn onto the screen and into a render target cleared to
// transparent black, whose alpha is then part of the picture.
struct TiePictures {
    Picture screen;
    Picture target;
};

TiePictures draw_tie_pictures(ov::GraphicsBackend backend) {
    TiePictures pictures;
    if (!open_display(backend)) {
        ADD_FAILURE() << ov::last_error();
        return pictures;
    }
    ov::Bitmap* sprite = texel_grid_sprite();
    ov::Bitmap* target = ov::create_render_target(scene_w, scene_h);
    EXPECT_TRUE(sprite && target && ov::upload_bitmap(sprite)) << ov::last_error();
    EXPECT_TRUE(ov::begin_render_target(target)) << ov::last_error();
    ov::clear_render_target(ov::Colour(0, 0, 0, 0));
    draw_ties(sprite);
    ov::end_render_target();
    ov::clear_to_colour(20, 30, 40, 255);
    draw_ties(sprite);
    EXPECT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
    EXPECT_TRUE(ov::download_bitmap(target)) << ov::last_error();
    pictures.screen = {ov::screen->width, ov::screen->height, ov::screen->pixels};
    pictures.target = {target->width, target->height, target->pixels};
    ov::show_video_bitmap();
    ov::destroy_bitmap(target);
    ov::destroy_bitmap(sprite);
    ov::display_shutdown();
    return pictures;
}

const std::uint8_t* pixel(const Picture& p, int x, int y) {
    return &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
}

bool near(const std::uint8_t* a, const std::uint8_t* b) {
    return ov::test::largest_difference(a, b, 4) <= ov::test::level_tolerance;
}

// OpenGL itself breaks a sample point exactly on a texel boundary either
// way, by rounding that differs between its window and its targets and from
// one boundary to the next, so there neither side can follow the other: the
// pixel must show one of the two texels beside the boundary, which OpenGL
// shows on the pixels before and after it.
bool on_sampling_tie(const Stretch& s, int x, int y, int& step_x, int& step_y) {
    if (x < s.x || y < s.y || x >= s.x + s.w || y >= s.y + s.h) return false;
    const int i = s.along_x ? x - s.x : y - s.y;
    const int n = s.along_x ? s.w : s.h;
    step_x = s.along_x ? 1 : 0;
    step_y = s.along_x ? 0 : 1;
    return (2 * i + 1) * grid_texels % (2 * n) == 0;
}

// Pixels of `other` that differ from `gl` beyond the tolerance, but for a
// sampling tie showing either texel beside it.
int tie_mismatches(const Picture& gl, const Picture& other) {
    int mismatches = 0;
    for (int y = 0; y < gl.height; ++y) {
        for (int x = 0; x < gl.width; ++x) {
            const std::uint8_t* v = pixel(other, x, y);
            if (near(pixel(gl, x, y), v)) continue;
            int dx = 0;
            int dy = 0;
            const bool tie = std::any_of(std::begin(stretches), std::end(stretches),
                                         [&](const Stretch& s) { return on_sampling_tie(s, x, y, dx, dy); });
            if (!tie || !(near(pixel(gl, x - dx, y - dy), v) || near(pixel(gl, x + dx, y + dy), v))) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                ++mismatches;
            }
        }
    }
    return mismatches;
}

// The back ends compared with OpenGL's 2D pictures.
class BackendParity2D : public ::testing::TestWithParam<ov::GraphicsBackend> {};

INSTANTIATE_TEST_SUITE_P(Backends, BackendParity2D,
                         ::testing::Values(ov::GraphicsBackend::Vulkan, ov::GraphicsBackend::D3D12),
                         [](const ::testing::TestParamInfo<ov::GraphicsBackend>& info) {
                             return info.param == ov::GraphicsBackend::Vulkan ? "Vulkan" : "D3D12";
                         });

TEST_P(BackendParity2D, TiesOnPixelAndTexelBoundariesFallAlike) {
    const TiePictures gl = draw_tie_pictures(ov::GraphicsBackend::OpenGL);
    const TiePictures other = draw_tie_pictures(GetParam());
    for (const auto& [a, b, what] :
         {std::tuple{&gl.screen, &other.screen, "screen"}, std::tuple{&gl.target, &other.target, "target"}}) {
        ASSERT_EQ(a->rgba.size(), static_cast<std::size_t>(scene_w * scene_h * 4)) << what;
        ASSERT_EQ(b->rgba.size(), a->rgba.size()) << what;
        EXPECT_EQ(tie_mismatches(*a, *b), 0) << what;
    }
    // The line at y = 58 fills row 58 (as on OpenGL), not row 57.
    EXPECT_EQ(pixel(other.target, 40, 58)[3], 255);
    EXPECT_EQ(pixel(other.target, 40, 57)[3], 0);
}

TEST_P(BackendParity2D, TheSame2DSceneAsOpenGL) {
    const Picture gl = draw_scene(ov::GraphicsBackend::OpenGL);
    const Picture other = draw_scene(GetParam());
    ASSERT_EQ(gl.rgba.size(), static_cast<std::size_t>(scene_w * scene_h * 4));
    ASSERT_EQ(other.rgba.size(), gl.rgba.size());
    const int allowed = static_cast<int>(scene_w * scene_h * ov::test::outlier_share);
    EXPECT_LE(ov::test::pixels_beyond_tolerance(gl, other, 4), allowed);
    // The picture is not trivially empty: the text and the target are there.
    EXPECT_NE(gl.rgba[(62 * scene_w + 58) * 4 + 0] + gl.rgba[(70 * scene_w + 60) * 4 + 0], 0);
}

TEST_P(BackendParity2D, BatchesClipsAndLinearFiltersAsOpenGL) {
    const Picture gl = draw_batches_and_clip(ov::GraphicsBackend::OpenGL);
    const Picture other = draw_batches_and_clip(GetParam());
    ASSERT_EQ(gl.rgba.size(), static_cast<std::size_t>(scene_w * scene_h * 4));
    ASSERT_EQ(other.rgba.size(), gl.rgba.size());
    const int allowed = static_cast<int>(scene_w * scene_h * ov::test::outlier_share);
    EXPECT_LE(ov::test::pixels_beyond_tolerance(gl, other, 4), allowed);
    // The fill stops at the clip: tinted inside, the background outside.
    EXPECT_GT(pixel(gl, 60, 75)[0], 120);
    EXPECT_EQ(pixel(gl, 60, 85)[0], 20);
}

// Text scenes, each drawn in a frame of its own and giving its picture: the
// glyph atlas and whole strings, opaque and translucent, over shapes, and into
// a render target cleared to transparent black, whose alpha is then part of
// the picture. Text samples its textures a texel to a pixel, so these are
// compared exactly.
struct TextScene {
    const char* name;
    std::function<Picture(TTF_Font* font)> draw;
};

Picture screen_picture() {
    EXPECT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
    return {ov::screen->width, ov::screen->height, ov::screen->pixels};
}

const TextScene text_scenes[] = {
    {"atlas text, white on black",
     [](TTF_Font* font) {
         ov::clear_to_colour(0, 0, 0, 255);
         ov::textout(font, 4, 4, ov::Colour(255, 255, 255, 255), "Parity 42 |#@");
         ov::textout(font, 4, 24, ov::Colour(255, 255, 255, 255), "line one\nline two");
         return screen_picture();
     }},
    {"atlas text in colours over shapes",
     [](TTF_Font* font) {
         ov::clear_to_colour(20, 30, 40, 255);
         ov::rectfill(ov::screen, 10, 10, 150, 50, ov::Colour(200, 60, 40, 255));
         ov::textout(font, 12, 14, ov::Colour(250, 220, 30, 255), "Amber over red");
         ov::textout(font, 12, 34, ov::Colour(40, 120, 255, 128), "Translucent blue");
         ov::textout(font, 12, 70, ov::Colour(90, 255, 140, 200), "Green on slate");
         return screen_picture();
     }},
    {"whole-string text",
     [](TTF_Font* font) {
         ov::clear_to_colour(0, 0, 0, 255);
         ov::textout(font, 4, 4, ov::Colour(255, 255, 255, 255),
                     "caf\xC3\xA9 \xC3\xBC"
                     "ber");
         ov::textout(font, 4, 40, ov::Colour(255, 160, 0, 180), "na\xC3\xAFve\ttab");
         return screen_picture();
     }},
    {"text in a render target with alpha",
     [](TTF_Font* font) {
         ov::Bitmap* target = ov::create_render_target(scene_w, scene_h);
         EXPECT_TRUE(target && ov::begin_render_target(target)) << ov::last_error();
         ov::clear_render_target(ov::Colour(0, 0, 0, 0));
         ov::textout(font, 4, 4, ov::Colour(255, 255, 255, 255), "Target text");
         ov::textout(font, 4, 24, ov::Colour(255, 80, 80, 160), "half red \xC3\xA9");
         ov::end_render_target();
         EXPECT_TRUE(ov::download_bitmap(target)) << ov::last_error();
         Picture picture{target->width, target->height, target->pixels};
         ov::destroy_bitmap(target);
         return picture;
     }},
};

// Every text scene on one back end, in order.
std::vector<Picture> draw_text_scenes(ov::GraphicsBackend backend) {
    std::vector<Picture> pictures;
    if (!open_display(backend)) {
        ADD_FAILURE() << ov::last_error();
        return pictures;
    }
    for (const TextScene& scene : text_scenes) {
        pictures.push_back(scene.draw(ov::get_default_monospace_font()));
        ov::show_video_bitmap();
    }
    ov::display_shutdown();
    return pictures;
}

int differing_pixels(const Picture& a, const Picture& b) {
    int count = 0;
    for (std::size_t i = 0; i + 4 <= a.rgba.size() && i + 4 <= b.rgba.size(); i += 4) {
        count += ov::test::largest_difference(&a.rgba[i], &b.rgba[i], 4) > 0;
    }
    return count;
}

TEST_P(BackendParity2D, TextIsTheSameAsOnOpenGL) {
    const std::vector<Picture> gl = draw_text_scenes(ov::GraphicsBackend::OpenGL);
    const std::vector<Picture> other = draw_text_scenes(GetParam());
    ASSERT_EQ(gl.size(), std::size(text_scenes));
    ASSERT_EQ(other.size(), gl.size());
    for (std::size_t i = 0; i < gl.size(); ++i) {
        SCOPED_TRACE(text_scenes[i].name);
        ASSERT_EQ(gl[i].rgba.size(), static_cast<std::size_t>(scene_w * scene_h * 4));
        ASSERT_EQ(other[i].rgba.size(), gl[i].rgba.size());
        EXPECT_EQ(differing_pixels(gl[i], other[i]), 0);
        // Not an empty picture: some text is lit.
        int lit = 0;
        for (std::size_t p = 0; p + 4 <= gl[i].rgba.size(); p += 4) lit += gl[i].rgba[p + 1] > 200;
        EXPECT_GT(lit, 30);
    }
}

TEST_P(BackendParity2D, TheBloomGlowsAsOnOpenGL) {
    const Picture gl = draw_bloomed(ov::GraphicsBackend::OpenGL);
    const Picture other = draw_bloomed(GetParam());
    ASSERT_EQ(gl.rgba.size(), static_cast<std::size_t>(scene_w * scene_h * 4));
    ASSERT_EQ(other.rgba.size(), gl.rgba.size());
    const int allowed = static_cast<int>(scene_w * scene_h * ov::test::outlier_share);
    EXPECT_LE(ov::test::pixels_beyond_tolerance(gl, other, 3), allowed);
    // The glow reaches past the square on both sides, fading outwards.
    for (const Picture* p : {&gl, &other}) {
        EXPECT_GT(pixel(*p, 64, 45)[0], pixel(*p, 74, 45)[0]);
        EXPECT_GT(pixel(*p, 74, 45)[0], 0);
        EXPECT_GT(pixel(*p, 26, 45)[0], 0);
    }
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
