#include "draw2d/draw_geometry.h"

#include <climits>
#include <cmath>
#include <numbers>

namespace ov::detail {
namespace {

constexpr float degrees_to_radians = std::numbers::pi_v<float> / 180.0f;
constexpr float full_turn = 2.0f * std::numbers::pi_v<float>; // radians
// Arc length in pixels per segment is about 1 / this.
constexpr float segments_per_arc_pixel = 0.25f;
constexpr int min_arc_segments = 8;
// Reached only by radii of hundreds of thousands of pixels; keeps such arcs
// from turning into billions of segments.
constexpr int max_arc_segments = 1 << 20;
// Angles up to this size (4096 turns) wrap by adding whole turns one at a
// time, which always moves a float this small. Larger ones are first reduced
// to their remainder of a turn, where adding a turn could leave the float
// unchanged and the wrap would never end.
constexpr float plain_wrap_limit = full_turn * 4096.0f;

float remainder_of_turn(float radians) {
    return static_cast<float>(std::fmod(static_cast<double>(radians), static_cast<double>(full_turn)));
}

} // namespace

int round_half_away(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(std::round(value));
}

int clamped_count(float value, int lo, int hi) {
    if (!(value >= static_cast<float>(lo))) {
        return lo;
    }
    if (value >= static_cast<float>(hi)) {
        return hi;
    }
    return static_cast<int>(value);
}

bool segment_arc(float start_degrees, float end_degrees, float radius, ArcSegments& out) {
    float a0 = start_degrees * degrees_to_radians;
    float a1 = end_degrees * degrees_to_radians;
    if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(radius)) {
        return false;
    }
    if (std::fabs(a0) > plain_wrap_limit || std::fabs(a1) > plain_wrap_limit) {
        a0 = remainder_of_turn(a0);
        a1 = remainder_of_turn(a1);
    }
    while (a0 > a1) {
        a1 += full_turn;
    }
    const float sweep = a1 - a0;
    out.start = a0;
    out.segments =
        clamped_count(std::ceil(radius * sweep * segments_per_arc_pixel), min_arc_segments, max_arc_segments);
    out.step = sweep / static_cast<float>(out.segments);
    return true;
}

CurvePoint bezier_point(const float points[8], float t) {
    const float u = 1.0f - t;
    const float w0 = u * u * u;
    const float w1 = 3.0f * u * u * t;
    const float w2 = 3.0f * u * t * t;
    const float w3 = t * t * t;
    CurvePoint point;
    point.x = w0 * points[0] + w1 * points[2] + w2 * points[4] + w3 * points[6];
    point.y = w0 * points[1] + w1 * points[3] + w2 * points[5] + w3 * points[7];
    return point;
}

} // namespace ov::detail
