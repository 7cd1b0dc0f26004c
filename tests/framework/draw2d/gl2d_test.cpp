// The 2D submission layer: exact pass-through to the renderer's 2D batch.

#include "bitmap_test_support.h"

#include "draw2d/gl2d.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using ov::detail::PrimitiveType;
using ov::detail::Vertex2D;
using ov_test::BitmapPtr;
using Gl2d = ov_test::RecordingDisplayTest;

// A call such as gl2d_submit(3, ...) can therefore reach only the overload that takes an unsigned
// mode code.
static_assert(!std::is_convertible_v<int, PrimitiveType>, "a bare number never picks a primitive");

TEST_F(Gl2d, PrimitiveTypesPassUnchangedWithTheirVertices) {
    const Vertex2D triangle[3] = {ov::detail::vertex_2d(1, 2, 0, 0, ov::Colour(255, 0, 0, 255)),
                                  ov::detail::vertex_2d(3, 4, 1, 0, ov::Colour(0, 255, 0, 255)),
                                  ov::detail::vertex_2d(5, 6, 1, 1, ov::Colour(0, 0, 255, 255))};
    ov::detail::gl2d_submit(PrimitiveType::Triangles, triangle, 3, 7);
    const auto* submit = log().last("submit_2d");
    ASSERT_NE(submit, nullptr);
    // The ids are the primitive type, the vertex count and the texture: the first 3 is Triangles,
    // the second counts the corners, and 7 is the last argument.
    EXPECT_EQ(submit->ids, (std::vector<std::uint64_t>{3, 3, 7}));
    ASSERT_EQ(submit->vertices.size(), 3u);
    EXPECT_EQ(submit->vertices[1].x, 3.0f);
    EXPECT_EQ(submit->vertices[1].y, 4.0f);
    EXPECT_EQ(submit->vertices[1].u, 1.0f);
    // Colour channels arrive as floats, so the second corner's green of 255 is recorded as 1.0.
    EXPECT_EQ(submit->vertices[1].g, 1.0f);
    EXPECT_EQ(submit->vertices[2].b, 1.0f);
}

TEST_F(Gl2d, ModeCodesAreNumberedApartFromPrimitiveTypes) {
    struct Case {
        unsigned mode;
        PrimitiveType type;
    };
    const Vertex2D vertex;
    // Codes 0, 1, 2 and 4 each have a type of their own here; 3, 5, 6 and the largest unsigned
    // value all fall back to a fan.
    for (const Case& c :
         {Case{0, PrimitiveType::Points}, Case{1, PrimitiveType::Lines}, Case{2, PrimitiveType::LineLoop},
          Case{3, PrimitiveType::TriangleFan}, Case{4, PrimitiveType::Triangles}, Case{5, PrimitiveType::TriangleFan},
          Case{6, PrimitiveType::TriangleFan}, Case{0xffffffffu, PrimitiveType::TriangleFan}}) {
        log().clear();
        ov::detail::gl2d_submit(c.mode, &vertex, 1, 0);
        ASSERT_EQ(log().count("submit_2d"), 1u);
        EXPECT_EQ(log().last("submit_2d")->ids[0], static_cast<std::uint64_t>(c.type)) << c.mode;
    }
    // A bare 3 is a mode code (a fan), never PrimitiveType's triangles.
    log().clear();
    ov::detail::gl2d_submit(3, &vertex, 1, 0);
    EXPECT_EQ(log().last("submit_2d")->ids[0], static_cast<std::uint64_t>(PrimitiveType::TriangleFan));
}

