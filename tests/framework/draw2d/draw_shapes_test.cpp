// Shapes on the GPU path, checked submission by submission on the recording
// renderer: primitive types, vertex counts, exact positions and texture
// coordinates, colours, textures and the premultiplied-alpha switch.

#include "bitmap_test_support.h"

#include "draw2d/draw.h"
#include "draw2d/gl2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

namespace {

using ov::detail::PrimitiveType;
using ov_test::BitmapPtr;
using Shapes = ov_test::RecordingDisplayTest;

// A bare number must never pass for a primitive type (the numeric
// gl2d_submit overload numbers fans and triangle lists the other way round).
static_assert(!std::is_convertible_v<int, PrimitiveType>);
// Only implicit conversion is ruled out. The tests still cast the other way, from PrimitiveType to
// the integers the log records.
static_assert(!std::is_convertible_v<unsigned, PrimitiveType>);

// An absolute tolerance, in pixels for positions and in texture units for u and v. Ring points go
// through float cos and sin, so exact equality would be too strict for them.
constexpr float tolerance = 1e-4f;
// Four channels with three different values: 102 / 255 = 0.4, so a submitted vertex must read 1,
// 0.4, 0, 1. Swapped or unscaled channels would show.
const ov::Colour orange(255, 102, 0, 255);
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The submissions in the order they were made. Tests that clear the log ask for a new list
// afterwards and do not reuse pointers from before the clear.
std::vector<const ov::test::RendererCall*> submits(const ov::test::RecordingLog& log) {
    return log.named("submit_2d");
}

// One expected vertex: submission `submit`, vertex `vertex` (negative counts
// from the end), position and texture coordinate.
struct Pin {
    // Counts from 0 in drawing order, so in the thick rectangle 0 is the top strip, 1 the bottom,
    // 2 the left and 3 the right.
    int submit;
    int vertex;
    // Position in pixels with y growing downwards; u and v run from 0 to 1 across the shape.
    float x, y, u, v;
};

// A shape drawn on the screen (64 x 48) and what it submits: `count`
// submissions, each of `type` with `vertices` vertices.
struct ShapeCase {
    const char* name;
    // The lambdas capture the test's locals by reference, so they may run only while that test's
    // screen pointer and spline points are in scope.
    std::function<void()> draw;
    // Shapes made of pieces submit one batch per piece: four strips for a thick rectangle, three
    // quads for a thick triangle, one line per segment for arcs and splines. The quarter turn of
    // radius 100 is about 157 pixels long and takes 40 lines, roughly 4 pixels each, while short
    // arcs still get 8.
    int count;
    PrimitiveType type;
    // Per submission, not in total. A filled ring of n segments is a fan of n + 2 vertices: the
    // centre, n points and the first point again to close it, so 16 segments give 18. A thick ring
    // is a triangle list with 6 per segment, so 40 segments give 240.
    int vertices;
    // May be empty; then only the number, type, size and colour of the submissions are checked.
    std::vector<Pin> pins;
};

// Point i of n on an ellipse, as the builder places it.
Pin ring_pin(int submit, int vertex, float cx, float cy, float rx, float ry, int i, int n) {
    // A full turn is 2 pi radians, so point 64 of 256 lies at pi / 2, straight below the centre at
    // (cx, cy + ry). Point n is a full turn and falls on point 0 again, which is how the closing
    // vertex of a fan or ring is pinned.
    const float a = (static_cast<float>(i) * 6.2831855f) / static_cast<float>(n);
    // The texture coordinate depends on the angle alone, not on the radius. The inner and outer
    // points of a thick ring at the same angle therefore share one u, v.
    return {submit,
            vertex,
            cx + rx * std::cos(a),
            cy + ry * std::sin(a),
            std::cos(a) * 0.5f + 0.5f,
            std::sin(a) * 0.5f + 0.5f};
}

// Works through a table: each case draws once into an empty log, then its submissions are compared
// with the expected count, type, vertex count and colour, and last with the pinned vertices.
TEST_F(Shapes, EachSolidShapeSubmitsItsExactVertices) {
    ov::Bitmap* s = ov::screen;
    // Four control points as x, y pairs, from P0 = (1, 2) to P3 = (50, 20). The curve must start
    // and end exactly on those two.
    const float p[8] = {1, 2, 10, 30, 40, -5, 50, 20};
    // The same points as integers, so the int overload has to give the same end points as the
    // float one.
    const int ip[8] = {1, 2, 10, 30, 40, -5, 50, 20};
    // Ring segments are twice the larger radius, held between 16 and 256: radius 5 gives 16, 12
    // gives 24, 200 gives 256. The thick ring counts from its nominal radius 20 (40 segments), not
    // its outer 22; the stroke that swallows the hole counts from the outer radius 33 (66).
    // Rectangle strokes lie inside the box, but line and ring strokes straddle the path: a line of
    // thickness 4 along y = 0 covers -2 to 2. An arc from 45 to 45 degrees is eight dots on one
    // spot, not a full circle.
    const ShapeCase cases[] = {
        {"rectfill clamped to the drawing area",
         [&] { ov::rectfill(s, -50, -50, 2000, 2000, orange); },
         1,
         PrimitiveType::TriangleFan,
         4,
         {{0, 0, 0, 0, 0, 0}, {0, 1, 64, 0, 1, 0}, {0, 2, 64, 48, 1, 1}, {0, 3, 0, 48, 0, 1}}},
        {"rectfill corners reversed",
         [&] { ov::rectfill(s, 2000, 2000, -50, -50, orange); },
         1,
         PrimitiveType::TriangleFan,
         4,
         {{0, 0, 0, 0, 0, 0}, {0, 2, 64, 48, 1, 1}}},
        {"rect thickness 1 is a loop through the corners",
         [&] { ov::rect(s, 30, 20, 10, 10, orange, 1); },
         1,
         PrimitiveType::LineLoop,
         4,
         {{0, 0, 10, 10, 0, 0}, {0, 1, 30, 10, 1, 0}, {0, 2, 30, 20, 1, 1}, {0, 3, 10, 20, 0, 1}}},
        {"rect thickness 0",
         [&] { ov::rect(s, 10, 10, 30, 20, orange, 0); },
         1,
         PrimitiveType::LineLoop,
         4,
         {{0, 2, 30, 20, 1, 1}}},
        {"rect negative thickness",
         [&] { ov::rect(s, 10, 10, 30, 20, orange, -3); },
         1,
         PrimitiveType::LineLoop,
         4,
         {{0, 0, 10, 10, 0, 0}}},
        {"rect stroke as thick as half the box is a solid box",
         [&] { ov::rect(s, 0, 0, 40, 4, orange, 3); },
         1,
         PrimitiveType::TriangleFan,
         4,
         {{0, 0, 0, 0, 0, 0}, {0, 2, 40, 4, 1, 1}}},
        {"thick rect is four strips inside the box",
         [&] { ov::rect(s, 0, 0, 40, 10, orange, 1.5f); },
         4,
         PrimitiveType::TriangleFan,
         4,
         {{0, 0, 0, 0, 0, 0},
          {0, 2, 40, 1.5f, 1, 1},
          {1, 0, 0, 8.5f, 0, 0},
          {1, 2, 40, 10, 1, 1},
          {2, 0, 0, 1.5f, 0, 0},
          {2, 2, 1.5f, 8.5f, 1, 1},
          {3, 0, 38.5f, 1.5f, 0, 0},
          {3, 2, 40, 8.5f, 1, 1}}},
        {"thin line",
         [&] { ov::line(s, 1, 2, 5, 3, orange, 1); },
         1,
         PrimitiveType::Lines,
         2,
         {{0, 0, 1, 2, 0, 0}, {0, 1, 5, 3, 1, 1}}},
        {"thin zero-length line",
         [&] { ov::line(s, 10, 10, 10, 10, orange, 1); },
         1,
         PrimitiveType::Lines,
         2,
         {{0, 0, 10, 10, 0, 0}, {0, 1, 10, 10, 1, 1}}},
        {"thick line is a quad without caps",
         [&] { ov::line(s, 0, 0, 10, 0, orange, 4); },
         1,
         PrimitiveType::TriangleFan,
         4,
         {{0, 0, 0, -2, 0, 0}, {0, 1, 0, 2, 1, 0}, {0, 2, 10, 2, 1, 1}, {0, 3, 10, -2, 0, 1}}},
        {"thick zero-length line is a dot",
         [&] { ov::line(s, 10, 10, 10, 10, orange, 4); },
         1,
         PrimitiveType::TriangleFan,
         18,
         {{0, 0, 10, 10, 0.5f, 0.5f}, {0, 1, 12, 10, 1, 0.5f}}},
        {"triangle outline",
         [&] { ov::triangle(s, 0, 0, 10, 0, 5, 8, orange, 1); },
         1,
         PrimitiveType::LineLoop,
         3,
         {{0, 0, 0, 0, 0, 0}, {0, 1, 10, 0, 1, 0}, {0, 2, 5, 8, 0.5f, 1}}},
        {"filled triangle is a list",
         [&] { ov::trianglefill(s, 0, 0, 10, 0, 5, 8, orange); },
         1,
         PrimitiveType::Triangles,
         3,
         {{0, 2, 5, 8, 0.5f, 1}}},
        {"thick triangle is three thick lines",
         [&] { ov::triangle(s, 0, 0, 10, 0, 10, 8, orange, 2); },
         3,
         PrimitiveType::TriangleFan,
         4,
         {{0, 0, 0, -1, 0, 0}, {0, 2, 10, 1, 1, 1}, {1, 0, 11, 0, 0, 0}, {1, 2, 9, 8, 1, 1}}},
        {"circle of radius 0 is 16 coincident points",
         [&] { ov::circle(s, 7, 8, 0, orange, 1); },
         1,
         PrimitiveType::LineLoop,
         16,
         {{0, 0, 7, 8, 1, 0.5f}, ring_pin(0, -1, 7, 8, 0, 0, 15, 16)}},
        {"small circles have 16 segments",
         [&] { ov::circle(s, 20, 20, 5, orange, 1); },
         1,
         PrimitiveType::LineLoop,
         16,
         {ring_pin(0, 0, 20, 20, 5, 5, 0, 16), ring_pin(0, 15, 20, 20, 5, 5, 15, 16)}},
        {"large circles have 256",
         [&] { ov::circle(s, 20, 20, 200, orange, 1); },
         1,
         PrimitiveType::LineLoop,
         256,
         {ring_pin(0, 64, 20, 20, 200, 200, 64, 256)}},
        {"filled circle",
         [&] { ov::circlefill(s, 50, 40, 5, orange); },
         1,
         PrimitiveType::TriangleFan,
         18,
         {{0, 0, 50, 40, 0.5f, 0.5f}, {0, 1, 55, 40, 1, 0.5f}, ring_pin(0, 17, 50, 40, 5, 5, 16, 16)}},
        {"filled ellipse takes n from the larger radius",
         [&] { ov::ellipsefill(s, 30, 20, 12, 3, orange); },
         1,
         PrimitiveType::TriangleFan,
         26,
         {ring_pin(0, 7, 30, 20, 12, 3, 6, 24)}},
        {"thick ring: two triangles per segment",
         [&] { ov::ellipse(s, 30, 20, 20, 10, orange, 4); },
         1,
         PrimitiveType::Triangles,
         240,
         {ring_pin(0, 0, 30, 20, 22, 12, 0, 40), ring_pin(0, 1, 30, 20, 18, 8, 0, 40),
          ring_pin(0, 2, 30, 20, 18, 8, 1, 40), ring_pin(0, 3, 30, 20, 22, 12, 0, 40),
          ring_pin(0, 4, 30, 20, 18, 8, 1, 40), ring_pin(0, 5, 30, 20, 22, 12, 1, 40),
          ring_pin(0, -1, 30, 20, 22, 12, 40, 40)}},
        {"a stroke wider than a radius fills the outer ellipse",
         [&] { ov::ellipse(s, 30, 20, 2, 30, orange, 6); },
         1,
         PrimitiveType::TriangleFan,
         68,
         {{0, 0, 30, 20, 0.5f, 0.5f}, ring_pin(0, 1, 30, 20, 5, 33, 0, 66)}},
        {"arc of radius 100 over 90 degrees",
         [&] { ov::arc(s, 0, 0, 0, 90, 100, orange, 1); },
         40,
         PrimitiveType::Lines,
         2,
         {{0, 0, 100, 0, 0, 0}, {39, 1, 100 * std::cos(1.5707963f), 100, 1, 1}}},
        {"arc through 0 degrees",
         [&] { ov::arc(s, 20, 20, 350, 10, 10, orange, 1); },
         8,
         PrimitiveType::Lines,
         2,
         {{0, 0, 20 + 10 * std::cos(350 * 0.017453292f), 20 + 10 * std::sin(350 * 0.017453292f), 0, 0},
          {7, 1, 20 + 10 * std::cos(350 * 0.017453292f), 20 - 10 * std::sin(350 * 0.017453292f), 1, 1}}},
        {"arc from an angle to itself",
         [&] { ov::arc(s, 20, 20, 45, 45, 10, orange, 3); },
         8,
         PrimitiveType::TriangleFan,
         18,
         {}},
        {"spline of 32 segments from P0 to P3",
         [&] { ov::spline(s, p, orange, 1); },
         32,
         PrimitiveType::Lines,
         2,
         {{0, 0, 1, 2, 0, 0}, {31, 1, 50, 20, 1, 1}}},
        {"int spline",
         [&] { ov::spline(s, ip, orange, 1); },
         32,
         PrimitiveType::Lines,
         2,
         {{0, 0, 1, 2, 0, 0}, {31, 1, 50, 20, 1, 1}}},
        {"thick spline", [&] { ov::spline(s, p, orange, 3); }, 32, PrimitiveType::TriangleFan, 4, {}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the submissions of earlier cases would be counted with this one's.
        log().clear();
        c.draw();
        const auto list = submits(log());
        // Fatal on purpose: the pins below index into this list, so a short list must stop the
        // test before they are looked up.
        ASSERT_EQ(list.size(), static_cast<std::size_t>(c.count));
        for (const auto* submit : list) {
            // A submit_2d call records the primitive type, the vertex count and the texture, in
            // that order. Texture 0 means untextured, which is what shapes given a plain colour
            // must send.
            EXPECT_EQ(submit->ids, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(c.type),
                                                               static_cast<std::uint64_t>(c.vertices), 0}));
            for (const auto& v : submit->vertices) {
                EXPECT_FLOAT_EQ(v.r, 1.0f);
                EXPECT_FLOAT_EQ(v.g, 0.4f);
                EXPECT_FLOAT_EQ(v.b, 0.0f);
                EXPECT_FLOAT_EQ(v.a, 1.0f);
            }
        }
        for (const Pin& pin : c.pins) {
            const auto& vertices = list[static_cast<std::size_t>(pin.submit)]->vertices;
            // A negative index wraps as an unsigned number and the addition wraps it back: with 16
            // vertices, -1 becomes 15.
            const std::size_t index = pin.vertex < 0 ? vertices.size() + static_cast<std::size_t>(pin.vertex)
                                                     : static_cast<std::size_t>(pin.vertex);
            SCOPED_TRACE("submission " + std::to_string(pin.submit) + " vertex " + std::to_string(index));
            EXPECT_NEAR(vertices[index].x, pin.x, tolerance);
            EXPECT_NEAR(vertices[index].y, pin.y, tolerance);
            EXPECT_NEAR(vertices[index].u, pin.u, tolerance);
            EXPECT_NEAR(vertices[index].v, pin.v, tolerance);
        }
    }
}

