// The point-callback walks: the exact sequence of points, duplicates included.

#include "draw2d/point_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int, int>>;

// Records every call; checks that the bitmap and value come through untouched.
struct Recorder {
    ov::Bitmap* bitmap = nullptr;
    int value = 0;
    Points points;

    // The returned function holds a pointer to this Recorder, so the Recorder must stay alive and
    // in place until the walk ends.
    ov::PointCallback callback() {
        return [this](ov::Bitmap* b, int x, int y, int v) {
            EXPECT_EQ(b, bitmap);
            EXPECT_EQ(v, value);
            points.emplace_back(x, y);
        };
    }
};

// Offsets from (cx, cy).
Points around(int cx, int cy, const Points& offsets) {
    Points out;
    for (const auto& [x, y] : offsets) {
        out.emplace_back(cx + x, cy + y);
    }
    return out;
}

TEST(PointWalk, LinesPassEveryPointBothEndsIncluded) {
    // The address points at nothing. It works because the walk only hands the pointer on, and
    // being non-null it would show up if the walk lost it.
    auto* fake_bitmap = reinterpret_cast<ov::Bitmap*>(0x1234);
    Recorder r{fake_bitmap, 77, {}};
    ov::do_line(fake_bitmap, 0, 0, 5, 2, 77, r.callback());
    // y rises by 2 / 5 per step and is rounded: 0, 0.4, 0.8, 1.2, 1.6, 2 give 0, 0, 1, 1, 2, 2.
    EXPECT_EQ(r.points, (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));

    Recorder single;
    ov::do_line(nullptr, 2, 2, 2, 2, 0, single.callback());
    EXPECT_EQ(single.points, (Points{{2, 2}}));

    Recorder steep;
    ov::do_line(nullptr, 3, 4, 1, -1, 0, steep.callback());
    // Here y is the longer axis, so each step moves y by one and x by 2 / 5: 3, 2.6, 2.2, 1.8,
    // 1.4, 1 round to 3, 3, 2, 2, 1, 1.
    EXPECT_EQ(steep.points, (Points{{3, 4}, {3, 3}, {2, 2}, {2, 1}, {1, 0}, {1, -1}}));
}

