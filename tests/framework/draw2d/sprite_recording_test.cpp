// Sprites, sprite batches, the clip rectangle and the cursor, checked vertex
// by vertex on the recording renderer (a 64 x 48 screen).

#include "bitmap_test_support.h"

#include "core/input.h"
#include "draw2d/clip_rect.h"
#include "draw2d/sprite.h"
#include "draw2d/sprite_batch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using ov::detail::PrimitiveType;
using ov::test::RendererCall;
using ov_test::BitmapPtr;
using Sprites = ov_test::RecordingDisplayTest;

constexpr float tolerance = 1e-4f;
constexpr std::uint64_t fan = static_cast<std::uint64_t>(PrimitiveType::TriangleFan);
constexpr std::uint64_t triangles = static_cast<std::uint64_t>(PrimitiveType::Triangles);

// Expected position, texture coordinate and colour of one vertex.
struct V {
    float x, y, u, v;
    // Opaque white by default, so rows that leave the colour out expect an untinted sprite.
    std::array<float, 4> colour = {1, 1, 1, 1};
};

::testing::AssertionResult same_vertices(const std::vector<ov::detail::Vertex2D>& got, const std::vector<V>& want) {
    // Comparing the counts first keeps want[i] in range below, and lets an empty submission fail
    // with a message.
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << got.size() << " vertices, expected " << want.size();
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& g = got[i];
        const V& w = want[i];
        const float have[8] = {g.x, g.y, g.u, g.v, g.r, g.g, g.b, g.a};
        const float expect[8] = {w.x, w.y, w.u, w.v, w.colour[0], w.colour[1], w.colour[2], w.colour[3]};
        for (int c = 0; c < 8; ++c) {
            if (std::fabs(have[c] - expect[c]) > tolerance) {
                return ::testing::AssertionFailure()
                       << "vertex " << i << ": got (" << g.x << "," << g.y << " uv " << g.u << "," << g.v << " rgba "
                       << g.r << "," << g.g << "," << g.b << "," << g.a << "), expected (" << w.x << "," << w.y
                       << " uv " << w.u << "," << w.v << " rgba " << w.colour[0] << "," << w.colour[1] << ","
                       << w.colour[2] << "," << w.colour[3] << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Base for tests that draw a 16 x 8 bitmap. The unequal sides make a swap of width and height show
// in the corners. The bitmap has no texture until it is first drawn.
class SpriteTest : public Sprites {
protected:
    void SetUp() override {
        Sprites::SetUp();
        sprite.reset(ov::create_bitmap(16, 8));
        ASSERT_TRUE(sprite);
    }

    // The single submission of one draw, checked for type, count and texture.
    const RendererCall& only_submit(std::uint64_t type, std::uint64_t texture) {
        // Counts what was recorded since the last log().clear(), so a test that draws several
        // times clears before each draw. The result refers to the log's own record and must be
        // read before the next clear.
        const auto submits = log().named("submit_2d");
        EXPECT_EQ(submits.size(), 1u);
        // Returned when the count is wrong: it has no vertices, so the caller's comparison fails
        // cleanly. It is static because a reference to it leaves the function.
        static const RendererCall none;
        if (submits.size() != 1) {
            return none;
        }
        EXPECT_EQ(submits[0]->ids[0], type);
        EXPECT_EQ(submits[0]->ids[1], submits[0]->vertices.size());
        EXPECT_EQ(submits[0]->ids[2], texture);
        return *submits[0];
    }

    BitmapPtr sprite;
};

// The first draw of a bitmap does the late work as well: it creates the texture and uploads the
// pixels before the 2D pass begins, then sets the alpha mode, 0 for an ordinary bitmap, ahead of
// the submission.
TEST_F(SpriteTest, DrawSpriteBeginsPreparesAndSubmitsOneFan) {
    ov::draw_sprite(sprite.get(), 10, 20);
    EXPECT_EQ(calls_among({"create_texture", "upload_texture", "begin_2d", "set_premultiplied_alpha", "submit_2d"}),
              (std::vector<std::string>{"create_texture", "upload_texture", "begin_2d", "set_premultiplied_alpha",
                                        "submit_2d"}));
    EXPECT_EQ(log().last("begin_2d")->ids, (std::vector<std::uint64_t>{64, 48}));
    EXPECT_EQ(log().last("set_premultiplied_alpha")->ids, (std::vector<std::uint64_t>{0}));
    // Corners run clockwise from the top left, the order a fan needs: 10 + 16 = 26 on the right,
    // 20 + 8 = 28 at the bottom.
    EXPECT_TRUE(same_vertices(only_submit(fan, sprite->texture).vertices,
                              {{10, 20, 0, 0}, {26, 20, 1, 0}, {26, 28, 1, 1}, {10, 28, 0, 1}}));
}

TEST_F(SpriteTest, SingleSpriteFormsPlaceTheirCornersAndTextureCoordinates) {
    struct Case {
        const char* name;
        std::function<void(ov::Bitmap*)> draw;
        std::vector<V> corners;
    };
    // Flipped rows keep the positions and exchange the texture coordinates; turned rows start at
    // the bitmap's own top left, wherever it lands. For 90 degrees the half size is 8 by 4: the
    // offset (-8, -4) turns into (4, -8), which about (30, 20) gives (34, 12). In the first region
    // row, source x 4 and width 8 of 16 give u 0.25 to 0.75, and the pivot (8, 4) is measured
    // inside the destination box.
    const std::vector<Case> cases = {
        {"stretched",
         [](ov::Bitmap* b) { ov::draw_sprite_stretched(b, 1, 2, 30, 40); },
         {{1, 2, 0, 0}, {31, 2, 1, 0}, {31, 42, 1, 1}, {1, 42, 0, 1}}},
        {"stretched keeping the width",
         [](ov::Bitmap* b) { ov::draw_sprite_stretched(b, 0, 0, -1, 50); },
         {{0, 0, 0, 0}, {16, 0, 1, 0}, {16, 50, 1, 1}, {0, 50, 0, 1}}},
        {"stretched to width 0 is drawn degenerate",
         [](ov::Bitmap* b) { ov::draw_sprite_stretched(b, 5, 5, 0, 8); },
         {{5, 5, 0, 0}, {5, 5, 1, 0}, {5, 13, 1, 1}, {5, 13, 0, 1}}},
        {"h flip",
         [](ov::Bitmap* b) { ov::draw_sprite_h_flip(b, 10, 20); },
         {{10, 20, 1, 0}, {26, 20, 0, 0}, {26, 28, 0, 1}, {10, 28, 1, 1}}},
        {"v flip",
         [](ov::Bitmap* b) { ov::draw_sprite_v_flip(b, 10, 20); },
         {{10, 20, 0, 1}, {26, 20, 1, 1}, {26, 28, 1, 0}, {10, 28, 0, 0}}},
        // A quarter turn clockwise: the top edge becomes the right side.
        {"rotated 90",
         [](ov::Bitmap* b) { ov::draw_sprite_rotated(b, 30, 20, 90); },
         {{34, 12, 0, 0}, {34, 28, 1, 0}, {26, 28, 1, 1}, {26, 12, 0, 1}}},
        {"rotated 0",
         [](ov::Bitmap* b) { ov::draw_sprite_rotated(b, 30, 20, 0); },
         {{22, 16, 0, 0}, {38, 16, 1, 0}, {38, 24, 1, 1}, {22, 24, 0, 1}}},
        {"rotated stretched",
         [](ov::Bitmap* b) { ov::draw_sprite_rotated_stretched(b, 30, 20, 180, 4, 2); },
         {{32, 21, 0, 0}, {28, 21, 1, 0}, {28, 19, 1, 1}, {32, 19, 0, 1}}},
        {"region rotated 0",
         [](ov::Bitmap* b) { ov::draw_sprite_region_rotated(b, 4, 2, 8, 4, 10, 10, 16, 8, 8, 4, 0); },
         {{10, 10, 0.25f, 0.25f}, {26, 10, 0.75f, 0.25f}, {26, 18, 0.75f, 0.75f}, {10, 18, 0.25f, 0.75f}}},
        // Turning about the box's top-left corner leaves that corner in place.
        {"region rotated 90 about its corner",
         [](ov::Bitmap* b) { ov::draw_sprite_region_rotated(b, 0, 0, 16, 8, 10, 10, 16, 8, 0, 0, 90); },
         {{10, 10, 0, 0}, {10, 26, 1, 0}, {2, 26, 1, 1}, {2, 10, 0, 1}}},
        // A region reaching past the bitmap keeps its coordinates beyond 1.
        {"region past the edge",
         [](ov::Bitmap* b) { ov::draw_sprite_region_rotated(b, 8, 4, 16, 8, 0, 0, 16, 8, 0, 0, 0); },
         {{0, 0, 0.5f, 0.5f}, {16, 0, 1.5f, 0.5f}, {16, 8, 1.5f, 1.5f}, {0, 8, 0.5f, 1.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log().clear();
        c.draw(sprite.get());
        EXPECT_TRUE(same_vertices(only_submit(fan, sprite->texture).vertices, c.corners));
    }
}

TEST_F(SpriteTest, RegionFlippedMirrorsOrTransposesTheRegion) {
    const ov::Colour tint(255, 128, 0, 51);
    const std::array<float, 4> t = {1.0f, 128 / 255.0f, 0.0f, 51 / 255.0f};
    // Region (0, 0, 8, 4) of the 16 x 8 bitmap: u 0 to 0.5, v 0 to 0.5.
    struct Case {
        bool h, v, swap;
        std::array<std::array<float, 2>, 4> uv; // TL, TR, BR, BL
    };
    // The swap comes first and the flips then act on the box, not on the region. Swap alone puts
    // the region's bottom left (0, 0.5) at the top right; adding h exchanges left and right, so
    // that corner moves to the top left, which makes a quarter turn clockwise.
    const Case cases[] = {
        {false, false, false, {{{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}}}},
        {true, false, false, {{{0.5f, 0}, {0, 0}, {0, 0.5f}, {0.5f, 0.5f}}}},
        {false, true, false, {{{0, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}, {0, 0}}}},
        {true, true, false, {{{0.5f, 0.5f}, {0, 0.5f}, {0, 0}, {0.5f, 0}}}},
        // Transposed: the region's top-right corner lands on the box's bottom left.
        {false, false, true, {{{0, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}}}},
        {true, false, true, {{{0, 0.5f}, {0, 0}, {0.5f, 0}, {0.5f, 0.5f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "h " << c.h << " v " << c.v << " swap " << c.swap);
        log().clear();
        ov::draw_sprite_region_flipped(sprite.get(), 0, 0, 8, 4, 2, 3, 20, 10, c.h, c.v, c.swap, tint);
        EXPECT_TRUE(same_vertices(only_submit(fan, sprite->texture).vertices, {{2, 3, c.uv[0][0], c.uv[0][1], t},
                                                                               {22, 3, c.uv[1][0], c.uv[1][1], t},
                                                                               {22, 13, c.uv[2][0], c.uv[2][1], t},
                                                                               {2, 13, c.uv[3][0], c.uv[3][1], t}}));
    }
}

// Two kinds of refusal: first the drawing forms are given bitmaps that cannot be used as a source,
// then a usable bitmap with empty or negative sizes. Either way the refusal shows as a missing
// submission.
TEST_F(SpriteTest, RefusedSpritesSubmitNothing) {
    BitmapPtr target(ov::create_render_target(8, 8));
    BitmapPtr failing(ov::create_bitmap(4, 4));
    // Textures are created on first draw, so this makes the bitmap named failing fail there, after
    // it was created without trouble.
    log().fail("create_texture");
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    log().clear();

    const std::vector<std::pair<const char*, ov::Bitmap*>> refused = {
        {"null", nullptr}, {"screen", ov::screen}, {"bound target", target.get()}, {"failing upload", failing.get()}};
    for (const auto& [name, bitmap] : refused) {
        SCOPED_TRACE(name);
        ov::draw_sprite(bitmap, 0, 0);
        ov::draw_sprite_stretched(bitmap, 0, 0, 4, 4);
        ov::draw_sprite_h_flip(bitmap, 0, 0);
        ov::draw_sprite_v_flip(bitmap, 0, 0);
        ov::draw_sprite_rotated(bitmap, 0, 0, 30);
        ov::draw_sprite_rotated_stretched(bitmap, 0, 0, 30, 4, 4);
        ov::draw_sprite_region_rotated(bitmap, 0, 0, 2, 2, 0, 0, 4, 4, 0, 0, 0);
        ov::draw_sprite_region_flipped(bitmap, 0, 0, 2, 2, 0, 0, 4, 4, false, false, false, ov::Colour(255, 255, 255));
        ov::draw_sprite_batch(bitmap, {ov::SpriteInstance{}});
        ov::draw_sprite_ex(bitmap, ov::SpriteParams{});
        EXPECT_EQ(log().count("submit_2d"), 0u);
    }
    ov::end_render_target();
    // Needed before the size checks: sprite has not been drawn yet, and a failing texture would
    // refuse it whatever its size, hiding the check.
    log().stop_failing("create_texture");

    // Sizes the forms themselves refuse, on an acceptable bitmap.
    log().clear();
    // Each of the six sized calls has a single bad size, 0 or -1, and the rest valid, so each
    // check is shown on its own. draw_sprite_stretched differs, as it takes a width of 0 and
    // submits a flat quad.
    ov::draw_sprite_rotated_stretched(sprite.get(), 0, 0, 0, 0, 4);
    ov::draw_sprite_rotated_stretched(sprite.get(), 0, 0, 0, 4, 0);
    ov::draw_sprite_region_rotated(sprite.get(), 0, 0, 0, 2, 0, 0, 4, 4, 0, 0, 0);
    ov::draw_sprite_region_rotated(sprite.get(), 0, 0, 2, 2, 0, 0, 4, 0, 0, 0, 0);
    ov::draw_sprite_region_flipped(sprite.get(), 0, 0, 2, 0, 0, 0, 4, 4, false, false, false, ov::Colour(1, 1, 1));
    ov::draw_sprite_region_flipped(sprite.get(), 0, 0, 2, 2, 0, 0, -1, 4, false, false, false, ov::Colour(1, 1, 1));
    ov::draw_sprite_batch(sprite.get(), {});
    EXPECT_EQ(log().count("submit_2d"), 0u);
}

// draw_sprite corrects for OpenGL storing a target bottom row first by putting v 1 at the top; on
// Vulkan the top has v 0. The stretched form applies no correction on either back end.
TEST_F(SpriteTest, RenderTargetsAreUprightOnlyThroughDrawSpriteOnOpenGL) {
    struct Case {
        ov::GraphicsBackend backend;
        float draw_sprite_top_v; // v at the top corners of draw_sprite
    };
    for (const Case& c : {Case{ov::GraphicsBackend::OpenGL, 1.0f}, Case{ov::GraphicsBackend::Vulkan, 0.0f}}) {
        SCOPED_TRACE(static_cast<int>(c.backend));
        ov::display_shutdown();
        ASSERT_TRUE(ov::set_graphics_backend(c.backend));
        ASSERT_TRUE(ov::set_gfx_mode(1, screen_w, screen_h, 0, 0));
        BitmapPtr target(ov::create_render_target(8, 4));
        ASSERT_TRUE(target);
        log().clear();

        ov::draw_sprite(target.get(), 0, 0);
        // Colours in a render target are already multiplied by alpha from being drawn there, so it
        // is drawn with premultiplied alpha on, where an ordinary bitmap has it off.
        EXPECT_EQ(log().last("set_premultiplied_alpha")->ids, (std::vector<std::uint64_t>{1}));
        const float top = c.draw_sprite_top_v;
        EXPECT_TRUE(same_vertices(only_submit(fan, target->texture).vertices,
                                  {{0, 0, 0, top}, {8, 0, 1, top}, {8, 4, 1, 1 - top}, {0, 4, 0, 1 - top}}));
        log().clear();
        ov::draw_sprite_stretched(target.get(), 0, 0, -1, -1);
        EXPECT_TRUE(same_vertices(only_submit(fan, target->texture).vertices,
                                  {{0, 0, 0, 0}, {8, 0, 1, 0}, {8, 4, 1, 1}, {0, 4, 0, 1}}));
    }
    // The chosen back end outlasts a shutdown, so OpenGL is put back for the tests that follow.
    ov::display_shutdown();
    ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
}

// Runs its tests inside an open normal pass. The sprite is 16 x 8 and its normal map 32 x 16, so
// the vertices tell which of the two was drawn; the target has the screen's size.
class NormalPassTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        normals.reset(ov::create_bitmap(32, 16));
        target.reset(ov::create_render_target(64, 48));
        ASSERT_TRUE(normals && target);
        ov::set_normal_map(sprite.get(), normals.get());
        ASSERT_TRUE(ov::begin_normal_pass(target.get()));
        log().clear();
    }
    void TearDown() override { ov::end_normal_pass(); }

    BitmapPtr normals;
    BitmapPtr target;
};

// In the pass a sprite's vertex colour carries its transform instead of a tint: red is cos * 0.5 +
// 0.5, green is sin * 0.5 + 0.5, blue is 1 unmirrored and 0 mirrored, and alpha is -1, which no
// real colour can have. An unturned sprite gives (1, 0.5, 1).
TEST_F(NormalPassTest, SpritesDrawTheNormalMapWithTheirTransformColour) {
    using C = std::array<float, 4>;
    struct Case {
        const char* name;
        std::function<void(ov::Bitmap*)> draw;
        C colour;
    };
    const float c30 = std::cos(3.1415927f * 30 / 180) * 0.5f + 0.5f;
    const float s30 = std::sin(3.1415927f * 30 / 180) * 0.5f + 0.5f;
    const ov::Colour tint(10, 20, 30, 40);
    const auto flipped = [&](bool h, bool v, bool swap) {
        // Captured by value because h, v and swap are gone once the outer function has returned.
        return [=](ov::Bitmap* b) { ov::draw_sprite_region_flipped(b, 0, 0, 2, 2, 0, 0, 4, 4, h, v, swap, tint); };
    };
    // The flipped rows split each combination into a turn and at most one mirror. h alone is a
    // half turn plus a vertical mirror, hence cos -1 and blue 0; h with v is a half turn with no
    // mirror, blue 1; swap with h is a plain quarter turn, cos 0 and sin 1; swap with v turns the
    // other way, sin -1 and green 0.
    const std::vector<Case> cases = {
        {"draw_sprite", [](ov::Bitmap* b) { ov::draw_sprite(b, 0, 0); }, C{1, 0.5f, 1, -1}},
        {"stretched", [](ov::Bitmap* b) { ov::draw_sprite_stretched(b, 0, 0, 5, 5); }, C{1, 0.5f, 1, -1}},
        {"h flip", [](ov::Bitmap* b) { ov::draw_sprite_h_flip(b, 0, 0); }, C{0, 0.5f, 0, -1}},
        {"v flip", [](ov::Bitmap* b) { ov::draw_sprite_v_flip(b, 0, 0); }, C{1, 0.5f, 0, -1}},
        {"rotated", [](ov::Bitmap* b) { ov::draw_sprite_rotated(b, 0, 0, 30); }, C{c30, s30, 1, -1}},
        {"rotated stretched", [](ov::Bitmap* b) { ov::draw_sprite_rotated_stretched(b, 0, 0, 30, 3, 3); },
         C{c30, s30, 1, -1}},
        {"region rotated", [](ov::Bitmap* b) { ov::draw_sprite_region_rotated(b, 0, 0, 2, 2, 0, 0, 4, 4, 1, 1, 30); },
         C{c30, s30, 1, -1}},
        // The region-flipped table: the tint is ignored in every row.
        {"flipped none", flipped(false, false, false), C{1, 0.5f, 1, -1}},
        {"flipped h", flipped(true, false, false), C{0, 0.5f, 0, -1}},
        {"flipped v", flipped(false, true, false), C{1, 0.5f, 0, -1}},
        {"flipped hv", flipped(true, true, false), C{0, 0.5f, 1, -1}},
        {"flipped swap", flipped(false, false, true), C{0.5f, 1, 0, -1}},
        {"flipped h swap", flipped(true, false, true), C{0.5f, 1, 1, -1}},
        {"flipped v swap", flipped(false, true, true), C{0.5f, 0, 1, -1}},
        {"flipped hv swap", flipped(true, true, true), C{0.5f, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log().clear();
        c.draw(sprite.get());
        const RendererCall& submit = only_submit(fan, normals->texture);
        ASSERT_EQ(submit.vertices.size(), 4u);
        for (const auto& v : submit.vertices) {
            EXPECT_TRUE(same_vertices({v}, {{v.x, v.y, v.u, v.v, c.colour}}));
        }
    }
    // The drawn bitmap is the normal map, at its own size.
    log().clear();
    ov::draw_sprite(sprite.get(), 0, 0);
    EXPECT_FLOAT_EQ(log().last("submit_2d")->vertices[2].x, 32.0f);
    EXPECT_FLOAT_EQ(log().last("submit_2d")->vertices[2].y, 16.0f);
}

// Drawn as it is, the bitmap's colours would land in the target as if they were normals, so both
// forms skip it.
TEST_F(NormalPassTest, ABitmapWithoutANormalMapDrawsNothing) {
    BitmapPtr plain(ov::create_bitmap(4, 4));
    ov::draw_sprite(plain.get(), 0, 0);
    ov::draw_sprite_batch(plain.get(), {ov::SpriteInstance{}});
    EXPECT_EQ(log().count("submit_2d"), 0u);
}

TEST_F(NormalPassTest, BatchColoursFollowTurnAndMirror) {
    struct Case {
        float scale_x, scale_y, angle;
        float cos_sign; // cos' and sin' are negated for a negative x scale
        float m;
    };
    // A negative x scale is a half turn plus a y mirror, so it negates cos and sin and flips m; a
    // negative y scale flips m alone. Row two: sin 1 negated gives green 0, with cos 0 giving red
    // 0.5. With both negative the mirrors cancel and m is 1 again.
    for (const Case& c :
         {Case{1, 1, 90, 1, 1}, Case{-2, 1, 90, -1, 0}, Case{1, -1, 30, 1, 0}, Case{-1, -1, 30, -1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.scale_x << " " << c.scale_y << " " << c.angle);
        log().clear();
        ov::SpriteInstance instance;
        instance.scale_x = c.scale_x;
        instance.scale_y = c.scale_y;
        instance.angle = c.angle;
        ov::draw_sprite_batch(sprite.get(), {instance});
        const float theta = 3.1415927f * c.angle / 180;
        const std::array<float, 4> want = {c.cos_sign * std::cos(theta) * 0.5f + 0.5f,
                                           c.cos_sign * std::sin(theta) * 0.5f + 0.5f, c.m, -1};
        const RendererCall& submit = only_submit(triangles, normals->texture);
        ASSERT_EQ(submit.vertices.size(), 6u);
        EXPECT_TRUE(same_vertices({submit.vertices[0]}, {{submit.vertices[0].x, submit.vertices[0].y,
                                                          submit.vertices[0].u, submit.vertices[0].v, want}}));
    }
}

TEST_F(SpriteTest, BatchInstancesBecomeTwoTrianglesEach) {
    BitmapPtr small(ov::create_bitmap(10, 4));
    ov::SpriteInstance turned;
    turned.x = 100;
    turned.y = 50;
    turned.scale_x = 2;
    turned.scale_y = 1;
    turned.angle = 90;
    turned.tint = ov::Colour(255, 0, 0, 255);
    ov::SpriteInstance region; // a region at its own size, mirrored in x
    region.x = 10;
    region.y = 10;
    region.scale_x = -1;
    region.src_x = 5;
    region.src_y = 0;
    region.src_w = 5;
    region.src_h = 2;
    ov::draw_sprite_batch(small.get(), {turned, region});

    const std::array<float, 4> red = {1, 0, 0, 1};
    // Size 10 x 4 scaled by (2, 1) is 20 x 4, and turning the half size (10, 2) by 90 degrees
    // takes the top left from (-10, -2) to (2, -10), so to (102, 40).
    const V tl{102, 40, 0, 0, red}, tr{102, 60, 1, 0, red}, br{98, 60, 1, 1, red}, bl{98, 40, 0, 1, red};
    // The mirror moves positions and leaves the texture coordinates alone: half of 5 is 2.5, so
    // the left edge of the region lands on the right, at 12.5. u runs from 5 / 10 to 1.
    const V rtl{12.5f, 9, 0.5f, 0}, rtr{7.5f, 9, 1, 0}, rbr{7.5f, 11, 1, 0.5f}, rbl{12.5f, 11, 0.5f, 0.5f};
    EXPECT_TRUE(same_vertices(only_submit(triangles, small->texture).vertices,
                              {tl, tr, br, tl, br, bl, rtl, rtr, rbr, rtl, rbr, rbl}));
}

TEST_F(SpriteTest, LargeBatchesSplitIntoChunksOf8192Sprites) {
    const std::vector<ov::SpriteInstance> many(20000);
    ov::draw_sprite_batch(sprite.get(), many);
    const auto submits = log().named("submit_2d");
    ASSERT_EQ(submits.size(), 3u);
    // 20000 sprites are 8192 + 8192 + 3616, at six vertices a sprite. The chunks share one
    // begin_2d, since they belong to the same pass.
    const std::uint64_t sizes[] = {49152, 49152, 21696};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(submits[i]->ids, (std::vector<std::uint64_t>{triangles, sizes[i], sprite->texture}));
    }
    EXPECT_EQ(log().count("begin_2d"), 1u);
    // Exactly one chunk: one submission.
    log().clear();
    ov::draw_sprite_batch(sprite.get(), std::vector<ov::SpriteInstance>(ov::sprite_batch_chunk));
    EXPECT_EQ(log().count("submit_2d"), 1u);
}

// The pivot is a fraction of the drawn size and lands on (x, y), whatever the turn, flip or scale.
TEST_F(SpriteTest, DrawSpriteExKeepsThePivotInPlace) {
    struct Case {
        const char* name;
        ov::SpriteParams params;
        std::vector<V> corners; // TL, TR, BR of the first triangle
    };
    ov::SpriteParams top_left;
    top_left.x = 10;
    top_left.y = 20;
    ov::SpriteParams centred = top_left;
    centred.pivot_x = centred.pivot_y = 0.5f;
    ov::SpriteParams flipped = top_left;
    flipped.flip_x = true;
    ov::SpriteParams turned = top_left; // a quarter turn about the top-left pivot
    turned.angle = 90;
    ov::SpriteParams scaled_region = top_left;
    // Region 8 x 4 at an x scale of 2 is drawn 16 x 4; with the pivot at its bottom right the top
    // left is (10 - 16, 20 - 4) = (-6, 16).
    scaled_region.pivot_x = scaled_region.pivot_y = 1;
    scaled_region.scale_x = 2;
    scaled_region.src_x = 8;
    scaled_region.src_w = 8;
    scaled_region.src_h = 4;
    const std::vector<Case> cases = {
        {"pivot top left", top_left, {{10, 20, 0, 0}, {26, 20, 1, 0}, {26, 28, 1, 1}}},
        {"pivot centre", centred, {{2, 16, 0, 0}, {18, 16, 1, 0}, {18, 24, 1, 1}}},
        {"flipped in place", flipped, {{26, 20, 0, 0}, {10, 20, 1, 0}, {10, 28, 1, 1}}},
        {"turned about the pivot", turned, {{10, 20, 0, 0}, {10, 36, 1, 0}, {2, 36, 1, 1}}},
        {"scaled region, pivot bottom right", scaled_region, {{-6, 16, 0.5f, 0}, {10, 16, 1, 0}, {10, 20, 1, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log().clear();
        ov::draw_sprite_ex(sprite.get(), c.params);
        const RendererCall& submit = only_submit(triangles, sprite->texture);
        ASSERT_EQ(submit.vertices.size(), 6u);
        EXPECT_TRUE(same_vertices({submit.vertices.begin(), submit.vertices.begin() + 3}, c.corners));
    }
}

TEST_F(Sprites, ClipRectangleReachesTheRendererOnlyWhenItChanges) {
    // A negative width is taken as 0, an empty rectangle, and that is what the renderer and
    // get_clip_rect both report.
    ov::set_clip_rect(10, 20, -5, 30);
    const auto* set = log().last("set_clip_rect_2d");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->ids, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(set->values, (std::vector<float>{10, 20, 0, 30}));
    int x = -1, y = -1, w = -1, h = -1;
    EXPECT_TRUE(ov::get_clip_rect(&x, &y, &w, &h));
    EXPECT_EQ((std::array<int, 4>{x, y, w, h}), (std::array<int, 4>{10, 20, 0, 30}));
    EXPECT_TRUE(ov::get_clip_rect(nullptr, nullptr, nullptr, nullptr));

    log().clear();
    // The first call turns clipping off, the second finds it off and sends nothing. The rectangle
    // itself is kept, so get_clip_rect returns false and still fills in 10 and 30.
    ov::clear_clip_rect();
    ov::clear_clip_rect();
    ASSERT_EQ(log().count("set_clip_rect_2d"), 1u);
    EXPECT_EQ(log().last("set_clip_rect_2d")->ids, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(log().last("set_clip_rect_2d")->values, (std::vector<float>{10, 20, 0, 30}));
    EXPECT_FALSE(ov::get_clip_rect(&x, nullptr, nullptr, &h));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(h, 30);
}

TEST_F(Sprites, SwitchingTargetsTurnsTheClipRectangleOffFirst) {
    BitmapPtr target(ov::create_render_target(8, 8));
    for (const char* step : {"begin", "end"}) {
        SCOPED_TRACE(step);
        // Set afresh each round, because the switch in the round before turned it off. The target
        // stays bound from the first round to the second, so begin must come first.
        ov::set_clip_rect(1, 2, 3, 4);
        log().clear();
        if (std::string(step) == "begin") {
            ASSERT_TRUE(ov::begin_render_target(target.get()));
        } else {
            ov::end_render_target();
        }
        const std::string switched = std::string(step) + "_render_target";
        ASSERT_EQ(calls_among({"set_clip_rect_2d", switched}),
                  (std::vector<std::string>{"set_clip_rect_2d", switched}));
        EXPECT_EQ(log().last("set_clip_rect_2d")->ids, (std::vector<std::uint64_t>{0}));
        EXPECT_FALSE(ov::get_clip_rect(nullptr, nullptr, nullptr, nullptr));
    }
}

// The cursor goes in as the last drawing of the frame, before present, with its corner at the
// mouse position less the hot spot (4, 3), so the hot spot sits on the pointer.
TEST_F(SpriteTest, TheCursorIsDrawnAsASpriteAtItsHotSpot) {
    ov::set_mouse_bitmap(sprite.get(), 4, 3);
    log().clear();
    ov::show_video_bitmap();
    EXPECT_EQ(calls_among({"submit_2d", "present"}), (std::vector<std::string>{"submit_2d", "present"}));
    const float x = static_cast<float>(ov::mouse_x() - 4);
    const float y = static_cast<float>(ov::mouse_y() - 3);
    EXPECT_TRUE(same_vertices(log().last("submit_2d")->vertices,
                              {{x, y, 0, 0}, {x + 16, y, 1, 0}, {x + 16, y + 8, 1, 1}, {x, y + 8, 0, 1}}));

    // Hidden mouse, or a render target as the cursor: no sprite.
    ov::hide_mouse();
    log().clear();
    ov::show_video_bitmap();
    EXPECT_EQ(log().count("submit_2d"), 0u);
    ov::show_mouse();
    BitmapPtr target(ov::create_render_target(4, 4));
    ov::set_mouse_bitmap(target.get(), 0, 0);
    log().clear();
    ov::show_video_bitmap();
    EXPECT_EQ(log().count("submit_2d"), 0u);
    // The cursor setting still refers to target, which is destroyed when the test ends, so it is
    // dropped first.
    ov::set_mouse_bitmap(nullptr, 0, 0);
}

} // namespace