// A thick rectangle is used because it submits four times. The whole log is compared, so a
// missing, extra or reordered call in any strip fails, as would setting the batch up just once for
// all four.
TEST_F(Shapes, EverySubmissionStartsTheBatchInTheDrawingSizeWithPremultipliedAlphaOff) {
    ov::rect(ov::screen, 0, 0, 40, 10, orange, 1.5f);
    const std::vector<std::string> one = {"begin_2d", "set_premultiplied_alpha", "submit_2d"};
    std::vector<std::string> expected;
    for (int strip = 0; strip < 4; ++strip) {
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(log().names(), expected);
    for (const auto* begin : log().named("begin_2d")) {
        // The ids of begin_2d are the width and height of the drawing area, here those of the
        // screen.
        EXPECT_EQ(begin->ids, (std::vector<std::uint64_t>{64, 48}));
    }
    for (const auto* premultiplied : log().named("set_premultiplied_alpha")) {
        EXPECT_EQ(premultiplied->ids, std::vector<std::uint64_t>{0});
    }
}

// While a target is bound, naming the screen or the target itself leads to the same place. The
// size of the drawing area must follow the binding, not the bitmap that was named.
TEST_F(Shapes, ShapesAimedAtTheScreenLandInTheBoundTargetInItsSize) {
    BitmapPtr target(ov::create_render_target(16, 8));
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    // Drops the calls made by creating and binding the target, so that index 0 below is the
    // rectangle's.
    log().clear();
    ov::rectfill(ov::screen, -5, -5, 100, 100, orange);
    ov::circlefill(target.get(), 4, 4, 2, orange);
    ov::end_render_target();

    const auto list = submits(log());
    ASSERT_EQ(list.size(), 2u);
    // Clamped to the target's size, not the window's.
    EXPECT_FLOAT_EQ(list[0]->vertices[2].x, 16.0f);
    // Vertex 2 of a filled rectangle is its bottom right corner, so (100, 100) has been cut to
    // (16, 8).
    EXPECT_FLOAT_EQ(list[0]->vertices[2].y, 8.0f);
    EXPECT_EQ(log().named("begin_2d")[0]->ids, (std::vector<std::uint64_t>{16, 8}));
    // Drawing with the CPU would have needed a memory copy of the target, and that copy would have
    // left pixels here.
    EXPECT_TRUE(target->pixels.empty()); // no CPU drawing
}

// Covers a null target, negative radii, arcs with a NaN or infinite angle or a NaN radius, and
// null spline points. A NaN radius is refused for arcs only; ellipses accept it, as the next test
// shows.
TEST_F(Shapes, BadArgumentsDrawNothing) {
    // The casts on the null spline pointers choose between the float and int overloads; a bare
    // nullptr would be ambiguous.
    const std::function<void()> cases[] = {
        [] { ov::rectfill(nullptr, 0, 0, 5, 5, orange); },
        [] { ov::circle(ov::screen, 5, 5, -1, orange, 1); },
        [] { ov::circlefill(ov::screen, 5, 5, -0.5f, orange); },
        [] { ov::ellipse(ov::screen, 5, 5, 3, -1, orange, 1); },
        [] { ov::ellipsefill(ov::screen, 5, 5, -1, 3, orange); },
        [] { ov::arc(ov::screen, 5, 5, 0, 90, -1, orange, 1); },
        [] { ov::arc(ov::screen, 5, 5, nan, 90, 10, orange, 1); },
        [] { ov::arc(ov::screen, 5, 5, 0, -infinity, 10, orange, 1); },
        [] { ov::arc(ov::screen, 5, 5, infinity, 0, 10, orange, 1); },
        [] { ov::arc(ov::screen, 5, 5, 0, 90, nan, orange, 1); },
        [] { ov::spline(ov::screen, static_cast<const float*>(nullptr), orange, 1); },
        [] { ov::spline(ov::screen, static_cast<const int*>(nullptr), orange, 1); },
    };
    for (const auto& draw : cases) {
        draw();
    }
    // The whole log must be empty, not just free of submissions, so a refusal has to come before
    // the batch is begun.
    EXPECT_EQ(log().names(), std::vector<std::string>{});
}

// Only types and counts are checked, since points computed from NaN or infinite radii have no
// useful position to compare.
TEST_F(Shapes, NanAndHugeRadiiGiveBoundedSegmentCounts) {
    struct Case {
        float rx, ry, thickness;
        PrimitiveType type;
        int vertices;
    };
    // NaN in either radius falls to the lower limit of 16 segments, and infinity to the upper
    // limit of 256. The radius 3e9 does not fit a 32-bit int, so the limit has to apply before the
    // count is converted. With thickness 10 the NaN ring stays a triangle list of 16 * 6 = 96
    // vertices and does not turn into a filled fan.
    const Case cases[] = {
        {nan, nan, 1, PrimitiveType::LineLoop, 16},          {nan, 5, 1, PrimitiveType::LineLoop, 16},
        {1e30f, 1e30f, 1, PrimitiveType::LineLoop, 256},     {infinity, 2, 1, PrimitiveType::LineLoop, 256},
        {3e9f, 3e9f, 10, PrimitiveType::Triangles, 256 * 6}, {nan, nan, 10, PrimitiveType::Triangles, 16 * 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rx) + " x " + std::to_string(c.ry));
        log().clear();
        ov::ellipse(ov::screen, 10, 10, c.rx, c.ry, orange, c.thickness);
        const auto list = submits(log());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->ids[0], static_cast<std::uint64_t>(c.type));
        EXPECT_EQ(list[0]->ids[1], static_cast<std::uint64_t>(c.vertices));
    }
}

