// Solid-colour shapes rasterised into memory bitmaps. The filled shapes clip
// their row and column ranges to the bitmap before looping, so huge
// coordinates or radii cost no more than the bitmap's own pixels.

#include "draw2d/draw_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ov::detail {
namespace {

constexpr int degrees_per_outline = 360;
constexpr float outline_pi = std::numbers::pi_v<float>;
constexpr float degrees_per_half_turn = 180.0f;
// Triangle corners are kept within this many pixels of the origin, so the
// 64-bit edge values cannot overflow; no bitmap comes near it.
constexpr std::int64_t triangle_coordinate_limit = std::int64_t{1} << 29;
// Half widths of filled rows beyond any bitmap width; keeps float-to-int
// conversions of huge or NaN widths defined.
constexpr float max_half_width = 1099511627776.0f; // 2^40

// Radius of the filled circle drawn at each point of a thick stroke.
float stroke_radius(float thickness) {
    return (thickness - 1.0f) * 0.5f;
}

std::int64_t floor_half_width(float width) {
    if (!(width > 0.0f)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::min(std::floor(width), max_half_width));
}

// Rows y0...y1 of the bitmap that the range covers; empty when first > last.
struct RowRange {
    std::int64_t first;
    std::int64_t last;
};
RowRange clip_rows(const Bitmap& bitmap, std::int64_t y0, std::int64_t y1) {
    return {std::max<std::int64_t>(y0, 0), std::min<std::int64_t>(y1, std::int64_t{bitmap.height} - 1)};
}

// Half the width of the row `dy` rows from the centre of a filled circle of
// whole-pixel radius `radius` (|dy| <= radius).
std::int64_t circle_row_half_width(std::int64_t radius, std::int64_t dy) {
    return static_cast<std::int64_t>(std::sqrt(static_cast<double>(radius * radius - dy * dy)));
}

// The filled circle drawn at (cx, cy) covers every pixel of the bitmap.
bool circle_covers_bitmap(const Bitmap& bitmap, float cx, float cy, float r) {
    const std::int64_t centre_x = round_half_away(cx);
    const std::int64_t centre_y = round_half_away(cy);
    const std::int64_t radius = round_half_away(r);
    // Rows narrow away from the centre, so the corner pixels decide.
    for (const std::int64_t y : {std::int64_t{0}, std::int64_t{bitmap.height} - 1}) {
        const std::int64_t dy = y - centre_y;
        if (dy < -radius || dy > radius) {
            return false;
        }
        const std::int64_t w = circle_row_half_width(radius, dy);
        if (centre_x - w > 0 || centre_x + w < std::int64_t{bitmap.width} - 1) {
            return false;
        }
    }
    return true;
}

// Distance from (x, y) to the nearest pixel of the bitmap.
double distance_to_bitmap(const Bitmap& bitmap, double x, double y) {
    const auto outside = [](double v, std::int32_t size) {
        return v < 0.0 ? -v : std::max(v - static_cast<double>(size - 1), 0.0);
    };
    return std::hypot(outside(x, bitmap.width), outside(y, bitmap.height));
}

// The discs of a thick stroke: a filled circle at every point of the line
// whose circle can reach the bitmap, in line order. One circle covering the
// whole bitmap leaves nothing for the others to add, so the one nearest the
// bitmap's middle is tried first. Points out of reach are passed over in
// jumps no longer than the distance they still have to cover (a step moves a
// point at most sqrt(2) pixels), so a stroke far past the bitmap costs little.
void stamp_line(Bitmap* bitmap, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, float radius,
                Colour colour) {
    const LineWalk whole(x1, y1, x2, y2);
    const std::int64_t middle = whole.x_major() ? bitmap->width / 2 : bitmap->height / 2;
    const std::int64_t start = whole.x_major() ? x1 : y1;
    const std::int64_t end = whole.x_major() ? x2 : y2;
    const std::int64_t nearest = std::clamp(middle, std::min(start, end), std::max(start, end));
    const LineWalk near(x1, y1, x2, y2, nearest > start ? nearest - start : start - nearest);
    if (circle_covers_bitmap(*bitmap, static_cast<float>(near.x()), static_cast<float>(near.y()), radius)) {
        raster_circlefill(bitmap, static_cast<float>(near.x()), static_cast<float>(near.y()), radius, colour);
        return;
    }
    // The circles are centred on the points as floats, which lie up to 128
    // pixels from the points at the ends of the int range.
    constexpr double float_centre_slack = 256.0;
    const double reach = static_cast<double>(round_half_away(radius)) + float_centre_slack;
    // The walk steps point by point where discs are drawn and is placed anew
    // only after a jump.
    LineWalk at = whole;
    for (std::int64_t k = 0; k <= whole.steps();) {
        const double gap =
            distance_to_bitmap(*bitmap, static_cast<double>(at.x()), static_cast<double>(at.y())) - reach;
        if (gap > 0.0) {
            k += std::max<std::int64_t>(1, static_cast<std::int64_t>(gap / std::numbers::sqrt2));
            at = LineWalk(x1, y1, x2, y2, k);
            continue;
        }
        raster_circlefill(bitmap, static_cast<float>(at.x()), static_cast<float>(at.y()), radius, colour);
        ++k;
        at.step();
    }
}

// Bresenham between whole-pixel end points: single pixels, or for a thickness
// above 1 a filled circle at every point. Only the points that can reach the
// bitmap are visited, so lines running far past it cost no more than the
// bitmap's own extent.
void draw_line(Bitmap* bitmap, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, Colour colour,
               float thickness) {
    if (!bitmap) {
        return;
    }
    PixelWriter writer(bitmap);
    writer.ready(); // the first point always plots, if only outside the bitmap
    if (thickness > 1.0f) {
        stamp_line(bitmap, x1, y1, x2, y2, stroke_radius(thickness), colour);
        return;
    }
    const PixelBox pixels{0, 0, std::int64_t{bitmap->width} - 1, std::int64_t{bitmap->height} - 1};
    walk_line_within(x1, y1, x2, y2, pixels, [&](std::int64_t x, std::int64_t y) { writer.plot(x, y, colour); });
}

void draw_rounded_line(Bitmap* bitmap, float x1, float y1, float x2, float y2, Colour colour, float thickness) {
    draw_line(bitmap, round_half_away(x1), round_half_away(y1), round_half_away(x2), round_half_away(y2), colour,
              thickness);
}

std::int64_t triangle_coordinate(float value) {
    return std::clamp<std::int64_t>(round_half_away(value), -triangle_coordinate_limit, triangle_coordinate_limit);
}

} // namespace

