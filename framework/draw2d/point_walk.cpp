// Point walks of lines, circles, ellipses, arcs and splines. Arithmetic is
// 64-bit throughout: the ellipse's 2 * rx^2 * ry alone leaves 32 bits at a
// radius of 1024. Points are narrowed to int only when they are passed on.

#include "draw2d/point_walk.h"

#include "draw2d/draw_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ov {
namespace {

// Larger ellipse radii would overflow the walk's 64-bit decision values
// (2 * rx^2 * ry and its neighbours), so such ellipses pass no points.
constexpr std::int64_t max_ellipse_radius = std::int64_t{1} << 20;
// Four control points as x, y pairs, so P3 sits at indexes 6 and 7.
constexpr int control_values = 8;

// Passes one point to the callback.
class Emitter {
public:
    Emitter(Bitmap* bitmap, int value, const PointCallback& callback)
        : bitmap_(bitmap), value_(value), callback_(callback) {}

    void operator()(std::int64_t x, std::int64_t y) const {
        callback_(bitmap_, static_cast<int>(x), static_cast<int>(y), value_);
    }

private:
    Bitmap* bitmap_;
    int value_;
    // Held by reference, not copied: an Emitter must not outlive the do_ call whose callback it
    // was given.
    const PointCallback& callback_;
};

// Walks x up from the top while y falls, and mirrors each point into the eight octants. The axis
// points go first because mirroring them would repeat them. For r = 3, d starts at -2; x = 1 keeps
// y = 3 and makes d 1, then x = 2 lowers y to 2 and the walk ends on the diagonal.
void walk_circle(std::int64_t cx, std::int64_t cy, std::int64_t r, const Emitter& emit) {
    emit(cx, cy + r);
    if (r == 0) {
        return;
    }
    emit(cx, cy - r);
    emit(cx + r, cy);
    emit(cx - r, cy);
    std::int64_t x = 1;
    std::int64_t y = r;
    std::int64_t d = 1 - r;
    for (;;) {
        // d is the midpoint test for the coming step: negative means the midpoint lies inside the
        // circle, so y stays; otherwise y drops by one.
        if (d < 0) {
            d += 2 * x + 1;
        } else {
            d += 2 * x - 2 * y + 3;
            y -= 1;
        }
        emit(cx + x, cy + y);
        emit(cx - x, cy + y);
        if (y != 0) {
            emit(cx + x, cy - y);
            emit(cx - x, cy - y);
            // On the diagonal the swapped points below would be the four just passed.
            if (x == y) {
                return;
            }
        }
        emit(cx + y, cy + x);
        emit(cx + y, cy - x);
        if (y == 0) {
            return;
        }
        emit(cx - y, cy + x);
        emit(cx - y, cy - x);
        // The walk can step over the diagonal without landing on it. For r = 2 it ends at x = 2, y
        // = 1, which passes the eight points of the step before again.
        if (x >= y) {
            return;
        }
        x += 1;
    }
}

void walk_ellipse(std::int64_t cx, std::int64_t cy, std::int64_t rx, std::int64_t ry, const Emitter& emit) {
    const std::int64_t a2 = rx * rx;
    const std::int64_t b2 = ry * ry;
    // px and py track 2 * ry^2 * x and 2 * rx^2 * y by addition alone, so each must change
    // together with its coordinate.
    std::int64_t px = 0;
    std::int64_t py = 2 * a2 * ry;
    std::int64_t d = std::llround(static_cast<double>(b2) - static_cast<double>(a2) * static_cast<double>(ry) +
                                  0.25 * static_cast<double>(a2));
    std::int64_t x = 0;
    std::int64_t y = ry;

    // Region 1: the flat top and bottom, stepping x.
    emit(cx, cy + ry);
    if (ry != 0) {
        emit(cx, cy - ry);
        // While px < py the outline falls less than one pixel per column, so stepping x leaves no
        // gaps. For rx = 4, ry = 2 the right-hand points are (1, 2), (2, 2), (3, 1) and (4, 0),
        // relative to the centre.
        while (py != 0 && px < py) {
            px += 2 * b2;
            if (d < 0) {
                d += px + b2;
            } else {
                py -= 2 * a2;
                d += px + b2 - py;
                y -= 1;
            }
            x += 1;
            emit(cx + x, cy + y);
            emit(cx - x, cy + y);
            if (y != 0) {
                emit(cx + x, cy - y);
                emit(cx - x, cy - y);
            }
        }
    }

    // Region 2: the steep sides, stepping y.
    const double half_x = static_cast<double>(x) + 0.5;
    const auto below = static_cast<double>(y - 1);
    // The test is worked out afresh from where region 1 stopped, because the midpoint now lies
    // half a pixel across and one row down, at (x + 0.5, y - 1).
    std::int64_t d2 =
        std::llround(static_cast<double>(b2) * (half_x * half_x) + static_cast<double>(a2) * (below * below) -
                     static_cast<double>(a2) * static_cast<double>(b2));
    // Region 1 may already have reached the centre row, as it does for rx = 4, ry = 2; there are
    // no rows left to step.
    if (y < 1) {
        return;
    }
    y -= 1;
    for (;;) {
        // A positive d2 puts the midpoint outside the ellipse, so x stays; otherwise x moves out
        // by one.
        if (d2 > 0) {
            d2 += a2 - (py - 2 * a2);
        } else {
            x += 1;
            px += 2 * b2;
            d2 += px + a2 - (py - 2 * a2);
        }
        // Must follow the d2 update, which subtracts this same step from the old py itself.
        py -= 2 * a2;
        emit(cx + x, cy + y);
        // x is still 0 only when rx is 0 and region 1 was skipped; the mirrored point would then
        // be the same one.
        if (x != 0) {
            emit(cx - x, cy + y);
        }
        // The centre row is its own mirror image, so it is passed once and ends the walk.
        if (y == 0) {
            return;
        }
        emit(cx + x, cy - y);
        if (x != 0) {
            emit(cx - x, cy - y);
        }
        y -= 1;
    }
}

// `count` curve points, evenly spaced in t, each coordinate passed through `store`.
template <class Value, class Store>
int sample_curve(const float points[control_values], int count, Value xs[], Value ys[], Store store) {
    // Handled apart because a count of 1 would make the division below 0 / 0.
    if (count == 1) {
        xs[0] = store(points[0]);
        ys[0] = store(points[1]);
        return count;
    }
    // Dividing by count - 1 puts both ends on the curve: a count of 5 gives t = 0, 0.25, 0.5, 0.75
    // and 1.
    const auto last = static_cast<float>(count - 1);
    for (int i = 0; i < count; ++i) {
        const detail::CurvePoint point = detail::bezier_point(points, static_cast<float>(i) / last);
        xs[i] = store(point.x);
        ys[i] = store(point.y);
    }
    return count;
}

void to_float(const int points[control_values], float out[control_values]) {
    // Floats hold whole numbers exactly up to 2^24; larger coordinates may be rounded here.
    std::transform(points, points + control_values, out, [](int value) { return static_cast<float>(value); });
}

} // namespace