// Guards against loops that bring an angle into range by adding 360. Near 1e10 neighbouring floats
// are 1024 apart, so adding 360 changes nothing and such a loop would never finish.
TEST_F(Shapes, ArcsWithHugeAnglesEnd) {
    struct Case {
        float start, end, radius;
    };
    // The difference between 3e38 and -3e38 is beyond the largest float and overflows to infinity,
    // so the sweep itself may not be finite. The last case has equal ends at a size where single
    // degrees are lost.
    const Case cases[] = {
        {0, -1e10f, 10},
        {1e10f, 0, 10},
        {3e38f, -3e38f, 10},
        {1e12f, 1e12f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
        log().clear();
        ov::arc(ov::screen, 10, 10, c.start, c.end, c.radius, orange, 1);
        const std::size_t count = submits(log()).size();
        // The exact sweep is left open because these floats cannot hold an angle to the degree. At
        // radius 10, 8 is the count for the shortest arcs, and 16 is enough for a full turn of
        // about 63 pixels.
        EXPECT_GE(count, 8u);
        EXPECT_LE(count, 16u);
    }
}

// Follows one bitmap through several shapes: the first use creates and fills its texture, and the
// later ones reuse it.
TEST_F(Shapes, TexturedShapesStretchTheTextureAndUploadItFirst) {
    BitmapPtr texture(ov::create_bitmap(2, 2));
    ov::rectfill(ov::screen, 1, 2, 3, 4, texture.get());
    // The texture must be ready before begin_2d, so the upload comes ahead of the batch and not in
    // the middle of it.
    EXPECT_EQ(calls_among({"create_texture", "upload_texture", "begin_2d", "set_premultiplied_alpha", "submit_2d"}),
              (std::vector<std::string>{"create_texture", "upload_texture", "begin_2d", "set_premultiplied_alpha",
                                        "submit_2d"}));
    const auto* submit = log().last("submit_2d");
    EXPECT_EQ(submit->ids, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(PrimitiveType::TriangleFan), 4,
                                                       texture->texture}));
    for (const auto& v : submit->vertices) {
        EXPECT_EQ(v.r + v.g + v.b + v.a, 4.0f); // white
    }
    // An ordinary bitmap holds straight alpha, so the switch stays off, unlike for a render
    // target's texture.
    EXPECT_EQ(log().last("set_premultiplied_alpha")->ids, std::vector<std::uint64_t>{0});

    // Thick outlines: four strips, each with the whole texture.
    log().clear();
    ov::rect(ov::screen, 0, 0, 40, 10, texture.get(), 2);
    const auto strips = submits(log());
    ASSERT_EQ(strips.size(), 4u);
    for (const auto* strip : strips) {
        EXPECT_EQ(strip->ids[2], texture->texture);
        // Vertex 2 of every strip is at (1, 1): each strip stretches the texture over itself and
        // does not take a slice of one picture laid over the box.
        EXPECT_EQ(strip->vertices[2].u, 1.0f);
        EXPECT_EQ(strip->vertices[2].v, 1.0f);
    }
    EXPECT_EQ(log().count("upload_texture"), 0u); // unchanged since the first upload

    log().clear();
    ov::triangle(ov::screen, 0, 0, 10, 0, 5, 8, texture.get(), 3);
    ASSERT_EQ(submits(log()).size(), 3u);
    EXPECT_EQ(submits(log())[2]->ids[2], texture->texture);

    log().clear();
    // The larger radius is 10, so the outline has 2 * 10 = 20 points.
    ov::ellipse(ov::screen, 20, 20, 10, 5, texture.get(), 1);
    ASSERT_EQ(submits(log()).size(), 1u);
    EXPECT_EQ(submits(log())[0]->ids,
              (std::vector<std::uint64_t>{static_cast<std::uint64_t>(PrimitiveType::LineLoop), 20, texture->texture}));
}