bool PixelWriter::ready() {
    if (state_ == State::Unchecked) {
        state_ = ensure_ram_pixels(bitmap_) ? State::Current : State::Unavailable;
    }
    return state_ == State::Current;
}

void PixelWriter::store(std::int64_t x, std::int64_t y, Colour colour) {
    const std::uint8_t bytes[bitmap_bytes_per_pixel] = {colour.r, colour.g, colour.b, colour.a};
    std::memcpy(bitmap_->pixels.data() + pixel_offset(*bitmap_, x, y), bytes, sizeof bytes);
}

void PixelWriter::plot(std::int64_t x, std::int64_t y, Colour colour) {
    if (!ready() || x < 0 || y < 0 || x >= bitmap_->width || y >= bitmap_->height) {
        return;
    }
    store(x, y, colour);
    bitmap_->cpu_newer = true;
}

void PixelWriter::span(std::int64_t x0, std::int64_t x1, std::int64_t y, Colour colour) {
    const std::int64_t first = std::max<std::int64_t>(x0, 0);
    const std::int64_t last = std::min<std::int64_t>(x1, std::int64_t{bitmap_->width} - 1);
    if (y < 0 || y >= bitmap_->height || first > last || !ready()) {
        return;
    }
    for (std::int64_t x = first; x <= last; ++x) {
        store(x, y, colour);
    }
    bitmap_->cpu_newer = true;
}