TEST_F(Gl2d, PrepareSetsThePremultipliedSwitchAfterBeginningEverySubmission) {
    BitmapPtr image(ov::create_bitmap(2, 2));
    BitmapPtr target(ov::create_render_target(2, 2));
    // Drops whatever making the two bitmaps recorded, so that the list below starts with the first
    // prepare.
    log().clear();
    ov::detail::gl2d_prepare(64, 32, target.get());
    ov::detail::gl2d_prepare(64, 32, target.get()); // set again, even unchanged
    ov::detail::gl2d_prepare(64, 32, image.get());
    ov::detail::gl2d_prepare(64, 32, nullptr);
    EXPECT_EQ(log().names(),
              (std::vector<std::string>{"begin_2d", "set_premultiplied_alpha", "begin_2d", "set_premultiplied_alpha",
                                        "begin_2d", "set_premultiplied_alpha", "begin_2d", "set_premultiplied_alpha"}));
    // The switch is 1 for a render target and 0 both for an ordinary bitmap and for no bitmap. It
    // follows each begin_2d, so no submission inherits the setting of the one before.
    const auto switches = log().named("set_premultiplied_alpha");
    EXPECT_EQ(switches[0]->ids, std::vector<std::uint64_t>{1});
    EXPECT_EQ(switches[1]->ids, std::vector<std::uint64_t>{1});
    EXPECT_EQ(switches[2]->ids, std::vector<std::uint64_t>{0});
    EXPECT_EQ(switches[3]->ids, std::vector<std::uint64_t>{0});
    EXPECT_EQ(log().last("begin_2d")->ids, (std::vector<std::uint64_t>{64, 32}));
}

TEST_F(Gl2d, BatchControlPassesThrough) {
    EXPECT_TRUE(ov::detail::gl2d_init());
    EXPECT_TRUE(ov::detail::gl2d_begin(10, 20));
    ov::detail::gl2d_flush();
    ov::detail::gl2d_shutdown();
    EXPECT_EQ(log().names(), (std::vector<std::string>{"initialise_2d", "begin_2d", "flush_2d", "shutdown_2d"}));
    // From here the renderer reports failure for these two calls, and the wrappers must hand that
    // result back.
    log().fail("initialise_2d");
    log().fail("begin_2d");
    EXPECT_FALSE(ov::detail::gl2d_init());
    EXPECT_FALSE(ov::detail::gl2d_begin(10, 20));
}

// Taking arrays by reference fixes the length at 16 and lets callers write the expected matrix as
// a braced list.
void expect_matrix(const float (&actual)[16], const float (&expected)[16]) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << "element " << i;
    }
}

TEST_F(Gl2d, OrthoMatrixMapsPixelsToClipSpaceWithTheScreenOffset) {
    float m[16];
    ov::detail::gl2d_ortho_matrix(200, 100, m);
    // Elements 12 to 15 hold the translation. The scales are 2 / 200 = 0.01 and -2 / 100 = -0.02,
    // negative because pixel rows count downwards while clip space points up.
    expect_matrix(m, {0.01f, 0, 0, 0, 0, -0.02f, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1});

    ov::detail::set_screen_offset(10, 5);
    ov::detail::gl2d_ortho_matrix(200, 100, m);
    // The offset outlives the call that set it, so it goes back to zero before it can shift
    // another test. The matrix in `m` is already computed.
    ov::detail::set_screen_offset(0, 0);
    expect_matrix(m, {0.01f, 0, 0, 0, 0, -0.02f, 0, 0, 0, 0, -1, 0, -0.9f, 0.9f, 0, 1});
    // Pixel (x, y) lands at (2(x + 10)/200 - 1, 1 - 2(y + 5)/100).
    const float x = 50;
    const float y = 20;
    // With x = 50 both sides are -0.4, since 0.01 * 50 - 0.9 equals 2 * 60 / 200 - 1. With y = 20
    // both are 0.5.
    EXPECT_FLOAT_EQ(m[0] * x + m[12], 2 * (x + 10) / 200 - 1);
    EXPECT_FLOAT_EQ(m[5] * y + m[13], 1 - 2 * (y + 5) / 100);

    // A side of zero or less gives a scale of 0 instead of a division by it, while the translation
    // stays at -1 and 1.
    ov::detail::gl2d_ortho_matrix(0, -4, m);
    expect_matrix(m, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1});
}

} // namespace