// Blending already applied alpha to the colours in a render target, so its texture is drawn with
// the switch on. No pixels are uploaded by the test; the target already owns its texture.
TEST_F(Shapes, ARenderTargetTextureDrawsPremultiplied) {
    BitmapPtr texture(ov::create_render_target(4, 4));
    ov::trianglefill(ov::screen, 0, 0, 10, 0, 5, 8, texture.get());
    ASSERT_EQ(submits(log()).size(), 1u);
    EXPECT_EQ(log().last("set_premultiplied_alpha")->ids, std::vector<std::uint64_t>{1});
    EXPECT_EQ(log().last("submit_2d")->ids[2], texture->texture);
}

// The cast picks the texture overload. A missing texture is not an error here: the shape is still
// submitted, with texture 0 and the colour 0, 0, 0, 1.
TEST_F(Shapes, ANullTextureDrawsOpaqueBlackUntextured) {
    ov::circlefill(ov::screen, 10, 10, 4, static_cast<ov::Bitmap*>(nullptr));
    ov::rect(ov::screen, 0, 0, 5, 5, static_cast<ov::Bitmap*>(nullptr), 1);
    const auto list = submits(log());
    ASSERT_EQ(list.size(), 2u);
    for (const auto* submit : list) {
        EXPECT_EQ(submit->ids[2], 0u);
        const auto& v = submit->vertices[0];
        EXPECT_EQ(std::vector<float>({v.r, v.g, v.b, v.a}), std::vector<float>({0, 0, 0, 1}));
    }
}