TEST(PointWalk, CirclesInOctantOrderWithTheirDuplicates) {
    Recorder r2;
    ov::do_circle(nullptr, 10, 20, 2, 0, r2.callback());
    // Four axis points come first, then eight mirrored ones for each step. The steps (1, 2) and
    // (2, 1) mirror into the same eight points, so 20 calls cover 12 different pixels. A caller
    // that blends in its callback depends on this count.
    EXPECT_EQ(r2.points, around(10, 20, {{0, 2},   {0, -2},  {2, 0},  {-2, 0}, {1, 2},   {-1, 2}, {1, -2},
                                         {-1, -2}, {2, 1},   {2, -1}, {-2, 1}, {-2, -1}, {2, 1},  {-2, 1},
                                         {2, -1},  {-2, -1}, {1, 2},  {1, -2}, {-1, 2},  {-1, -2}}));
    Recorder r1;
    ov::do_circle(nullptr, 0, 0, 1, 0, r1.callback());
    EXPECT_EQ(r1.points, (Points{{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}));

    Recorder r0;
    ov::do_circle(nullptr, 4, 5, 0, 0, r0.callback());
    // With radius 0 the four axis points would all be the centre, which is passed just once.
    EXPECT_EQ(r0.points, (Points{{4, 5}}));

    Recorder none;
    ov::do_circle(nullptr, 4, 5, -1, 0, none.callback());
    EXPECT_TRUE(none.points.empty());
}

TEST(PointWalk, EmptyCallbacksEndEveryWalkAtOnce) {
    // Calling an empty std::function throws std::bad_function_call, so reaching the end shows that
    // each walk checks before its first call.
    const ov::PointCallback empty;
    const int points[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    ov::do_line(nullptr, 0, 0, 5, 5, 0, empty);
    ov::do_circle(nullptr, 0, 0, 5, 0, empty);
    ov::do_ellipse(nullptr, 0, 0, 5, 3, 0, empty);
    ov::do_arc(nullptr, 0, 0, 0, 90, 5, 0, empty);
    ov::do_spline(nullptr, points, 0, empty);
    SUCCEED();
}

TEST(PointWalk, EllipsesInTwoRegions) {
    struct Case {
        int rx, ry;
        Points offsets;
    };
    // Unlike the circle, the ellipse passes no point twice: points on an axis come in pairs, the
    // others in fours. The flat cases differ: 5 x 0 gives only the centre, while 0 x 3 gives the
    // whole column from 3 down to -3.
    const Case cases[] = {
        {3,
         2,
         {{0, 2}, {0, -2}, {1, 2}, {-1, 2}, {1, -2}, {-1, -2}, {2, 1}, {-2, 1}, {2, -1}, {-2, -1}, {3, 0}, {-3, 0}}},
        {2,
         4,
         {{0, 4},
          {0, -4},
          {1, 3},
          {-1, 3},
          {1, -3},
          {-1, -3},
          {2, 2},
          {-2, 2},
          {2, -2},
          {-2, -2},
          {2, 1},
          {-2, 1},
          {2, -1},
          {-2, -1},
          {2, 0},
          {-2, 0}}},
        {5, 0, {{0, 0}}},
        {0, 3, {{0, 3}, {0, -3}, {0, 2}, {0, -2}, {0, 1}, {0, -1}, {0, 0}}},
        {0, 0, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rx) + " x " + std::to_string(c.ry));
        Recorder r;
        // A centre off the origin with one negative coordinate shows whether the offsets are added
        // properly on both axes.
        ov::do_ellipse(nullptr, 7, -3, c.rx, c.ry, 0, r.callback());
        EXPECT_EQ(r.points, around(7, -3, c.offsets));
    }
    Recorder none;
    ov::do_ellipse(nullptr, 0, 0, -1, 3, 0, none.callback());
    ov::do_ellipse(nullptr, 0, 0, 3, -1, 0, none.callback());
    EXPECT_TRUE(none.points.empty());
}

// At radius 1024 the walk's 2 * rx^2 * ry is 2^31: beyond 32 bits.
TEST(PointWalk, LargeEllipsesStayOnTheCurve) {
    struct Case {
        int rx, ry;
    };
    for (const Case c : {Case{1024, 1024}, Case{1024, 300}, Case{5000, 40000}, Case{100000, 100000}}) {
        SCOPED_TRACE(std::to_string(c.rx) + " x " + std::to_string(c.ry));
        Recorder r;
        ov::do_ellipse(nullptr, 0, 0, c.rx, c.ry, 0, r.callback());
        ASSERT_FALSE(r.points.empty());
        EXPECT_EQ(r.points.front(), (std::pair<int, int>{0, c.ry}));
        // The set serves only for quick lookups; order is checked on the vector.
        const std::set<std::pair<int, int>> seen(r.points.begin(), r.points.end());
        EXPECT_TRUE(seen.count({c.rx, 0}) && seen.count({-c.rx, 0}) && seen.count({0, -c.ry}));
        for (const auto& [x, y] : r.points) {
            // The walk keeps every point within a pixel of the true curve.
            const double ex = static_cast<double>(x) / c.rx;
            const double ey = static_cast<double>(y) / c.ry;
            // Dividing the error of the curve equation by the length of its gradient gives roughly
            // the distance in pixels. At radius 1024 the point (1025, 0) has an error of about
            // 0.00195 and a gradient of about 0.00195, so a distance of about 1.
            const double gradient = 2.0 * std::hypot(ex / c.rx, ey / c.ry);
            ASSERT_LE(std::fabs(ex * ex + ey * ey - 1.0) / gradient, 1.0) << x << "," << y;
            ASSERT_TRUE(seen.count({-x, y}) && seen.count({x, -y})) << x << "," << y; // symmetric
        }
    }
    // Radii too large for 64-bit decision values pass nothing.
    Recorder none;
    ov::do_ellipse(nullptr, 0, 0, 3000000, 10, 0, none.callback());
    EXPECT_TRUE(none.points.empty());
}

// Joint points are passed twice: once as a segment's end, once as the next one's start.
void expect_joined_walks(const Points& points, std::pair<int, int> first, std::pair<int, int> last, int segments) {
    // front() and back() need at least one point, and ASSERT leaves this helper before they are
    // reached.
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front(), first);
    EXPECT_EQ(points.back(), last);
    int repeats = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const int step_x = std::abs(points[i].first - points[i - 1].first);
        const int step_y = std::abs(points[i].second - points[i - 1].second);
        // Diagonal steps count as joined, so the larger of the two differences is what matters.
        EXPECT_LE(std::max(step_x, step_y), 1) << "a gap at " << i;
        repeats += points[i] == points[i - 1] ? 1 : 0;
    }
    // A line never repeats a point within itself, so equal neighbours occur only at joints: 8
    // segments have 7.
    EXPECT_EQ(repeats, segments - 1);
}

TEST(PointWalk, ArcsWalkLinesBetweenRoundedPoints) {
    Recorder r;
    ov::do_arc(nullptr, 100, 50, 0, 90, 10, 0, r.callback());
    // ceil(10 * pi/2 * 0.25) = 4 is raised to 8 segments.
    expect_joined_walks(r.points, {110, 50}, {100, 60}, 8);

    Recorder wrap;
    ov::do_arc(nullptr, 0, 0, 350, 10, 20, 0, wrap.callback());
    expect_joined_walks(wrap.points, {20, -3}, {20, 3}, 8);
    // The walk from 350 to 10 degrees must go forward through 0, a turn of 20 degrees. The long
    // way back would miss (20, 0).
    EXPECT_NE(std::find(wrap.points.begin(), wrap.points.end(), std::pair<int, int>{20, 0}), wrap.points.end());

    Recorder none;
    ov::do_arc(nullptr, 0, 0, 0, 90, -1, 0, none.callback());
    // An angle that is not finite gives no usable sweep or segment count, so nothing is passed.
    ov::do_arc(nullptr, 0, 0, NAN, 90, 5, 0, none.callback());
    ov::do_arc(nullptr, 0, 0, 0, INFINITY, 5, 0, none.callback());
    EXPECT_TRUE(none.points.empty());
}