void do_line(Bitmap* bitmap, int x1, int y1, int x2, int y2, int value, const PointCallback& callback) {
    if (!callback) {
        return;
    }
    detail::walk_line(x1, y1, x2, y2, Emitter(bitmap, value, callback));
}

void do_circle(Bitmap* bitmap, int cx, int cy, int radius, int value, const PointCallback& callback) {
    if (!callback || radius < 0) {
        return;
    }
    walk_circle(cx, cy, radius, Emitter(bitmap, value, callback));
}

void do_ellipse(Bitmap* bitmap, int cx, int cy, int rx, int ry, int value, const PointCallback& callback) {
    // The limit itself is accepted: a radius of 1048576 is walked, 1048577 passes nothing.
    if (!callback || rx < 0 || ry < 0 || rx > max_ellipse_radius || ry > max_ellipse_radius) {
        return;
    }
    walk_ellipse(cx, cy, rx, ry, Emitter(bitmap, value, callback));
}

void do_arc(Bitmap* bitmap, int cx, int cy, float start_degrees, float end_degrees, float radius, int value,
            const PointCallback& callback) {
    detail::ArcSegments arc;
    // segment_arc fills arc as well as judging the angles, so arc may be used only after this test
    // succeeds.
    if (!callback || radius < 0.0f || !detail::segment_arc(start_degrees, end_degrees, radius, arc)) {
        return;
    }
    // The offset is rounded before the whole-pixel centre is added.
    const auto pixel = [](int centre, float offset) { return std::int64_t{centre} + detail::round_half_away(offset); };
    const Emitter emit(bitmap, value, callback);
    detail::for_each_arc_segment(radius, arc, [&](detail::CurvePoint from, detail::CurvePoint to) {
        // Rounding the offset alone keeps the arc symmetric about its centre: with centre 100,
        // offsets of 2.5 and -2.5 give 103 and 97, whereas rounding the sum 97.5 would give 98.
        detail::walk_line(pixel(cx, from.x), pixel(cy, from.y), pixel(cx, to.x), pixel(cy, to.y), emit);
    });
}

void do_spline(Bitmap* bitmap, const int points[control_values], int value, const PointCallback& callback) {
    if (!callback || !points) {
        return;
    }
    float control[control_values];
    to_float(points, control);
    const Emitter emit(bitmap, value, callback);
    detail::for_each_spline_segment(control, [&](detail::CurvePoint from, detail::CurvePoint to) {
        // Unlike the arc, there is no centre to add, so the curve's absolute coordinates are
        // rounded.
        detail::walk_line(detail::round_half_away(from.x), detail::round_half_away(from.y),
                          detail::round_half_away(to.x), detail::round_half_away(to.y), emit);
    });
}

int calc_spline(const int points[control_values], int count, int xs[], int ys[]) {
    if (!points || !xs || !ys || count < 1) {
        return 0;
    }
    float control[control_values];
    to_float(points, control);
    // The curve is evaluated in float and rounded only when stored, so rounding errors do not
    // build up from point to point.
    return sample_curve(control, count, xs, ys, [](float v) { return detail::round_half_away(v); });
}

int calc_spline(const float points[control_values], int count, float xs[], float ys[]) {
    if (!points || !xs || !ys || count < 1) {
        return 0;
    }
    return sample_curve(points, count, xs, ys, [](float v) { return v; });
}

} // namespace ov
