// Quads written as the four corners a driver receives, and quads cut down
// to the texels of their texture that are not transparent black.

#include "backends/shared/quad_compaction.h"
#include "backends/shared/texel_coverage.h"
#include "renderer_test.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <utility>
#include <vector>

namespace ov::test {
namespace {

// Both forms of a quad give its four corners, with the colour's bytes or
// without them.
TEST(CompactQuads, KeepCornersAndColourBytesAndRefuseWhatIsNoQuad) {
    // Colours are written as n / 255 so that they convert to exact bytes: 51 / 255 gives 51 and
    // 128 / 255 gives 128.
    const std::array<float, 4> colour = {51 / 255.0f, 1, 0, 128 / 255.0f};
    const auto corners = quad(1, 2, 3, 4, colour);
    // The layout the list form must have: corners 0, 1, 2 and then 0, 2, 3, two triangles sharing
    // the diagonal from 0 to 2.
    std::vector<detail::Vertex2D> list = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
    detail::Quad2D whole;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        whole.corners[k] = {corners[k].x, corners[k].y, corners[k].u, corners[k].v};
    }
    // A Quad2D has one colour for the whole quad, where the vertex list carries it on each vertex.
    std::tie(whole.r, whole.g, whole.b, whole.a) = std::tuple(colour[0], colour[1], colour[2], colour[3]);
    using Compact = std::array<detail::CompactVertex2D, detail::quad_vertices>;
    using Texel = std::array<detail::TexelVertex2D, detail::quad_vertices>;
    Compact out{};
    Compact from_quad{};
    Texel texel_out{};
    Texel texel_from_quad{};
    // The count is in vertices for a list, here 6, but in quads for the Quad2D form, here 1. The
    // type of the output picks the form with colour bytes or the one without.
    ASSERT_TRUE(detail::compact_quads(list.data(), list.size(), out.data()));
    ASSERT_TRUE(detail::compact_quads(&whole, 1, from_quad.data()));
    ASSERT_TRUE(detail::compact_quads(list.data(), list.size(), texel_out.data()));
    ASSERT_TRUE(detail::compact_quads(&whole, 1, texel_from_quad.data()));
    using Floats = std::array<float, 4>;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Floats corner = {corners[i].x, corners[i].y, corners[i].u, corners[i].v};
        // Both sources must give the same four corners in the same order, so they are held against
        // one expectation.
        for (const Compact* form : {&out, &from_quad}) {
            using Bytes = std::array<int, 4>;
            const detail::CompactVertex2D& v = (*form)[i];
            EXPECT_EQ((Floats{v.x, v.y, v.u, v.v}), corner) << i;
            EXPECT_EQ((Bytes{v.r, v.g, v.b, v.a}), (Bytes{51, 255, 0, 128})) << i;
        }
        for (const Texel* form : {&texel_out, &texel_from_quad}) {
            const detail::TexelVertex2D& v = (*form)[i];
            EXPECT_EQ((Floats{v.x, v.y, v.u, v.v}), corner) << i;
        }
    }
    EXPECT_FALSE(detail::compact_quads(list.data(), 5, out.data())) << "not whole quads";
    EXPECT_FALSE(detail::compact_quads(list.data(), 5, texel_out.data())) << "not whole quads";
    // Entry 4 should repeat corner 2. With corner 1 there the second triangle is 0, 1, 3, and the
    // six vertices no longer describe one quad.
    list[4] = corners[1];
    EXPECT_FALSE(detail::compact_quads(list.data(), list.size(), out.data())) << "second triangle elsewhere";
    EXPECT_FALSE(detail::compact_quads(list.data(), list.size(), texel_out.data())) << "second triangle elsewhere";
}

// Takes positions and texture coordinates from the corners but not their colour, which is set to
// opaque white.
detail::Quad2D quad_of(const std::array<detail::Vertex2D, 4>& corners) {
    detail::Quad2D q;
    for (std::size_t k = 0; k < corners.size(); ++k)
        q.corners[k] = {corners[k].x, corners[k].y, corners[k].u, corners[k].v};
    q.r = q.g = q.b = q.a = 1.0f;
    return q;
}