TEST(PointWalk, SplinesWalk32LinesFromP0ToP3) {
    // The array holds four control points as x, y pairs. The curve starts on the first and ends on
    // the last; the middle two only bend it.
    const int points[8] = {0, 0, 10, 40, 30, -20, 40, 10};
    Recorder r;
    ov::do_spline(nullptr, points, 0, r.callback());
    expect_joined_walks(r.points, {0, 0}, {40, 10}, 32);

    Recorder none;
    ov::do_spline(nullptr, nullptr, 0, none.callback());
    EXPECT_TRUE(none.points.empty());
}

TEST(PointWalk, AThrowingCallbackEndsTheWalk) {
    int calls = 0;
    const ov::PointCallback third_throws = [&](ov::Bitmap*, int, int, int) {
        if (++calls == 3) {
            throw std::runtime_error("stop");
        }
    };
    EXPECT_THROW(ov::do_circle(nullptr, 0, 0, 5, 0, third_throws), std::runtime_error);
    // Exactly three calls: the exception leaves the walk at once, and no later point is passed.
    EXPECT_EQ(calls, 3);
}

TEST(CalcSpline, SamplesTheCurveEvenlyInT) {
    const float fp[8] = {0, 0, 8, 16, 16, 16, 24, 0};
    float fx[3] = {};
    float fy[3] = {};
    ASSERT_EQ(ov::calc_spline(fp, 3, fx, fy), 3);
    EXPECT_EQ(fx[0], 0.0f);
    EXPECT_EQ(fy[0], 0.0f);
    // Sample i of n lies at t = i / (n - 1), so the middle one of three is at 1/2, where the
    // control points weigh 1, 3, 3 and 1 eighths. Both coordinates come to 96 / 8 = 12.
    EXPECT_FLOAT_EQ(fx[1], (0 + 3 * 8 + 3 * 16 + 24) / 8.0f);
    EXPECT_FLOAT_EQ(fy[1], (0 + 3 * 16 + 3 * 16 + 0) / 8.0f);
    EXPECT_EQ(fx[2], 24.0f);
    EXPECT_EQ(fy[2], 0.0f);

    float one_x = -1, one_y = -1;
    // With a single sample n - 1 is 0, so the step cannot come from that division; the result is
    // the start point.
    ASSERT_EQ(ov::calc_spline(fp, 1, &one_x, &one_y), 1);
    EXPECT_EQ(one_x, 0.0f);
    EXPECT_EQ(one_y, 0.0f);

    // The middle point of these is exactly 2.5 and -2.5 away from the origin.
    const int ip[8] = {0, 0, 0, 0, 0, 0, 20, -20};
    int ix[3] = {};
    int iy[3] = {};
    ASSERT_EQ(ov::calc_spline(ip, 3, ix, iy), 3);
    // Only the last control point is off the origin, and it weighs 1/8: 20 / 8 = 2.5. Halves round
    // away from zero, giving 3 and -3.
    EXPECT_EQ(ix[1], 3);
    EXPECT_EQ(iy[1], -3);
    int two_x[2] = {};
    int two_y[2] = {};
    ASSERT_EQ(ov::calc_spline(ip, 2, two_x, two_y), 2);
    EXPECT_EQ((std::vector<int>{two_x[0], two_y[0], two_x[1], two_y[1]}), (std::vector<int>{0, 0, 20, -20}));
}

TEST(CalcSpline, RefusesNullPointersAndCountsBelowOne) {
    const int ip[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // -7 is a marker: if it is still there at the end, a refused call has written nothing.
    int xs[2] = {-7, -7};
    int ys[2] = {-7, -7};
    EXPECT_EQ(ov::calc_spline(ip, 0, xs, ys), 0);
    EXPECT_EQ(ov::calc_spline(ip, -3, xs, ys), 0);
    // The cast picks the int overload; a bare nullptr would fit the float one just as well and not
    // compile.
    EXPECT_EQ(ov::calc_spline(static_cast<const int*>(nullptr), 2, xs, ys), 0);
    EXPECT_EQ(ov::calc_spline(ip, 2, nullptr, ys), 0);
    EXPECT_EQ(ov::calc_spline(ip, 2, xs, nullptr), 0);
    EXPECT_EQ((std::vector<int>{xs[0], xs[1], ys[0], ys[1]}), (std::vector<int>{-7, -7, -7, -7}));
    float fx = -7, fy = -7;
    EXPECT_EQ(ov::calc_spline(static_cast<const float*>(nullptr), 1, &fx, &fy), 0);
    EXPECT_EQ(fx, -7.0f);
}

} // namespace
