#pragma once
// Geometry shared by every 2D drawing path: the one rounding rule of the CPU
// rasterisers, the Bresenham walk, the segmentation of circular arcs and the
// cubic Bezier evaluator. The GPU shapes, the memory-bitmap rasterisers and
// the point-callback walks all take their numbers from here, so the three
// paths agree on angles, segment counts and curve points. Each caller rounds
// the points in its own way. Pure functions, no state: any thread.

#include <algorithm>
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

// Bresenham's walk from (x1, y1) to (x2, y2), standing on one of its points.
// Each step moves one pixel along the major axis (the longer of the line's
// x and y extents, x on a tie), so the walk has `steps()` + 1 points; after
// k steps the minor axis has moved (2 * minor * k + major) / (2 * major)
// pixels, which lets a walk start at any step. 64-bit, so any int end points
// work.
class LineWalk {
public:
    LineWalk(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int64_t first_step = 0)
        : dx_(std::llabs(x2 - x1)), dy_(std::llabs(y2 - y1)), sx_(x1 < x2 ? 1 : -1), sy_(y1 < y2 ? 1 : -1) {
        // The products reach 2^65 for end points at opposite ends of the int range.
        using Wide = __int128;
        const bool x_major = dx_ >= dy_;
        const Wide k = first_step;
        const Wide major = x_major ? dx_ : dy_;
        const Wide minor = x_major ? dy_ : dx_;
        const Wide moved = major == 0 ? 0 : (2 * minor * k + major) / (2 * major);
        const Wide along_x = x_major ? k : moved;
        const Wide along_y = x_major ? moved : k;
        x_ = x1 + sx_ * static_cast<std::int64_t>(along_x);
        y_ = y1 + sy_ * static_cast<std::int64_t>(along_y);
        err_ = static_cast<std::int64_t>(Wide{dx_} - dy_ - along_x * dy_ + along_y * dx_);
    }

    std::int64_t steps() const { return dx_ > dy_ ? dx_ : dy_; }
    bool x_major() const { return dx_ >= dy_; }
    std::int64_t x() const { return x_; }
    std::int64_t y() const { return y_; }

    void step() {
        const std::int64_t e2 = 2 * err_;
        if (e2 >= -dy_) {
            err_ -= dy_;
            x_ += sx_;
        }
        if (e2 <= dx_) {
            err_ += dx_;
            y_ += sy_;
        }
    }

private:
    std::int64_t dx_, dy_, sx_, sy_;
    std::int64_t x_ = 0, y_ = 0, err_ = 0;
};

// Every point of the line from (x1, y1) to (x2, y2), both ends included, in
// Bresenham order: plot(x, y) for each.
template <class Plot>
void walk_line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, Plot&& plot) {
    LineWalk walk(x1, y1, x2, y2);
    for (std::int64_t k = 0;; ++k) {
        plot(walk.x(), walk.y());
        if (k == walk.steps()) {
            return;
        }
        walk.step();
    }
}

// Pixels left <= x <= right, top <= y <= bottom.
struct PixelBox {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// The points of walk_line(x1, y1, x2, y2) that lie in the box, in the same
// order, visiting only the steps across the box's extent along the major
// axis: a line running far past the box costs no more than one crossing it.
template <class Plot>
void walk_line_within(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, const PixelBox& box,
                      Plot&& plot) {
    const LineWalk whole(x1, y1, x2, y2);
    const bool x_major = whole.x_major();
    const std::int64_t start = x_major ? x1 : y1;
    const bool forwards = x_major ? x1 < x2 : y1 < y2;
    const std::int64_t low = x_major ? box.left : box.top;
    const std::int64_t high = x_major ? box.right : box.bottom;
    // Step k stands at start + k (forwards) or start - k along the major axis.
    const std::int64_t first = std::max<std::int64_t>(forwards ? low - start : start - high, 0);
    const std::int64_t last = std::min(forwards ? high - start : start - low, whole.steps());
    if (first > last) {
        return;
    }
    LineWalk walk(x1, y1, x2, y2, first);
    for (std::int64_t k = first;; ++k) {
        if (walk.x() >= box.left && walk.x() <= box.right && walk.y() >= box.top && walk.y() <= box.bottom) {
            plot(walk.x(), walk.y());
        }
        if (k == last) {
            return;
        }
        walk.step();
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
