// The shared geometry: rounding, safe counts, the line walks, arc
// segmentation and the Bezier evaluator.

#include "draw2d/draw_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using ov::detail::ArcSegments;

// Checks both sides of each rounding boundary and the ends of the int range. Converting a double
// outside that range, or a NaN, to int is undefined in C++, so the clamp has to come before the
// cast.
TEST(DrawGeometry, RoundsHalvesAwayFromZeroAndClampsToInt) {
    struct Case {
        double value;
        int expected;
    };
    // The entry 0.49999997f is the largest float below one half. Adding 0.5 to it in float
    // precision gives exactly 1, so it expects 0 to catch rounding done that way. 2147483647.4
    // still rounds to INT_MAX by itself, while 1e20 gets there by clamping.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {0.5, 1},
        {-0.5, -1},
        {1.4999999, 1},
        {-1.4999999, -1},
        {3.0, 3},
        {0.49999997f, 0},
        {1e20, INT_MAX},
        {-1e20, INT_MIN},
        {2147483647.4, INT_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), INT_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ov::detail::round_half_away(c.value), c.expected) << c.value;
    }
}

// The fraction is dropped, so 37.9 counts as 37, and the result is then held between the two
// limits. NaN fails every ordered comparison and has to come out as the lower limit, 16 here.
TEST(DrawGeometry, ClampedCountsAreSafeForAnyFloat) {
    EXPECT_EQ(ov::detail::clamped_count(37.9f, 16, 256), 37);
    EXPECT_EQ(ov::detail::clamped_count(3.0f, 16, 256), 16);
    EXPECT_EQ(ov::detail::clamped_count(1e30f, 16, 256), 256);
    EXPECT_EQ(ov::detail::clamped_count(std::numeric_limits<float>::quiet_NaN(), 16, 256), 16);
    EXPECT_EQ(ov::detail::clamped_count(-std::numeric_limits<float>::infinity(), 8, 100), 8);
}

// The segmentation as first designed: wrap the end angle by whole turns one at
// a time. Ordinary angles must give exactly this.
ArcSegments plain_arc(float start, float end, float radius) {
    float a0 = start * 0.017453292f;
    float a1 = end * 0.017453292f;
    // Only the end angle moves, so a start at or below the end is left as it is: -720 to 0 keeps
    // its two full turns, and 45 to 45 keeps a sweep of 0. The loop needs angles small enough for
    // a float to change when a turn is added; otherwise it would not end.
    while (a0 > a1) {
        a1 += 6.2831855f;
    }
    ArcSegments arc;
    arc.start = a0;
    // For 350 to 10 at radius 10 the end wraps to 370, a sweep of about 0.349 radians. That gives
    // 0.87, rounded up to 1, and the minimum raises it to 8 segments of 2.5 degrees.
    arc.segments = std::max(8, static_cast<int>(std::ceil(radius * (a1 - a0) * 0.25f)));
    arc.step = (a1 - a0) / static_cast<float>(arc.segments);
    return arc;
}

// Coordinates are 64 bits wide to match what the walk passes to its callback. The equality
// operator is what lets whole vectors of points be compared.
struct Point {
    std::int64_t x, y;
    friend bool operator==(Point, Point) = default;
};

struct Line {
    std::int64_t x1, y1, x2, y2;
};

// The points keep the order in which they were visited, so the index of a point is also its step
// number along the line.
std::vector<Point> walked(const Line& l) {
    std::vector<Point> points;
    ov::detail::walk_line(l.x1, l.y1, l.x2, l.y2, [&](std::int64_t x, std::int64_t y) { points.push_back({x, y}); });
    return points;
}

TEST(DrawGeometry, LineWalksStartAtAnyStepAndKeepToTheirBox) {
    // Every octant, both ties, single points and axis-parallel runs.
    const Line lines[] = {{0, 0, 0, 0},    {0, 0, 9, 0},   {0, 0, 0, -9},  {0, 0, 7, 7},    {0, 0, -7, 7},
                          {2, 3, 17, 8},   {2, 3, -13, 8}, {2, 3, 7, 23},  {2, 3, -3, -17}, {-5, 4, 6, -2},
                          {10, 1, -1, 12}, {0, 0, 31, 30}, {0, 0, 30, 31}, {3, -8, 4, 20},  {-20, 5, 20, 6}};
    const ov::detail::PixelBox boxes[] = {
        {0, 0, 5, 5}, {-3, -3, 2, 9}, {4, 2, 4, 2}, {-100, -100, 100, 100}, {50, 50, 60, 60}};
    for (const Line& l : lines) {
        const std::vector<Point> all = walked(l);
        // A walk built at step k has to stand where the full walk stood after k steps. This is
        // what allows clipped drawing to jump into the middle of a line.
        for (std::size_t k = 0; k < all.size(); ++k) {
            const ov::detail::LineWalk walk(l.x1, l.y1, l.x2, l.y2, static_cast<std::int64_t>(k));
            EXPECT_EQ((Point{walk.x(), walk.y()}), all[k]) << l.x1 << "," << l.y1 << " to " << l.x2 << "," << l.y2;
        }
        // The expected points come from filtering the full walk, with the box edges counted as
        // inside. Comparing the vectors also catches repeated points and a changed order. The box
        // from 50 to 60 lies beyond all these lines and must yield nothing.
        for (const ov::detail::PixelBox& box : boxes) {
            std::vector<Point> inside;
            for (const Point p : all) {
                if (p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom) inside.push_back(p);
            }
            std::vector<Point> within;
            ov::detail::walk_line_within(l.x1, l.y1, l.x2, l.y2, box, [&](std::int64_t x, std::int64_t y) {
                within.push_back({x, y});
            });
            EXPECT_EQ(within, inside) << l.x1 << "," << l.y1 << " to " << l.x2 << "," << l.y2 << " in " << box.left
                                      << "," << box.top;
        }
    }

    // Across the whole int range the products pass 64 bits: a walk started
    // at any step goes on exactly as one started earlier, and ends on the end.
    const Line long_lines[] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX - 12345}, {INT_MAX, 7, INT_MIN, -7}, {5, INT_MAX, -3, INT_MIN}};
    for (const Line& l : long_lines) {
        const ov::detail::LineWalk whole(l.x1, l.y1, l.x2, l.y2);
        // Step 2^31 is already past INT_MAX, so the step number needs 64 bits. Starting 1000 steps
        // before the end lets the last stretch be checked without walking billions of points.
        for (const std::int64_t k : {std::int64_t{0}, std::int64_t{1} << 31, whole.steps() - 1000}) {
            ov::detail::LineWalk walk(l.x1, l.y1, l.x2, l.y2, k);
            for (int i = 0; i < 1000; ++i) walk.step();
            const ov::detail::LineWalk later(l.x1, l.y1, l.x2, l.y2, k + 1000);
            EXPECT_EQ((Point{walk.x(), walk.y()}), (Point{later.x(), later.y()})) << l.x1 << " step " << k;
        }
        const ov::detail::LineWalk end(l.x1, l.y1, l.x2, l.y2, whole.steps());
        EXPECT_EQ((Point{end.x(), end.y()}), (Point{l.x2, l.y2})) << l.x1;
    }
}