// Each call below must be turned away before begin_2d, for a different reason: the texture is the
// drawing target, it is the screen, it cannot be created, or the shape is aimed at a bitmap that
// is not being drawn to.
TEST_F(Shapes, RefusedTexturesAndMemoryTargetsDrawNothing) {
    BitmapPtr target(ov::create_render_target(4, 4));
    BitmapPtr memory(ov::create_bitmap(4, 4));
    BitmapPtr unloadable(ov::create_bitmap(4, 4));
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    // Set after the render target exists, because the target needs a texture of its own. The test
    // relies on the failure staying in force after the log is cleared.
    log().fail("create_texture");
    log().clear();
    // Sampling a texture while drawing into it has undefined results in OpenGL, so this has to be
    // refused.
    ov::rectfill(ov::screen, 0, 0, 4, 4, target.get());    // the bound target
    ov::rectfill(ov::screen, 0, 0, 4, 4, ov::screen);      // the screen
    ov::rect(ov::screen, 0, 0, 4, 4, unloadable.get(), 2); // upload fails
    ov::ellipsefill(ov::screen, 0, 0, 4, 4, unloadable.get());
    ov::circlefill(memory.get(), 2, 2, 1, static_cast<ov::Bitmap*>(nullptr)); // not the current target
    ov::end_render_target();
    EXPECT_EQ(log().count("submit_2d"), 0u);
    EXPECT_EQ(log().count("begin_2d"), 0u);
    // A null texture would draw opaque black, whose alpha of 255 would show here, so all 64 bytes
    // still being zero proves that nothing was written.
    EXPECT_EQ(memory->pixels, std::vector<std::uint8_t>(4 * 4 * 4, 0));
}