void refresh_render_target(Bitmap* bitmap) {
    if (bitmap->render_target != 0 && bitmap->cpu_newer) {
        upload_bitmap(bitmap);
    }
}

void raster_rectfill(Bitmap* bitmap, float x1, float y1, float x2, float y2, Colour colour) {
    const auto clamp_to = [](float value, std::int32_t size) {
        return std::clamp<std::int64_t>(round_half_away(value), 0, size);
    };
    const std::int64_t ax = clamp_to(x1, bitmap->width);
    const std::int64_t bx = clamp_to(x2, bitmap->width);
    const std::int64_t ay = clamp_to(y1, bitmap->height);
    const std::int64_t by = clamp_to(y2, bitmap->height);
    PixelWriter writer(bitmap);
    // The larger coordinate is excluded, so equal ones fill nothing.
    for (std::int64_t y = std::min(ay, by); y < std::max(ay, by); ++y) {
        writer.span(std::min(ax, bx), std::max(ax, bx) - 1, y, colour);
    }
    refresh_render_target(bitmap);
}

void raster_rect(Bitmap* bitmap, float x1, float y1, float x2, float y2, Colour colour, float thickness) {
    draw_rounded_line(bitmap, x1, y1, x2, y1, colour, thickness);
    draw_rounded_line(bitmap, x2, y1, x2, y2, colour, thickness);
    draw_rounded_line(bitmap, x2, y2, x1, y2, colour, thickness);
    draw_rounded_line(bitmap, x1, y2, x1, y1, colour, thickness);
    refresh_render_target(bitmap);
}

void raster_line(Bitmap* bitmap, float x1, float y1, float x2, float y2, Colour colour, float thickness) {
    draw_rounded_line(bitmap, x1, y1, x2, y2, colour, thickness);
    refresh_render_target(bitmap);
}

void raster_triangle(Bitmap* bitmap, float x1, float y1, float x2, float y2, float x3, float y3, Colour colour,
                     float thickness) {
    draw_rounded_line(bitmap, x1, y1, x2, y2, colour, thickness);
    draw_rounded_line(bitmap, x2, y2, x3, y3, colour, thickness);
    draw_rounded_line(bitmap, x3, y3, x1, y1, colour, thickness);
    refresh_render_target(bitmap);
}

void raster_trianglefill(Bitmap* bitmap, float fx1, float fy1, float fx2, float fy2, float fx3, float fy3,
                         Colour colour) {
    const std::int64_t x1 = triangle_coordinate(fx1);
    const std::int64_t y1 = triangle_coordinate(fy1);
    const std::int64_t x2 = triangle_coordinate(fx2);
    const std::int64_t y2 = triangle_coordinate(fy2);
    const std::int64_t x3 = triangle_coordinate(fx3);
    const std::int64_t y3 = triangle_coordinate(fy3);
    if ((x2 - x1) * (y3 - y1) == (x3 - x1) * (y2 - y1)) {
        return; // collinear
    }
    const std::int64_t first_x = std::max<std::int64_t>(std::min({x1, x2, x3}), 0);
    const std::int64_t last_x = std::min<std::int64_t>(std::max({x1, x2, x3}), std::int64_t{bitmap->width} - 1);
    const RowRange rows = clip_rows(*bitmap, std::min({y1, y2, y3}), std::max({y1, y2, y3}));
    PixelWriter writer(bitmap);
    writer.ready(); // the corners always plot, if only outside the bitmap
    for (std::int64_t y = rows.first; y <= rows.last && first_x <= last_x; ++y) {
        // Edge values at integer pixel positions; each steps by a constant along the row.
        std::int64_t e1 = (x2 - x1) * (y - y1) - (first_x - x1) * (y2 - y1);
        std::int64_t e2 = (x3 - x2) * (y - y2) - (first_x - x2) * (y3 - y2);
        std::int64_t e3 = (x1 - x3) * (y - y3) - (first_x - x3) * (y1 - y3);
        for (std::int64_t x = first_x; x <= last_x; ++x) {
            // Either winding fills; pixels exactly on an edge are included.
            if ((e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0)) {
                writer.plot(x, y, colour);
            }
            e1 -= y2 - y1;
            e2 -= y3 - y2;
            e3 -= y1 - y3;
        }
    }
    refresh_render_target(bitmap);
}