// A quad that maps texels one to one onto whole pixels is cut down to the box
// of texels that are not transparent black, or found empty; every other quad
// stays as it is.
TEST(TexelCoverage, CutsOneToOneQuadsDownToTheirCoveredTexels) {
    const std::vector<std::uint8_t> rgba = two_texels();
    const detail::TexelCoverage coverage(rgba.data(), 8, 4);
    detail::TexelBox box;
    ASSERT_TRUE(coverage.covered({0, 0, 8, 4}, box));
    // Right and bottom are exclusive: the box spans columns 2 to 5 and rows 1 to 2.
    EXPECT_EQ((std::array{box.left, box.top, box.right, box.bottom}), (std::array{2, 1, 6, 3}));
    EXPECT_FALSE(coverage.covered({0, 0, 2, 4}, box)) << "left of both texels";
    // The region runs far beyond the 8 x 4 texels, so the lookup has to clamp it before searching.
    EXPECT_FALSE(coverage.covered({6, 0, 99, 99}, box)) << "right of both, past the texture";

    // 8 x 4 pixels for 8 x 4 texels, so one texel is one pixel. The box moves the edges to 10 + 2
    // = 12, 20 + 1 = 21, 10 + 6 = 16 and 20 + 3 = 23, and the texture coordinates follow as the
    // box over the texture's size.
    detail::Quad2D whole = quad_of(quad(10, 20, 18, 24));
    ASSERT_EQ(coverage.crop(whole), detail::TexelCoverage::Crop::OneToOne);
    const auto& c = whole.corners;
    EXPECT_EQ((std::array{c[0].x, c[0].y, c[2].x, c[2].y}), (std::array{12.0f, 21.0f, 16.0f, 23.0f}));
    EXPECT_EQ((std::array{c[0].u, c[0].v, c[2].u, c[2].v}), (std::array{2 / 8.0f, 1 / 4.0f, 6 / 8.0f, 3 / 4.0f}));
    // The other two corners have to move as well, or the result would stop being a rectangle.
    EXPECT_EQ((std::array{c[1].x, c[1].y, c[3].x, c[3].y}), (std::array{16.0f, 21.0f, 12.0f, 23.0f}));

    auto empty_corners = quad(0, 0, 2, 4);
    // Narrows the texture range to the first 2 of 8 columns. The quad is two pixels wide, so it
    // stays one to one and reaches the test for emptiness.
    for (auto& v : empty_corners) v.u *= 2 / 8.0f;
    detail::Quad2D empty = quad_of(empty_corners);
    EXPECT_EQ(coverage.crop(empty), detail::TexelCoverage::Crop::Empty) << "the first two columns hold nothing";

    struct Unchanged {
        const char* what;
        std::array<detail::Vertex2D, 4> corners;
    };
    // Swapping u along both horizontal edges makes the texture run right to left while the
    // positions stay put.
    auto mirrored = quad(10, 20, 18, 24);
    std::swap(mirrored[0].u, mirrored[1].u);
    std::swap(mirrored[2].u, mirrored[3].u);
    // Each case breaks one condition. The scaled quad spreads 8 x 4 texels over 16 x 8 pixels, the
    // next starts half a pixel in, and the turned one lists the same corners starting from the
    // second.
    const Unchanged cases[] = {
        {"scaled", quad(10, 20, 26, 28)},
        {"between pixels", quad(10.5f, 20, 18.5f, 24)},
        {"mirrored", mirrored},
        {"turned",
         {quad(10, 20, 18, 24)[1], quad(10, 20, 18, 24)[2], quad(10, 20, 18, 24)[3], quad(10, 20, 18, 24)[0]}},
    };
    for (const Unchanged& u : cases) {
        detail::Quad2D q = quad_of(u.corners);
        // crop edits the quad in place, so a copy is kept to show that a quad reported as
        // unchanged really kept its corners.
        const detail::Quad2D before = q;
        EXPECT_EQ(coverage.crop(q), detail::TexelCoverage::Crop::Unchanged) << u.what;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ((std::array{q.corners[k].x, q.corners[k].y, q.corners[k].u, q.corners[k].v}),
                      (std::array{before.corners[k].x, before.corners[k].y, before.corners[k].u, before.corners[k].v}))
                << u.what << " corner " << k;
        }
    }
}

} // namespace
} // namespace ov::test