TEST_F(Shapes, DrawPointsSubmitsOnePointList) {
    const ov::PointVertex points[] = {{1.5f, 2.5f, ov::Colour(255, 0, 0, 255)}, {3, 4, ov::Colour(0, 0, 255, 51)}};
    ov::draw_points(ov::screen, points, 2);
    EXPECT_EQ(log().names(), (std::vector<std::string>{"begin_2d", "set_premultiplied_alpha", "submit_2d"}));
    const auto* submit = log().last("submit_2d");
    EXPECT_EQ(submit->ids, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(PrimitiveType::Points), 2, 0}));
    EXPECT_FLOAT_EQ(submit->vertices[0].x, 1.5f);
    EXPECT_FLOAT_EQ(submit->vertices[0].y, 2.5f);
    EXPECT_FLOAT_EQ(submit->vertices[0].r, 1.0f);
    EXPECT_FLOAT_EQ(submit->vertices[1].b, 1.0f);
    // 51 / 255 = 0.2: each point carries its own colour and alpha.
    EXPECT_FLOAT_EQ(submit->vertices[1].a, 0.2f);
    EXPECT_EQ(submit->vertices[1].u + submit->vertices[1].v, 0.0f);

    log().clear();
    BitmapPtr memory(ov::create_bitmap(4, 4));
    // No points, a null array, a null target and a memory bitmap are each ignored. The log also
    // covers the creation of that bitmap, which must not touch the renderer.
    ov::draw_points(ov::screen, points, 0);
    ov::draw_points(ov::screen, nullptr, 2);
    ov::draw_points(nullptr, points, 2);
    ov::draw_points(memory.get(), points, 2);
    EXPECT_TRUE(log().calls.empty());
}

// The bound render target's CPU copy is read again after GPU drawing into it.
TEST_F(Shapes, ReadingTheBoundTargetAfterGpuDrawingDownloadsAgain) {
    BitmapPtr target(ov::create_render_target(4, 4));
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    log().clear();
    // The first read has no current copy and downloads. The rectangle after it makes that copy
    // stale, so the second read must download again.
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(target.get()));
    ov::rectfill(ov::screen, 0, 0, 2, 2, orange);
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(target.get()));
    ov::rectfill(ov::screen, 2, 2, 4, 4, orange);
    EXPECT_EQ(calls_among({"download_render_target", "submit_2d"}),
              (std::vector<std::string>{"download_render_target", "submit_2d", "download_render_target", "submit_2d"}));
    ov::end_render_target();

    // Unbound, the first read fetches what was drawn last; then the copy is current.
    log().clear();
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(target.get()));
    // Nothing was drawn since the read before, so this one must be served from memory.
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(target.get()));
    EXPECT_EQ(log().count("download_render_target"), 1u);
}

} // namespace