TEST(DrawGeometry, OrdinaryArcsKeepTheirSegmentation) {
    struct Case {
        float start, end, radius;
    };
    // Several cases need more than one wrap: 1000 to -1000 takes six turns, since five bring the
    // end only to 800 and the sixth to 1160.
    const Case cases[] = {
        {0, 90, 100}, {350, 10, 10},         {45, 45, 10},     {-720, 0, 5},   {0, -1080, 30},
        {90, 0, 200}, {-45.5f, 300.25f, 64}, {1000, -1000, 3}, {359, 0, 1000}, {10000, -10000, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
        ArcSegments arc;
        ASSERT_TRUE(ov::detail::segment_arc(c.start, c.end, c.radius, arc));
        const ArcSegments expected = plain_arc(c.start, c.end, c.radius);
        // The floats are compared exactly, so even a different order of additions in the wrap can
        // fail here.
        EXPECT_EQ(arc.start, expected.start);
        EXPECT_EQ(arc.step, expected.step);
        EXPECT_EQ(arc.segments, expected.segments);
    }
    ArcSegments quarter;
    ASSERT_TRUE(ov::detail::segment_arc(0, 90, 100, quarter));
    // A quarter turn at radius 100 is about 157.08 long; a quarter of that is 39.27, rounded up to
    // 40.
    EXPECT_EQ(quarter.segments, 40);
}

TEST(DrawGeometry, HugeAndNonFiniteArcsAreTamed) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ArcSegments arc;
    EXPECT_FALSE(ov::detail::segment_arc(nan, 0, 10, arc));
    EXPECT_FALSE(ov::detail::segment_arc(0, -inf, 10, arc));
    EXPECT_FALSE(ov::detail::segment_arc(inf, 0, 10, arc));
    EXPECT_FALSE(ov::detail::segment_arc(0, 90, inf, arc));
    EXPECT_FALSE(ov::detail::segment_arc(0, 90, nan, arc));

    // Far from zero a float does not move by a turn; the wrap still ends
    // within one turn of the start.
    for (const auto& [start, end] : {std::pair{0.0f, -1e10f}, {1e10f, 1e10f - 1}, {3e38f, -3e38f}}) {
        // In the second pair, 1e10f - 1 rounds back to 1e10f, because floats of that size lie 1024
        // apart. A sweep of 0 is therefore allowed, and the step is checked with >= rather than >.
        ASSERT_TRUE(ov::detail::segment_arc(start, end, 10, arc));
        EXPECT_GE(arc.step, 0.0f);
        EXPECT_LE(arc.step * static_cast<float>(arc.segments), 6.2831855f);
        EXPECT_GE(arc.segments, 8);
    }
    // Huge radii get a bounded number of segments.
    ASSERT_TRUE(ov::detail::segment_arc(0, 360, 1e30f, arc));
    // Without the cap the count would be about 1.57e30, far beyond an int.
    EXPECT_EQ(arc.segments, 1 << 20);
}

TEST(DrawGeometry, BezierEndsExactlyAtItsOuterControlPoints) {
    // The array holds four points as x, y pairs. Values such as 1.1f have no exact binary form, so
    // the exact comparisons at both ends would show the slightest rounding in the evaluator.
    const float p[8] = {1.1f, -2.3f, 50, 60, -70, 80, 9.7f, 3.3f};
    const auto first = ov::detail::spline_point(p, 0);
    const auto last = ov::detail::spline_point(p, ov::detail::spline_segments);
    EXPECT_EQ(first.x, 1.1f);
    EXPECT_EQ(first.y, -2.3f);
    EXPECT_EQ(last.x, 9.7f);
    EXPECT_EQ(last.y, 3.3f);
    // Halfway along, the four points weigh 1/8, 3/8, 3/8 and 1/8. In x that is (1.1 + 150 - 210 +
    // 9.7) / 8 = -6.15, compared with a small float tolerance because the sums may round
    // differently.
    const auto middle = ov::detail::bezier_point(p, 0.5f);
    EXPECT_FLOAT_EQ(middle.x, (1.1f + 3 * 50 + 3 * -70 + 9.7f) / 8);
    EXPECT_FLOAT_EQ(middle.y, (-2.3f + 3 * 60 + 3 * 80 + 3.3f) / 8);
}

} // namespace
