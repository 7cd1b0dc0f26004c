/*
 * Checks the renderer's shared helpers on plain data, without a graphics device: breaking
 * primitives into point, line and triangle lists, building mip levels, and turning quads into
 * triangles. The inputs carry their own index in their coordinates, so a wrong order or a missing
 * vertex shows in the result. The last cases call the base class bodies directly on a recording
 * renderer, which logs the submissions those bodies pass on and lets the defaults for optional
 * features be read.
 */
#include "core/renderer.h"
#include "core/vertex_list.h"
#include "recording_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ov::detail::PrimitiveType;
using ov::detail::Vertex2D;

// Vertices told apart by x = their index.
std::vector<Vertex2D> numbered(int count) {
    std::vector<Vertex2D> vertices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        vertices[static_cast<std::size_t>(i)].x = static_cast<float>(i);
        vertices[static_cast<std::size_t>(i)].y = static_cast<float>(10 * i);
    }
    return vertices;
}

// Reads the indices back out of x. Small whole numbers are exact in a float, so the cast loses
// nothing.
std::vector<int> indices_of(const std::vector<Vertex2D>& vertices) {
    std::vector<int> indices;
    for (const Vertex2D& v : vertices) {
        indices.push_back(static_cast<int>(v.x));
    }
    return indices;
}

// One row: `count` numbered vertices of `type` go in, and the indices in `expected` should come
// out, to be drawn as `list_type`.
struct DecompositionCase {
    const char* name;
    PrimitiveType type;
    int count;
    PrimitiveType list_type;
    std::vector<int> expected;
};

// A loop of n vertices becomes n segments, the last one returning to vertex 0, so 3 vertices give
// 6. A fan of n becomes n - 2 triangles that all start at vertex 0, so 5 vertices give 3
// triangles, or 9 vertices. Inputs too short for one segment or triangle append nothing but still
// report their list type.
TEST(AppendDecomposedVertices, TurnsEveryPrimitiveIntoAPlainList) {
    const std::vector<DecompositionCase> cases = {
        {"points", PrimitiveType::Points, 3, PrimitiveType::Points, {0, 1, 2}},
        {"lines", PrimitiveType::Lines, 4, PrimitiveType::Lines, {0, 1, 2, 3}},
        {"triangles", PrimitiveType::Triangles, 3, PrimitiveType::Triangles, {0, 1, 2}},
        {"loop of 3 closes", PrimitiveType::LineLoop, 3, PrimitiveType::Lines, {0, 1, 1, 2, 2, 0}},
        {"loop of 2 doubles back", PrimitiveType::LineLoop, 2, PrimitiveType::Lines, {0, 1, 1, 0}},
        {"loop of 1 is empty", PrimitiveType::LineLoop, 1, PrimitiveType::Lines, {}},
        {"fan of 3", PrimitiveType::TriangleFan, 3, PrimitiveType::Triangles, {0, 1, 2}},
        {"fan of 4", PrimitiveType::TriangleFan, 4, PrimitiveType::Triangles, {0, 1, 2, 0, 2, 3}},
        {"fan of 5", PrimitiveType::TriangleFan, 5, PrimitiveType::Triangles, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"fan of 2 is empty", PrimitiveType::TriangleFan, 2, PrimitiveType::Triangles, {}},
    };
    for (const DecompositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Vertex2D> input = numbered(c.count);
        // Output is appended after what the list already holds.
        std::vector<Vertex2D> out = numbered(1);
        // 99 marks the vertex that was there first; it lies outside the range of input indices, so
        // overwriting it or inserting before it would be noticed.
        out[0].x = 99.0f;
        PrimitiveType list_type = PrimitiveType::Points;
        ov::detail::append_decomposed_vertices(c.type, input.data(), c.count, list_type, out);
        EXPECT_EQ(list_type, c.list_type);
        std::vector<int> expected = {99};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(indices_of(out), expected);
    }
}

TEST(AppendDecomposedVertices, CopiesEveryFieldOfTheVertex) {
    // Eight different values, so two swapped fields cannot cancel out.
    const Vertex2D v{1.0f, 2.0f, 0.25f, 0.75f, 0.1f, 0.2f, 0.3f, 0.4f};
    const std::array<Vertex2D, 3> input = {v, v, v};
    std::vector<Vertex2D> out;
    PrimitiveType list_type = PrimitiveType::Points;
    ov::detail::append_decomposed_vertices(PrimitiveType::LineLoop, input.data(), 3, list_type, out);
    ASSERT_EQ(out.size(), 6u);
    // Three segments make six vertices, and the last is the closing copy of the first vertex,
    // which takes a different route from the ones copied in order.
    EXPECT_EQ(std::memcmp(&out[5], &v, sizeof v), 0);
}