void raster_circlefill(Bitmap* bitmap, float cx, float cy, float r, Colour colour) {
    const std::int64_t centre_x = round_half_away(cx);
    const std::int64_t centre_y = round_half_away(cy);
    const std::int64_t radius = round_half_away(r);
    const RowRange rows = clip_rows(*bitmap, centre_y - radius, centre_y + radius);
    PixelWriter writer(bitmap);
    writer.ready(); // every row plots at least its centre, if only outside the bitmap
    for (std::int64_t y = rows.first; y <= rows.last; ++y) {
        const std::int64_t w = circle_row_half_width(radius, y - centre_y);
        writer.span(centre_x - w, centre_x + w, y, colour);
    }
    refresh_render_target(bitmap);
}

void raster_ellipsefill(Bitmap* bitmap, float cx, float cy, float rx, float ry, Colour colour) {
    const std::int64_t centre_x = round_half_away(cx);
    const std::int64_t centre_y = round_half_away(cy);
    const std::int64_t radius_y = round_half_away(ry);
    const RowRange rows = clip_rows(*bitmap, centre_y - radius_y, centre_y + radius_y);
    PixelWriter writer(bitmap);
    writer.ready(); // every row plots at least its centre, if only outside the bitmap
    for (std::int64_t y = rows.first; y <= rows.last; ++y) {
        std::int64_t w = 0;
        if (radius_y == 0) {
            w = floor_half_width(rx);
        } else {
            const float t = static_cast<float>(y - centre_y) / static_cast<float>(radius_y);
            const float q = 1.0f - t * t;
            w = q > 0.0f ? floor_half_width(std::sqrt(q) * rx) : 0;
        }
        writer.span(centre_x - w, centre_x + w, y, colour);
    }
    refresh_render_target(bitmap);
}

void raster_ellipse(Bitmap* bitmap, float cx, float cy, float rx, float ry, Colour colour, float thickness) {
    const auto centre_x = static_cast<float>(round_half_away(cx));
    const auto centre_y = static_cast<float>(round_half_away(cy));
    const float radius = stroke_radius(thickness);
    PixelWriter writer(bitmap);
    // One point per whole degree: large outlines show gaps, small ones repeat pixels.
    for (int i = 0; i < degrees_per_outline; ++i) {
        const float angle = static_cast<float>(i) * outline_pi / degrees_per_half_turn;
        const float x = centre_x + rx * std::cos(angle);
        const float y = centre_y + ry * std::sin(angle);
        if (thickness > 1.0f) {
            raster_circlefill(bitmap, x, y, radius, colour);
        } else {
            writer.plot(round_half_away(x), round_half_away(y), colour);
        }
    }
    refresh_render_target(bitmap);
}

void raster_arc(Bitmap* bitmap, float cx, float cy, float radius, const ArcSegments& arc, Colour colour,
                float thickness) {
    for_each_arc_segment(radius, arc, [&](CurvePoint from, CurvePoint to) {
        draw_rounded_line(bitmap, cx + from.x, cy + from.y, cx + to.x, cy + to.y, colour, thickness);
        refresh_render_target(bitmap);
    });
}

void raster_spline(Bitmap* bitmap, const float points[8], Colour colour, float thickness) {
    for_each_spline_segment(points, [&](CurvePoint from, CurvePoint to) {
        draw_rounded_line(bitmap, from.x, from.y, to.x, to.y, colour, thickness);
        refresh_render_target(bitmap);
    });
}

} // namespace ov::detail
