// The 2D virtual screen on a back end's pixels: the projection, the move a
// back end may add to it, the saturating truncation and the clip rectangle
// as a scissor.

#include "core/view_2d.h"

#include <gtest/gtest.h>

#include <limits>

namespace ov::test {
namespace {

using detail::Projection2D;

// The matrix is stored column by column, with the scales at 0 and 5 and the translation at 12 and
// 13. Elements that are not assigned below must come out as zero, because the expected matrix
// starts value-initialised.
TEST(View2D, TheProjectionMapsTheVirtualScreenWithItsOffset) {
    struct Case {
        std::int32_t width, height;
        float offset_x, offset_y;
        float m0, m5, m12, m13;
    };
    // With offset 8, 6 on 960 x 720, m12 is 16/960 - 1 = -0.9833 and m13 is 1 - 12/720 = 0.9833. A
    // zero or negative size cannot be divided by, so that axis gets scale 0, drops its offset and
    // keeps the corner value -1 or 1, while the other axis stays normal.
    const Case cases[] = {
        {960, 720, 0, 0, 2.0f / 960.0f, -2.0f / 720.0f, -1.0f, 1.0f},
        {960, 720, 8, 6, 2.0f / 960.0f, -2.0f / 720.0f, 2.0f * 8.0f / 960.0f - 1.0f, 1.0f - 2.0f * 6.0f / 720.0f},
        {0, 600, 8, 6, 0.0f, -2.0f / 600.0f, -1.0f, 1.0f - 2.0f * 6.0f / 600.0f},
        {800, -4, 8, 6, 2.0f / 800.0f, 0.0f, 2.0f * 8.0f / 800.0f - 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Projection2D expected{};
        expected[0] = c.m0;
        expected[5] = c.m5;
        expected[10] = -1.0f;
        expected[12] = c.m12;
        expected[13] = c.m13;
        expected[15] = 1.0f;
        // The comparison is exact, so a formula that is equal on paper but rounds differently can
        // fail here.
        EXPECT_EQ(detail::projection_2d_for(c.width, c.height, c.offset_x, c.offset_y), expected);
    }
}

TEST(View2D, AMoveDownShiftsClipYByItsShareOfTheTarget) {
    // Sixteen different values make a swapped row or column show up. In column 0, y is 2 and w is
    // 4, so the moved y is 2 - 0.01 * 4 = 1.96.
    Projection2D m{};
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<float>(i + 1);
    // Half a pixel of a 100-pixel target: t = 0.01 times w, row by row.
    const Projection2D moved = detail::moved_down(m.data(), 0.5f, 100);
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            const int i = column * 4 + row;
            const float expected = row == 1 ? m[i] - 0.01f * m[column * 4 + 3] : m[i];
            EXPECT_FLOAT_EQ(moved[i], expected) << i;
        }
    }
    EXPECT_EQ(detail::moved_down(m.data(), 0.5f, 0), m) << "no target, no move";
}

TEST(View2D, TruncationSaturatesAtTheIntRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 2147483520 is 2^31 - 128, the largest float below 2^31. Casting a larger float to a 32-bit
    // int is undefined, hence the saturation. The lower bound is its mirror image, not INT_MIN,
    // and NaN becomes 0.
    const std::pair<float, std::int32_t> cases[] = {
        {2.9f, 2},
        {-2.9f, -2},
        {-0.5f, 0},
        {nan, 0},
        {1e30f, 2147483520},
        {-1e30f, -2147483520},
        {std::numeric_limits<float>::infinity(), 2147483520},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(detail::truncate_to_int(value), expected) << value;
}

TEST(View2D, TheClipBecomesAScissorInsideTheDrawnArea) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        detail::ClipRect2D clip;
        float offset_x, offset_y;
        detail::Size2D view, area;
        detail::PixelRect scissor;
    };
    // The edges are rounded outwards, not the size: 10.2 + 30 = 40.2 ends at 41, so the width is
    // 41 - 10 = 31. Clamping also works on edges: a clip from -100 to -50 gets both edges at 0 and
    // so width 0, not a shifted 50.
    const Case cases[] = {
        {"twice the view", {true, 10, 10, 100, 50}, 0, 0, {960, 720}, {1920, 1440}, {20, 20, 200, 100}},
        {"twice, fractional", {true, 5, 2, 10, 4}, 0, 0, {32, 16}, {64, 32}, {10, 4, 20, 8}},
        {"left of the view", {true, -100, 10, 50, 5}, 0, 0, {64, 48}, {64, 48}, {0, 10, 0, 5}},
        {"wholly outside", {true, 100, 100, 10, 10}, 0, 0, {32, 16}, {64, 32}, {64, 32, 0, 0}},
        {"edges rounded out", {true, 10.2f, 20.7f, 30, 40}, 0, 0, {960, 720}, {960, 720}, {10, 20, 31, 41}},
        {"with the offset", {true, 10.2f, 20.7f, 30, 40}, 5, 3, {960, 720}, {960, 720}, {15, 23, 31, 41}},
        {"larger than the area", {true, -5, -5, 2000, 2000}, 0, 0, {960, 720}, {960, 720}, {0, 0, 960, 720}},
        {"empty", {true, 100, 50, 0, 0}, 0, 0, {960, 720}, {960, 720}, {100, 50, 0, 0}},
        {"absurd sizes", {true, -1e30f, -1e30f, 3e30f, 3e30f}, 0, 0, {32, 16}, {64, 32}, {0, 0, 64, 32}},
        {"not a number", {true, 1e30f, nan, 5, 5}, 0, 0, {960, 720}, {960, 720}, {960, 0, 0, 0}},
        {"no view size: one to one", {true, 3, 4, 5, 6}, 0, 0, {0, -1}, {64, 32}, {3, 4, 5, 6}},
        {"no area", {true, 3, 4, 5, 6}, 0, 0, {-2, -2}, {-2, -2}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const detail::PixelRect got = detail::clip_to_pixels(c.clip, c.offset_x, c.offset_y, c.view, c.area);
        EXPECT_EQ(got.left, c.scissor.left);
        EXPECT_EQ(got.top, c.scissor.top);
        EXPECT_EQ(got.width, c.scissor.width);
        EXPECT_EQ(got.height, c.scissor.height);
    }
}

} // namespace
} // namespace ov::test
