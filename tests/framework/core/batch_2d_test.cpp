// The 2D batch the back ends share: what each submission adds, when the open
// run must be flushed, how runs form when a flush cannot draw, and room for
// triangles written in place.

#include "core/batch_2d.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <vector>

namespace ov::test {
namespace {

using detail::BatchRun;
using detail::PrimitiveType;
using detail::RunState;

TEST(Batch2D, SubmissionsPlanAsListsWithTheirSizesAndCaps) {
    struct Case {
        PrimitiveType type;
        std::int32_t count;
        bool kept;
        PrimitiveType list_type;
        std::uint64_t vertices;
    };
    const auto unknown = static_cast<PrimitiveType>(9);
    const Case cases[] = {
        {PrimitiveType::Triangles, 6, true, PrimitiveType::Triangles, 6},
        {PrimitiveType::Triangles, 4, true, PrimitiveType::Triangles, 4}, // appended unchanged
        {PrimitiveType::TriangleFan, 3, true, PrimitiveType::Triangles, 3},
        {PrimitiveType::TriangleFan, 4, true, PrimitiveType::Triangles, 6},
        {PrimitiveType::TriangleFan, 5, true, PrimitiveType::Triangles, 9},
        {PrimitiveType::TriangleFan, detail::max_fan_vertices, true, PrimitiveType::Triangles, 2147483646},
        {PrimitiveType::TriangleFan, detail::max_fan_vertices + 1, false, PrimitiveType::Points, 0},
        {PrimitiveType::TriangleFan, 2, false, PrimitiveType::Points, 0},
        {PrimitiveType::TriangleFan, 1, false, PrimitiveType::Points, 0},
        {PrimitiveType::LineLoop, 3, true, PrimitiveType::Lines, 6},
        {PrimitiveType::LineLoop, 2, true, PrimitiveType::Lines, 4},
        {PrimitiveType::LineLoop, 1, false, PrimitiveType::Points, 0},
        {PrimitiveType::LineLoop, detail::max_loop_vertices, true, PrimitiveType::Lines, 2147483646},
        {PrimitiveType::LineLoop, detail::max_loop_vertices + 1, false, PrimitiveType::Points, 0},
        {PrimitiveType::Lines, 4, true, PrimitiveType::Lines, 4},
        {PrimitiveType::Points, 1, true, PrimitiveType::Points, 1},
        {unknown, 2, true, PrimitiveType::Points, 2},
        {PrimitiveType::Triangles, 0, false, PrimitiveType::Points, 0},
        {PrimitiveType::Points, -3, false, PrimitiveType::Points, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " count " << c.count);
        detail::PlannedSubmission plan;
        ASSERT_EQ(detail::plan_submission(c.type, c.count, plan), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(plan.list_type, c.list_type);
        EXPECT_EQ(plan.vertices, c.vertices);
    }
}

// A batch behind a back end that draws at every flush, as OpenGL and Vulkan
// do while a frame is open: it counts the flushes and the vertices they drew.
struct DrawingBackEnd {
    detail::Batch2D batch;
    std::vector<std::uint64_t> drawn; // vertices per flush

    void flush() {
        if (batch.empty()) return;
        drawn.push_back(batch.vertices().size() + batch.quads().size() * detail::quad_list_vertices);
        batch.clear();
    }
    void submit(PrimitiveType type, std::int32_t count, const RunState& state) {
        const std::vector<detail::Vertex2D> vertices(static_cast<std::size_t>(count > 0 ? count : 0));
        batch.submit(type, vertices.data(), count, state, [this] { flush(); });
    }
    void submit_quads(std::int32_t count, const RunState& state) {
        const std::vector<detail::Quad2D> quads(static_cast<std::size_t>(count > 0 ? count : 0));
        batch.submit_quads(quads.data(), count, state, [this] { flush(); });
    }
};

TEST(Batch2D, TheOpenRunIsFlushedWhenASubmissionDiffersOrWouldPassTheCap) {
    const RunState plain{1, 0, 0};
    struct Case {
        const char* what;
        PrimitiveType type;
        std::int32_t count;
        RunState state;
        bool flushes;         // the open run of 65530 plain triangle vertices first
        std::uint64_t queued; // vertices queued afterwards
    };
    const Case cases[] = {
        {"same list type and state", PrimitiveType::Triangles, 6, plain, false, 65536},
        {"a fan becomes triangles", PrimitiveType::TriangleFan, 4, plain, false, 65536},
        {"one past the cap", PrimitiveType::Triangles, 7, plain, true, 7},
        {"another texture", PrimitiveType::Triangles, 3, {2, 0, 0}, true, 3},
        {"another program", PrimitiveType::Triangles, 3, {1, 5, 0}, true, 3},
        {"another blend state", PrimitiveType::Triangles, 3, {1, 0, 2}, true, 3},
        {"another list type", PrimitiveType::Lines, 2, plain, true, 2},
        {"a loop becomes lines", PrimitiveType::LineLoop, 2, plain, true, 4},
        {"a dropped fan", PrimitiveType::TriangleFan, 2, {2, 0, 0}, false, 65530},
        {"an unknown type keys as points, appends nothing", static_cast<PrimitiveType>(9), 3, plain, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawingBackEnd back_end;
        back_end.submit(PrimitiveType::Triangles, 65530, plain);
        back_end.submit(c.type, c.count, c.state);
        EXPECT_EQ(back_end.drawn, c.flushes ? std::vector<std::uint64_t>{65530} : std::vector<std::uint64_t>{});
        EXPECT_EQ(back_end.batch.vertices().size(), c.queued);
        EXPECT_EQ(back_end.batch.runs().size(), c.queued > 0 ? 1u : 0u) << "no run is left empty";
    }

    // One submission beyond the cap goes out whole, in one run.
    DrawingBackEnd back_end;
    back_end.submit(PrimitiveType::Points, 70000, plain);
    EXPECT_TRUE(back_end.drawn.empty());
    ASSERT_EQ(back_end.batch.runs().size(), 1u);
    EXPECT_EQ(back_end.batch.runs()[0].count, 70000u);
}

// A flush that cannot draw (no frame open yet on Direct3D 12) keeps the
// runs; every change then starts a run of its own, drawn later in order.
TEST(Batch2D, ChangesQueuedWhileNothingCanBeDrawnStartRunsInOrder) {
    std::vector<detail::Vertex2D> vertices(4);
    for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i].x = static_cast<float>(i);
    detail::Batch2D batch;
    int flushes = 0;
    const auto add = [&](PrimitiveType type, std::int32_t count, RunState state) {
        batch.submit(type, vertices.data(), count, state, [&] { ++flushes; });
    };
    add(PrimitiveType::Triangles, 3, {7, 0, 0});
    add(PrimitiveType::TriangleFan, 4, {7, 0, 0}); // same run: 3 + 6
    add(PrimitiveType::LineLoop, 2, {7, 0, 0});
    add(PrimitiveType::Lines, 2, {8, 0, 0});
    add(PrimitiveType::Lines, 2, {8, 0, 2});
    add(PrimitiveType::Lines, 2, {8, 3, 2});
    EXPECT_EQ(flushes, 4);

    struct Run {
        PrimitiveType primitive;
        RunState state;
        std::uint64_t first, count;
    };
    const Run expected[] = {{PrimitiveType::Triangles, {7, 0, 0}, 0, 9},
                            {PrimitiveType::Lines, {7, 0, 0}, 9, 4},
                            {PrimitiveType::Lines, {8, 0, 0}, 13, 2},
                            {PrimitiveType::Lines, {8, 0, 2}, 15, 2},
                            {PrimitiveType::Lines, {8, 3, 2}, 17, 2}};
    ASSERT_EQ(batch.runs().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const BatchRun& run = batch.runs()[i];
        EXPECT_EQ(run.primitive, expected[i].primitive);
        EXPECT_EQ(run.state, expected[i].state);
        EXPECT_EQ(run.first, expected[i].first);
        EXPECT_EQ(run.count, expected[i].count);
    }
    ASSERT_EQ(batch.vertices().size(), 19u);
    // The fan (0, 1, 2, 3) became (0, 1, 2), (0, 2, 3) after the triangle.
    const float fan[] = {0, 1, 2, 0, 2, 3};
    for (std::size_t i = 0; i < std::size(fan); ++i) EXPECT_EQ(batch.vertices()[3 + i].x, fan[i]);
    EXPECT_TRUE(batch.uses_texture(7));
    EXPECT_TRUE(batch.uses_texture(8));
    EXPECT_FALSE(batch.uses_texture(9));

    // A full run takes nothing more: the next vertex starts a run.
    detail::Batch2D full;
    std::vector<detail::Vertex2D> many(detail::max_batch_vertices);
    full.submit(PrimitiveType::Points, many.data(), static_cast<std::int32_t>(many.size()), {1, 0, 0}, [] {});
    full.submit(PrimitiveType::Points, many.data(), 1, {1, 0, 0}, [] {});
    ASSERT_EQ(full.runs().size(), 2u);
    EXPECT_EQ(full.runs()[0].count, detail::max_batch_vertices);
    EXPECT_EQ(full.runs()[1].count, 1u);

    batch.clear();
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(batch.vertices().empty());
    EXPECT_FALSE(batch.uses_texture(7));
}

// Room for triangles follows the rules of submitted triangles.
TEST(Batch2D, RoomForTrianglesJoinsOrFlushesAsSubmittedTrianglesWould) {
    const RunState plain{1, 0, 0};
    DrawingBackEnd back_end;
    detail::Batch2D& batch = back_end.batch;
    const auto flush = [&] { back_end.flush(); };
    EXPECT_EQ(batch.append_triangles(0, plain, flush), nullptr);
    EXPECT_EQ(batch.append_triangles(-6, plain, flush), nullptr);
    EXPECT_TRUE(batch.empty());

    back_end.submit(PrimitiveType::Triangles, 6, plain);
    detail::Vertex2D* room = batch.append_triangles(3, plain, flush);
    ASSERT_NE(room, nullptr);
    for (int i = 0; i < 3; ++i) room[i].x = 10.0f + static_cast<float>(i);
    ASSERT_EQ(batch.runs().size(), 1u);
    EXPECT_EQ(batch.runs()[0].count, 9u);
    EXPECT_EQ(batch.vertices()[7].x, 11.0f);

    // Another state, or another list type after it, draws the queue first.
    ASSERT_NE(batch.append_triangles(3, {2, 0, 0}, flush), nullptr);
    back_end.submit(PrimitiveType::Points, 2, {2, 0, 0});
    EXPECT_EQ(back_end.drawn, (std::vector<std::uint64_t>{9, 3}));

    // Room that would pass the cap draws the queue first.
    back_end.flush();
    ASSERT_NE(batch.append_triangles(65529, plain, flush), nullptr);
    ASSERT_NE(batch.append_triangles(9, plain, flush), nullptr);
    EXPECT_EQ(back_end.drawn.back(), 65529u);
    EXPECT_EQ(batch.vertices().size(), 9u);

    batch.release();
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(batch.vertices().capacity(), 0u);
}

// Quads kept as they are follow the flush rule of their triangle lists (six
// vertices each against the cap), and never share a run with vertices.
TEST(Batch2D, QuadsFlushAsTheirTrianglesWouldInRunsOfTheirOwn) {
    const RunState plain{1, 0, 0};
    struct Case {
        const char* what;
        bool quads; // quads (count of them), else triangles (count of vertices)
        std::int32_t count;
        RunState state;
        bool flushes;         // the open run of 10920 plain quads (65520 vertices) first
        std::uint64_t queued; // vertices queued afterwards
    };
    const Case cases[] = {
        {"quads of the same state", true, 2, plain, false, 65532},
        {"one quad past the cap", true, 3, plain, true, 18},
        {"quads of another texture", true, 1, {2, 0, 0}, true, 6},
        {"triangles of the same state", false, 3, plain, true, 3},
        {"no quads", true, 0, {2, 0, 0}, false, 65520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawingBackEnd back_end;
        back_end.submit_quads(10920, plain);
        if (c.quads) {
            back_end.submit_quads(c.count, c.state);
        } else {
            back_end.submit(PrimitiveType::Triangles, c.count, c.state);
        }
        EXPECT_EQ(back_end.drawn, c.flushes ? std::vector<std::uint64_t>{65520} : std::vector<std::uint64_t>{});
        EXPECT_EQ(back_end.batch.vertices().size() + back_end.batch.quads().size() * detail::quad_list_vertices,
                  c.queued);
        EXPECT_EQ(back_end.batch.runs().size(), 1u);
    }

    // Quads after vertices of the same state draw the vertices first.
    DrawingBackEnd back_end;
    back_end.submit(PrimitiveType::Triangles, 6, plain);
    back_end.submit_quads(1, plain);
    EXPECT_EQ(back_end.drawn, std::vector<std::uint64_t>{6});

    // While nothing can be drawn, each change starts a run; a run of quads
    // counts, and starts at, its quads.
    detail::Batch2D batch;
    std::vector<detail::Quad2D> quads(3);
    for (std::size_t i = 0; i < quads.size(); ++i) quads[i].corners[0].x = static_cast<float>(i);
    std::vector<detail::Vertex2D> vertices(3);
    batch.submit(PrimitiveType::Triangles, vertices.data(), 3, plain, [] {});
    batch.submit_quads(quads.data(), 2, plain, [] {});
    batch.submit_quads(quads.data() + 2, 1, {4, 0, 0}, [] {});
    ASSERT_EQ(batch.runs().size(), 3u);
    const BatchRun& second = batch.runs()[1];
    const BatchRun& third = batch.runs()[2];
    EXPECT_FALSE(batch.runs()[0].quads);
    EXPECT_TRUE(second.quads);
    EXPECT_EQ(second.first, 0u);
    EXPECT_EQ(second.count, 2u);
    EXPECT_TRUE(third.quads);
    EXPECT_EQ(third.first, 2u);
    EXPECT_EQ(third.count, 1u);
    ASSERT_EQ(batch.quads().size(), 3u);
    EXPECT_EQ(batch.quads()[2].corners[0].x, 2.0f);
    EXPECT_TRUE(batch.uses_texture(4));
    batch.release();
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(batch.quads().capacity(), 0u);
}

// A quad's one colour shades as its four corners would.
TEST(Batch2D, QuadColoursChooseTheShadingAsVertexColoursDo) {
    struct Case {
        const char* what;
        std::array<float, 4> vertex_colour;
        std::array<float, 4> quad_colour;
        detail::Shading2D shading;
    };
    const Case cases[] = {
        {"all opaque white", {1, 1, 1, 1}, {1, 1, 1, 1}, detail::Shading2D::Texel},
        {"a tinted quad", {1, 1, 1, 1}, {1, 0.5f, 1, 1}, detail::Shading2D::Modulate},
        {"a tinted vertex", {0.5f, 1, 1, 1}, {1, 1, 1, 1}, detail::Shading2D::Modulate},
        {"a quad of the normal-map pass", {0.5f, 1, 1, 1}, {1, 1, 1, -1}, detail::Shading2D::ByVertexAlpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [r, g, b, a] = c.vertex_colour;
        const std::vector<detail::Vertex2D> vertices(3, detail::Vertex2D{0, 0, 0, 0, r, g, b, a});
        detail::Quad2D quad;
        quad.r = c.quad_colour[0];
        quad.g = c.quad_colour[1];
        quad.b = c.quad_colour[2];
        quad.a = c.quad_colour[3];
        const std::vector<detail::Quad2D> quads(2, quad);
        EXPECT_EQ(detail::shading_2d(vertices, quads), c.shading);
    }
}

} // namespace
} // namespace ov::test