TEST(AppendDecomposedVertices, IgnoresEmptyInputAndUnknownTypesWithoutTouchingTheListType) {
    const std::vector<Vertex2D> input = numbered(4);
    struct Case {
        const char* name;
        PrimitiveType type;
        const Vertex2D* vertices;
        int count;
    };
    const std::vector<Case> cases = {
        {"null vertices", PrimitiveType::Triangles, nullptr, 3},
        {"zero count", PrimitiveType::TriangleFan, input.data(), 0},
        {"negative count", PrimitiveType::LineLoop, input.data(), -2},
        {"unknown type", static_cast<PrimitiveType>(7), input.data(), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vertex2D> out;
        // LineLoop is never the type of a finished list, so any write to `list_type` would be
        // visible here.
        PrimitiveType list_type = PrimitiveType::LineLoop;
        ov::detail::append_decomposed_vertices(c.type, c.vertices, c.count, list_type, out);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(list_type, PrimitiveType::LineLoop);
    }
}

using Pixel = std::array<std::uint8_t, 4>;

// Packs the pixels as four bytes each without row padding, the layout in which the chain is both
// given and returned.
std::vector<std::uint8_t> image_of(const std::vector<Pixel>& pixels) {
    std::vector<std::uint8_t> bytes;
    for (const Pixel& p : pixels) {
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return bytes;
}

struct MipCase {
    const char* name;
    int width;
    int height;
    std::vector<Pixel> source;
    std::vector<Pixel> expected; // every level, back to back
};

// Each pixel comes from a 2 x 2 block of the level above: colours are weighted by alpha, and alpha
// is the rounded mean. Weighting keeps the hidden colour of transparent pixels from bleeding in:
// alphas 1 and 2 with colours 100 and 40 give (100 + 80) / 3 = 60, where a plain mean over the
// block would give 35. If all four alphas are zero there is no weight to divide by, so the plain
// mean is used.
TEST(BuildMipChain, AveragesWeightedByAlphaLevelAfterLevel) {
    const Pixel red{255, 0, 0, 255};
    const Pixel clear_blue{0, 0, 255, 0};
    // Each level is built from the rounded one before it, not from the source. In the first row
    // green becomes 25 and 178, then 203 / 2 rounds to 102, while averaging the four source values
    // would give 101. A side of 1 uses its single row or column twice, so 4 x 1 averages pairs.
    const std::vector<MipCase> cases = {
        {"4 x 1 opaque gives 2 x 1 and 1 x 1",
         4,
         1,
         {{0, 0, 0, 255}, {100, 50, 2, 255}, {200, 100, 4, 255}, {255, 255, 255, 255}},
         {{50, 25, 1, 255}, {228, 178, 130, 255}, {139, 102, 66, 255}}},
        {"one opaque red among transparent pixels stays pure red",
         2,
         2,
         {red, clear_blue, clear_blue, clear_blue},
         {{255, 0, 0, 64}}},
        {"a transparent block takes the rounded plain mean",
         2,
         2,
         {{1, 10, 0, 0}, {2, 10, 0, 0}, {2, 11, 0, 0}, {2, 11, 255, 0}},
         {{2, 11, 64, 0}}},
        {"alpha is (sum + 2) / 4: alphas 1, 2, 0, 0 give 1",
         2,
         2,
         {{100, 100, 100, 1}, {40, 40, 40, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
         {{60, 60, 60, 1}}},
        {"an odd width leaves its last column out of level 1",
         3,
         1,
         {{10, 0, 0, 255}, {20, 0, 0, 255}, {90, 0, 0, 255}},
         {{15, 0, 0, 255}}},
        {"a 1 x 4 column clamps to its one column",
         1,
         4,
         {{0, 0, 0, 255}, {2, 0, 0, 255}, {4, 0, 0, 255}, {8, 0, 0, 255}},
         {{1, 0, 0, 255}, {6, 0, 0, 255}, {4, 0, 0, 255}}},
    };
    for (const MipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> source = image_of(c.source);
        // The source image is not part of the result; the chain begins with level 1.
        EXPECT_EQ(ov::detail::build_mip_chain(source.data(), c.width, c.height), image_of(c.expected));
    }
}

TEST(BuildMipChain, LevelSizesFollowTheLargerSide) {
    // 8 x 2: levels 4 x 1, 2 x 1, 1 x 1.
    const std::vector<std::uint8_t> source(8 * 2 * 4, 200);
    const std::vector<std::uint8_t> chain = ov::detail::build_mip_chain(source.data(), 8, 2);
    // Both sides halve and stop at 1, and levels continue until the larger side is 1 too: 4 + 2 +
    // 1 pixels of 4 bytes, 28 in all.
    EXPECT_EQ(chain.size(), (4u + 2u + 1u) * 4u);
    // An even image must stay even; a rounding error would grow from level to level.
    EXPECT_EQ(chain, std::vector<std::uint8_t>(chain.size(), 200));
}

// A 1 x 1 image is already the smallest level. A null source and sides of zero or less also give
// an empty chain, so callers get no levels rather than an error.
TEST(BuildMipChain, IsEmptyWhenThereIsNothingBelowTheImage) {
    const std::vector<std::uint8_t> pixel(4, 255);
    EXPECT_TRUE(ov::detail::build_mip_chain(pixel.data(), 1, 1).empty());
    EXPECT_TRUE(ov::detail::build_mip_chain(nullptr, 4, 4).empty());
    EXPECT_TRUE(ov::detail::build_mip_chain(pixel.data(), 0, 4).empty());
    EXPECT_TRUE(ov::detail::build_mip_chain(pixel.data(), 4, -1).empty());
}

// Quads told apart by their corners' x (10 quad + corner) and their colour.
std::vector<ov::detail::Quad2D> numbered_quads(int count) {
    std::vector<ov::detail::Quad2D> quads(static_cast<std::size_t>(count));
    for (std::size_t q = 0; q < quads.size(); ++q) {
        for (std::size_t c = 0; c < quads[q].corners.size(); ++c) {
            // Corner 2 of quad 1 has x = 12, y = 12.5, u = 0.12 and v = 0.06, so no two fields of
            // a corner agree beyond the very first.
            const auto at = static_cast<float>(10 * q + c);
            quads[q].corners[c] = {at, at + 0.5f, at / 100.0f, at / 200.0f};
        }
        // Sets the colour while carrying over the corners just written. Alpha is q / 4, which
        // tells the quads apart by colour as well.
        quads[q] = {quads[q].corners, 0.25f, 0.5f, 0.75f, static_cast<float>(q) / 4.0f};
    }
    return quads;
}

TEST(QuadTriangles, AQuadIsItsCornersZeroOneTwoThenZeroTwoThree) {
    // Quad 1 is taken rather than quad 0 because its corners start at 10 and its alpha is 0.25, so
    // values left at zero cannot pass.
    const ov::detail::Quad2D quad = numbered_quads(2)[1];
    std::array<Vertex2D, ov::detail::quad_list_vertices> list{};
    ov::detail::write_quad_triangles(quad, list.data());
    const std::array<std::size_t, ov::detail::quad_list_vertices> corners = {0, 1, 2, 0, 2, 3};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& c = quad.corners[corners[i]];
        const Vertex2D expected{c.x, c.y, c.u, c.v, 0.25f, 0.5f, 0.75f, 0.25f};
        EXPECT_EQ(std::memcmp(&list[i], &expected, sizeof(Vertex2D)), 0) << i;
    }
}

// Only a fan of four vertices in one colour is one quad.
TEST(QuadTriangles, OnlyAFanOfFourInOneColourIsAQuad) {
    // Five vertices let the same array be offered as a fan of 3, 4 or 5 further down.
    std::vector<Vertex2D> fan = numbered(5);
    for (Vertex2D& v : fan) v.r = v.g = v.b = v.a = 0.5f;
    // Has to hold before write_fan_quad is called, since that takes neither a count nor a way to
    // refuse.
    ASSERT_TRUE(ov::detail::fan_is_quad(fan.data(), 4));
    ov::detail::Quad2D quad;
    ov::detail::write_fan_quad(fan.data(), quad);
    std::array<Vertex2D, ov::detail::quad_list_vertices> list{};
    ov::detail::write_quad_triangles(quad, list.data());
    std::vector<Vertex2D> decomposed;
    PrimitiveType list_type = PrimitiveType::Points;
    ov::detail::append_decomposed_vertices(PrimitiveType::TriangleFan, fan.data(), 4, list_type, decomposed);
    ASSERT_EQ(decomposed.size(), list.size());
    // Both routes must give the same bytes, so a fan can be handed on as a quad without changing
    // its triangles or their order.
    EXPECT_EQ(std::memcmp(decomposed.data(), list.data(), sizeof list), 0) << "the fan's own triangles";

    EXPECT_FALSE(ov::detail::fan_is_quad(fan.data(), 5));
    EXPECT_FALSE(ov::detail::fan_is_quad(fan.data(), 3));
    EXPECT_FALSE(ov::detail::fan_is_quad(nullptr, 4));
    // One channel of the last corner is enough to disqualify the fan, because a quad has a single
    // colour for all four corners.
    fan[3].b = 0.25f;
    EXPECT_FALSE(ov::detail::fan_is_quad(fan.data(), 4)) << "a corner of another colour";
}

// The base body hands quads on as triangle lists, each quad's corners
// (0, 1, 2) then (0, 2, 3); a back end without room in its batch gets them
// through submit_2d.
TEST(RendererDefaults, QuadsArriveAsTheTriangleListsOfTheirCorners) {
    const auto log = std::make_shared<ov::test::RecordingLog>();
    ov::test::RecordingRenderer renderer(log);
    ov::detail::Renderer& base = renderer;
    const std::vector<ov::detail::Quad2D> quads = numbered_quads(3);
    // The qualified name skips virtual dispatch and runs the base body even though the object is a
    // RecordingRenderer. The submit_2d call made inside that body is still virtual, which is how
    // it reaches the log.
    base.Renderer::submit_2d_quads(quads.data(), 3, 9);
    ASSERT_EQ(log->count("submit_2d"), 1u);
    const ov::test::RendererCall& call = *log->last("submit_2d");
    // All three quads travel in one call: 3 x 6 = 18 vertices, with the 9 passed through
    // unchanged.
    EXPECT_EQ(call.ids, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(PrimitiveType::Triangles), 18, 9}));
    ASSERT_EQ(call.vertices.size(), 18u);
    for (std::size_t q = 0; q < quads.size(); ++q) {
        std::array<Vertex2D, ov::detail::quad_list_vertices> list{};
        ov::detail::write_quad_triangles(quads[q], list.data());
        // Quad q starts at vertex 6q, so quad 2 fills vertices 12 to 17.
        EXPECT_EQ(std::memcmp(&call.vertices[6 * q], list.data(), sizeof list), 0) << q;
    }

    log->clear();
    base.Renderer::submit_2d_quads(quads.data(), 0, 9);
    base.Renderer::submit_2d_quads(quads.data(), -1, 9);
    base.Renderer::submit_2d_quads(nullptr, 3, 9);
    // The array holds only three quads, so this count must be turned down before any quad is read.
    base.Renderer::submit_2d_quads(quads.data(), ov::detail::max_quads_per_submission + 1, 9);
    EXPECT_EQ(log->count("submit_2d"), 0u) << "nothing for what adds no quad or is too long to count";
}

// The base bodies, reached past the recording overrides.
TEST(RendererDefaults, OptionalOperationsReportTheFeatureAsMissing) {
    // Nothing is read back from this log; it exists only because the recording renderer needs one.
    ov::test::RecordingRenderer renderer(std::make_shared<ov::test::RecordingLog>());
    ov::detail::Renderer& base = renderer;
    // The size limit has a usable default, while the array layer count of 0 stands for a missing
    // feature.
    EXPECT_EQ(base.Renderer::max_texture_size(), 16384);
    EXPECT_EQ(base.Renderer::max_texture_array_layers(), 0);
    EXPECT_FALSE(base.Renderer::vsync_active());
    EXPECT_FALSE(base.Renderer::supports_parallel_recording());
    EXPECT_EQ(base.Renderer::pipelines_created(), 0u);
    EXPECT_EQ(base.Renderer::vulkan_context(), nullptr);
    EXPECT_FALSE(base.Renderer::gui_backend_init());
    EXPECT_FALSE(base.Renderer::supports_compressed_format(ov::detail::CompressedFormat::BC7));

    // Starts at 77 to show that the failing call resets the id to 0 rather than leaving a value
    // that looks like a texture.
    std::uint32_t id = 77;
    const std::uint8_t block[16] = {};
    EXPECT_FALSE(base.Renderer::create_texture_compressed(ov::detail::CompressedTextureDesc{}, block, id));
    EXPECT_EQ(id, 0u);
    std::uint32_t buffer = 0;
    EXPECT_FALSE(base.Renderer::create_instance_buffer(16, buffer));
    std::int32_t samples = 4;
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    EXPECT_FALSE(base.Renderer::create_render_target_3d(64, 64, samples, texture, target));
    EXPECT_FALSE(base.Renderer::clear_3d(0, 0, 0, 1));
}

} // namespace
