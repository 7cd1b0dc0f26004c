#pragma once
// Geometry shared by every 2D drawing path: the one rounding rule of the CPU
// rasterisers, the Bresenham walk, the segmentation of circular arcs and the
// cubic Bezier evaluator. The GPU shapes, the memory-bitmap rasterisers and
// the point-callback walks all take their numbers from here, so the three
// paths agree on angles, segment counts and curve points. Each caller rounds
// the points in its own way. Pure functions, no state: any thread.

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace ov::detail {

// The nearest integer with halves away from zero (2.5 -> 3, -2.5 -> -3).
// Values beyond the int range give its nearest end and NaN gives 0, so any
// float or double is safe to convert.
int round_half_away(double value);

// Truncates towards zero after clamping to [lo, hi] in floating point; NaN
// gives lo. The safe form of a float-to-int conversion of a count.
int clamped_count(float value, int lo, int hi);

// Every point of the line from (x1, y1) to (x2, y2), both ends included, in
// Bresenham order: plot(x, y) for each. 64-bit, so any int end points work.
template <class Plot>
void walk_line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, Plot&& plot) {
    const std::int64_t dx = std::llabs(x2 - x1);
    const std::int64_t dy = std::llabs(y2 - y1);
    const std::int64_t sx = x1 < x2 ? 1 : -1;
    const std::int64_t sy = y1 < y2 ? 1 : -1;
    std::int64_t err = dx - dy;
    std::int64_t x = x1;
    std::int64_t y = y1;
    for (;;) {
        plot(x, y);
        if (x == x2 && y == y2) {
            return;
        }
        const std::int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// A point of a curve (an arc, a spline) in float drawing pixels.
struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;
};

// A circular arc cut into straight segments: point i (0 <= i <= segments)
// lies at angle(i) radians; segment i joins point i - 1 to point i.
struct ArcSegments {
    float start = 0.0f; // radians
    float step = 0.0f;  // radians per segment
    int segments = 0;

    float angle(int i) const { return start + static_cast<float>(i) * step; }
};

// Segments of the arc from `start_degrees` towards larger angles (clockwise
// on a y-down screen) to `end_degrees`, wrapped by whole turns to lie after
// the start. At least 8 segments, about one per 4 pixels of arc. False (draw
// nothing) for a non-finite angle or radius. The caller rejects negative radii.
bool segment_arc(float start_degrees, float end_degrees, float radius, ArcSegments& out);

// segment(from, to) for each segment of the arc in order, its points given as
// offsets from the centre: radius times the cosine and sine of their angle.
template <class Segment>
void for_each_arc_segment(float radius, const ArcSegments& arc, Segment&& segment) {
    const auto offset = [radius](float angle) {
        return CurvePoint{radius * std::cos(angle), radius * std::sin(angle)};
    };
    CurvePoint from = offset(arc.start);
    for (int i = 1; i <= arc.segments; ++i) {
        const CurvePoint to = offset(arc.angle(i));
        segment(from, to);
        from = to;
    }
}

// Curve segments of a drawn spline: points at t = i / spline_segments.
inline constexpr int spline_segments = 32;

// The cubic Bezier curve of control points P0 = (p[0], p[1]) ... P3 = (p[6],
// p[7]) at t, in float; exactly P0 at t = 0 and P3 at t = 1.
CurvePoint bezier_point(const float points[8], float t);

// Point i (0 <= i <= spline_segments) of a drawn spline.
inline CurvePoint spline_point(const float points[8], int i) {
    return bezier_point(points, static_cast<float>(i) / static_cast<float>(spline_segments));
}

// segment(from, to) for each of the spline_segments segments of a drawn spline, in order.
template <class Segment>
void for_each_spline_segment(const float points[8], Segment&& segment) {
    CurvePoint from = spline_point(points, 0);
    for (int i = 1; i <= spline_segments; ++i) {
        const CurvePoint to = spline_point(points, i);
        segment(from, to);
        from = to;
    }
}

} // namespace ov::detail
