// The shape functions of draw.h: each picks its path by target, and the GPU
// path is built here from four shape builders that turn a shape into a few
// 2D vertices for the renderer's 2D batch. The CPU path is draw_raster.

#include "draw2d/draw.h"

#include "core/display.h"
#include "draw2d/draw_geometry.h"
#include "draw2d/draw_raster.h"
#include "draw2d/gl2d.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ov {
namespace {

using detail::PrimitiveType;
using detail::Vertex2D;

// Textured vertices are white, so the texture shows as it is.
constexpr Colour textured_vertex_colour(255, 255, 255, 255);
// What a textured shape draws with when its texture is null.
constexpr Colour missing_texture_colour(0xff000000u);

constexpr float ellipse_turn = 2.0f * std::numbers::pi_v<float>; // radians
// The limits bound the vertices of one ellipse: at 256 segments a filled one takes 258 vertices
// and a thick ring 1536, while 16 keeps tiny ones from turning into visible polygons.
constexpr int min_ellipse_segments = 16;
constexpr int max_ellipse_segments = 256;
// Shorter thick lines are drawn as a dot.
constexpr float min_thick_line_length = 1e-6f;

// What one submission draws with: a texture under white vertices, or a plain
// colour with texture id 0.
struct Paint {
    unsigned texture = 0;
    Colour colour;
};

// What every submission does first: refuse an unusable texture, start the 2D
// batch in the drawing size and set the premultiplied-alpha switch.
bool prepare(Bitmap* texture, Colour colour, Paint& paint) {
    // The texture is checked before anything else, so a refusal leaves both the 2D batch and
    // `paint` untouched and the caller has to return without submitting. A null texture passes and
    // selects the plain colour.
    if (texture && !detail::prepare_texture_source(texture)) {
        return false;
    }
    detail::gl2d_prepare(screen_width(), screen_height(), texture);
    // With a texture, `colour` is ignored. That is why the textured functions can hand over
    // missing_texture_colour every time: it only shows when their texture is null.
    paint = texture ? Paint{texture->texture, textured_vertex_colour} : Paint{0, colour};
    return true;
}

// A thick outline is built from filled calls of this same function. Those calls pass `filled` as
// true, so the recursion is one level deep, and each strip runs prepare for itself.
void draw_screen_rect(float x1, float y1, float x2, float y2, bool filled, Bitmap* texture, Colour colour,
                      float thickness) {
    // Sorting lets the corners come in any order. It also fixes the texture's orientation: its
    // left edge lands on the smaller x even when x1 > x2, so swapped corners do not mirror it.
    const float minx = std::min(x1, x2);
    const float maxx = std::max(x1, x2);
    const float miny = std::min(y1, y2);
    const float maxy = std::max(y1, y2);
    if (!filled && thickness > 1.0f) {
        const float t = thickness;
        // Once the strips would meet in the middle the box is simply filled. A 10 by 6 box with
        // thickness 3 gets here because 3 >= 6 / 2; with anything thicker the side strips would
        // have a negative height.
        if (t >= (maxx - minx) / 2.0f || t >= (maxy - miny) / 2.0f) {
            draw_screen_rect(minx, miny, maxx, maxy, true, texture, colour, 1.0f);
            return;
        }
        // Four strips, each with the whole texture, keep the stroke inside the box.
        draw_screen_rect(minx, miny, maxx, miny + t, true, texture, colour, 1.0f);
        draw_screen_rect(minx, maxy - t, maxx, maxy, true, texture, colour, 1.0f);
        // The side strips start and end one thickness in, so the corners belong to the top and
        // bottom strips alone and a translucent colour is not laid down twice there. A 20 by 10
        // box with thickness 2 gives two strips of 20 by 2 and two of 2 by 6.
        draw_screen_rect(minx, miny + t, minx + t, maxy - t, true, texture, colour, 1.0f);
        draw_screen_rect(maxx - t, miny + t, maxx, maxy - t, true, texture, colour, 1.0f);
        return;
    }
    Paint paint;
    if (!prepare(texture, colour, paint)) {
        return;
    }
    const Vertex2D corners[] = {
        detail::vertex_2d(minx, miny, 0.0f, 0.0f, paint.colour),
        detail::vertex_2d(maxx, miny, 1.0f, 0.0f, paint.colour),
        detail::vertex_2d(maxx, maxy, 1.0f, 1.0f, paint.colour),
        detail::vertex_2d(minx, maxy, 0.0f, 1.0f, paint.colour),
    };
    // The corners run around the box, which suits both kinds: the fan splits them into two
    // triangles, and the loop joins the last corner back to the first.
    detail::gl2d_submit(filled ? PrimitiveType::TriangleFan : PrimitiveType::LineLoop, corners, 4, paint.texture);
}

// Two segments per pixel of the larger radius make each side of a circle about pi pixels long. A
// radius of 50 gives 100 segments; radii up to 8 stay at 16, and those from 128 stay at 256.
int ellipse_segments(float rx, float ry) {
    return detail::clamped_count(2.0f * std::max(rx, ry), min_ellipse_segments, max_ellipse_segments);
}

// Angle of point i of n, the product first so that point n is exactly a full turn.
float ellipse_angle(int i, int n) {
    return (static_cast<float>(i) * ellipse_turn) / static_cast<float>(n);
}

// The point at `angle` on the ellipse, its texture coordinate on the unit circle.
Vertex2D ellipse_vertex(float cx, float cy, float rx, float ry, float angle, Colour colour) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The cosine and sine are moved from -1...1 to 0...1, so angle 0 samples (1, 0.5) and a
    // quarter turn (0.5, 1). The radii play no part, so the largest circle that fits in the
    // texture is stretched over the ellipse.
    return detail::vertex_2d(cx + rx * c, cy + ry * s, c * 0.5f + 0.5f, s * 0.5f + 0.5f, colour);
}

void draw_screen_ellipse(float cx, float cy, float rx, float ry, bool filled, Bitmap* texture, Colour colour,
                         float thickness) {
    // One list per kind, reused for the thread's lifetime so steady drawing allocates nothing.
    thread_local std::vector<Vertex2D> fill_vertices;
    // clear() keeps the capacity, so each list stops growing once the largest shape of its kind
    // has been drawn.
    thread_local std::vector<Vertex2D> thin_vertices;
    thread_local std::vector<Vertex2D> ring_vertices;

    Paint paint;
    if (!prepare(texture, colour, paint)) {
        return;
    }
    // The count comes from the radii as passed, not from the outer edge of a thick stroke.
    const int n = ellipse_segments(rx, ry);
    if (filled) {
        fill_vertices.clear();
        fill_vertices.reserve(static_cast<std::size_t>(n) + 2);
        fill_vertices.push_back(detail::vertex_2d(cx, cy, 0.5f, 0.5f, paint.colour));
        // A fan does not close itself, so the first rim point is repeated at i = n; without it the
        // last wedge would be missing. With the centre this makes n + 2 vertices.
        for (int i = 0; i <= n; ++i) {
            fill_vertices.push_back(ellipse_vertex(cx, cy, rx, ry, ellipse_angle(i, n), paint.colour));
        }
        detail::gl2d_submit(PrimitiveType::TriangleFan, fill_vertices.data(), static_cast<int>(fill_vertices.size()),
                            paint.texture);
        return;
    }
    if (thickness <= 1.0f) {
        thin_vertices.clear();
        thin_vertices.reserve(static_cast<std::size_t>(n));
        // This stops before n because the line loop adds the closing side itself.
        for (int i = 0; i < n; ++i) {
            thin_vertices.push_back(ellipse_vertex(cx, cy, rx, ry, ellipse_angle(i, n), paint.colour));
        }
        detail::gl2d_submit(PrimitiveType::LineLoop, thin_vertices.data(), static_cast<int>(thin_vertices.size()),
                            paint.texture);
        return;
    }
    const float h = thickness / 2.0f;
    const float outer_rx = rx + h;
    const float outer_ry = ry + h;
    const float inner_rx = rx - h;
    const float inner_ry = ry - h;
    // One axis is enough: radii 10 and 3 with thickness 6 leave an inner ry of 0, so an ellipse of
    // radii 13 and 6 is filled. The same branch turns a zero-radius outline into a dot, and it
    // keeps negative inner radii out of the ring below.
    if (inner_rx <= 0.0f || inner_ry <= 0.0f) {
        // The stroke covers the middle: a filled ellipse of the outer radii.
        draw_screen_ellipse(cx, cy, outer_rx, outer_ry, true, texture, colour, 1.0f);
        return;
    }
    ring_vertices.clear();
    ring_vertices.reserve(static_cast<std::size_t>(n) * 6);
    for (int i = 0; i < n; ++i) {
        const float a = ellipse_angle(i, n);
        // The next iteration computes its `a` with this same expression, so neighbouring pieces
        // share identical edge points and no cracks open between them.
        const float b = ellipse_angle(i + 1, n);
        const Vertex2D outer_a = ellipse_vertex(cx, cy, outer_rx, outer_ry, a, paint.colour);
        // Inner and outer points at one angle get the same texture coordinate, so a textured ring
        // carries the colours of the texture's rim circle instead of showing a cut-out of the
        // picture.
        const Vertex2D inner_a = ellipse_vertex(cx, cy, inner_rx, inner_ry, a, paint.colour);
        const Vertex2D inner_b = ellipse_vertex(cx, cy, inner_rx, inner_ry, b, paint.colour);
        const Vertex2D outer_b = ellipse_vertex(cx, cy, outer_rx, outer_ry, b, paint.colour);
        // Each piece of the ring is a quad split along the diagonal from outer_a to inner_b, which
        // gives six vertices per segment.
        ring_vertices.insert(ring_vertices.end(), {outer_a, inner_a, inner_b, outer_a, inner_b, outer_b});
    }
    detail::gl2d_submit(PrimitiveType::Triangles, ring_vertices.data(), static_cast<int>(ring_vertices.size()),
                        paint.texture);
}

// A quad exactly as long as the segment: no caps, no joins.
void draw_screen_thick_line(float x1, float y1, float x2, float y2, float thickness, Bitmap* texture, Colour colour) {
    Paint paint;
    // Zero and negative thicknesses also end up here and draw a plain line; the thickness itself
    // is not passed on.
    if (thickness <= 1.0f) {
        if (!prepare(texture, colour, paint)) {
            return;
        }
        const Vertex2D ends[] = {
            detail::vertex_2d(x1, y1, 0.0f, 0.0f, paint.colour),
            detail::vertex_2d(x2, y2, 1.0f, 1.0f, paint.colour),
        };
        detail::gl2d_submit(PrimitiveType::Lines, ends, 2, paint.texture);
        return;
    }
    const float h = thickness / 2.0f;
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Dividing by a length of zero would give the quad NaN corners. The dot has the stroke's
    // thickness as its diameter, and draw_screen_ellipse does its own prepare, so none is done
    // before this test.
    if (length < min_thick_line_length) {
        draw_screen_ellipse(x1, y1, h, h, true, texture, colour, 1.0f);
        return;
    }
    if (!prepare(texture, colour, paint)) {
        return;
    }
    // (nx, ny) is the line's direction turned by a quarter and scaled to half the thickness. From
    // (0, 0) to (10, 0) with thickness 4 it is (0, 2), so the quad spans y from -2 to 2. The
    // texture's u runs across the stroke and its v along it.
    const float nx = -dy * h / length;
    const float ny = dx * h / length;
    const Vertex2D quad[] = {
        detail::vertex_2d(x1 - nx, y1 - ny, 0.0f, 0.0f, paint.colour),
        detail::vertex_2d(x1 + nx, y1 + ny, 1.0f, 0.0f, paint.colour),
        detail::vertex_2d(x2 + nx, y2 + ny, 1.0f, 1.0f, paint.colour),
        detail::vertex_2d(x2 - nx, y2 - ny, 0.0f, 1.0f, paint.colour),
    };
    detail::gl2d_submit(PrimitiveType::TriangleFan, quad, 4, paint.texture);
}

void draw_screen_triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool filled, Bitmap* texture,
                          Colour colour, float thickness) {
    // The thick outline is three separate quads centred on the edges, unlike the rectangle's
    // stroke, which stays inside. The quads overlap or leave notches at the corners, and each one
    // carries the whole texture.
    if (!filled && thickness > 1.0f) {
        draw_screen_thick_line(x1, y1, x2, y2, thickness, texture, colour);
        draw_screen_thick_line(x2, y2, x3, y3, thickness, texture, colour);
        draw_screen_thick_line(x3, y3, x1, y1, thickness, texture, colour);
        return;
    }
    Paint paint;
    if (!prepare(texture, colour, paint)) {
        return;
    }
    const Vertex2D corners[] = {
        detail::vertex_2d(x1, y1, 0.0f, 0.0f, paint.colour),
        detail::vertex_2d(x2, y2, 1.0f, 0.0f, paint.colour),
        detail::vertex_2d(x3, y3, 0.5f, 1.0f, paint.colour),
    };
    detail::gl2d_submit(filled ? PrimitiveType::Triangles : PrimitiveType::LineLoop, corners, 3, paint.texture);
}

// Textured shapes draw only on the current target, and only with a usable
// texture (a null one draws opaque black).
bool textured_shape_allowed(const Bitmap* target, Bitmap* texture) {
    // The target is tested first, so a call for a memory bitmap ends before its texture is
    // touched. The textured shapes have no CPU path to fall back on.
    return detail::draws_on_gpu(target) && (!texture || detail::prepare_texture_source(texture));
}

} // namespace

void rectfill(Bitmap* target, float x1, float y1, float x2, float y2, Colour colour) {
    if (!target) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        detail::raster_rectfill(target, x1, y1, x2, y2, colour);
        return;
    }
    const auto width = static_cast<float>(screen_width());
    const auto height = static_cast<float>(screen_height());
    // With one flat colour, cutting the corners to the screen changes nothing visible: on an 800
    // pixel wide screen, -50...900 becomes 0...800, and a box wholly off one side collapses to no
    // width.
    draw_screen_rect(std::clamp(x1, 0.0f, width), std::clamp(y1, 0.0f, height), std::clamp(x2, 0.0f, width),
                     std::clamp(y2, 0.0f, height), true, nullptr, colour, 1.0f);
}

void rect(Bitmap* target, float x1, float y1, float x2, float y2, Colour colour, float thickness) {
    if (!target) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        // The two paths place a thick stroke differently. The rasteriser stamps discs along the
        // box's edges, so thickness 5 reaches 2 pixels outside the box, while the GPU strips stay
        // within it.
        detail::raster_rect(target, x1, y1, x2, y2, colour, thickness);
        return;
    }
    draw_screen_rect(x1, y1, x2, y2, false, nullptr, colour, thickness);
}

void line(Bitmap* target, float x1, float y1, float x2, float y2, Colour colour, float thickness) {
    if (!target) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        // A thick line gets round ends here, from the discs at its end points, and square ends on
        // the GPU path.
        detail::raster_line(target, x1, y1, x2, y2, colour, thickness);
        return;
    }
    draw_screen_thick_line(x1, y1, x2, y2, thickness, nullptr, colour);
}

void triangle(Bitmap* target, float x1, float y1, float x2, float y2, float x3, float y3, Colour colour,
              float thickness) {
    if (!target) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        detail::raster_triangle(target, x1, y1, x2, y2, x3, y3, colour, thickness);
        return;
    }
    draw_screen_triangle(x1, y1, x2, y2, x3, y3, false, nullptr, colour, thickness);
}

void trianglefill(Bitmap* target, float x1, float y1, float x2, float y2, float x3, float y3, Colour colour) {
    if (!target) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        detail::raster_trianglefill(target, x1, y1, x2, y2, x3, y3, colour);
        return;
    }
    draw_screen_triangle(x1, y1, x2, y2, x3, y3, true, nullptr, colour, 1.0f);
}

void circle(Bitmap* target, float cx, float cy, float r, Colour colour, float thickness) {
    // The null target and negative radius checks are left to ellipse.
    ellipse(target, cx, cy, r, r, colour, thickness);
}

void circlefill(Bitmap* target, float cx, float cy, float r, Colour colour) {
    // A radius of 0 is let through; the rasteriser then plots the centre pixel alone.
    if (!target || r < 0.0f) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        detail::raster_circlefill(target, cx, cy, r, colour);
        return;
    }
    draw_screen_ellipse(cx, cy, r, r, true, nullptr, colour, 1.0f);
}

void ellipse(Bitmap* target, float cx, float cy, float rx, float ry, Colour colour, float thickness) {
    if (!target || rx < 0.0f || ry < 0.0f) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        detail::raster_ellipse(target, cx, cy, rx, ry, colour, thickness);
        return;
    }
    draw_screen_ellipse(cx, cy, rx, ry, false, nullptr, colour, thickness);
}

void ellipsefill(Bitmap* target, float cx, float cy, float rx, float ry, Colour colour) {
    if (!target || rx < 0.0f || ry < 0.0f) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        detail::raster_ellipsefill(target, cx, cy, rx, ry, colour);
        return;
    }
    draw_screen_ellipse(cx, cy, rx, ry, true, nullptr, colour, 1.0f);
}

void arc(Bitmap* target, float cx, float cy, float start_degrees, float end_degrees, float radius, Colour colour,
         float thickness) {
    detail::ArcSegments arc_segments;
    // segment_arc runs last, so it never sees a negative radius, and a false result means there is
    // nothing to draw. Both paths below walk the segments it fills in, so they split the arc
    // alike.
    if (!target || radius < 0.0f || !detail::segment_arc(start_degrees, end_degrees, radius, arc_segments)) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        detail::raster_arc(target, cx, cy, radius, arc_segments, colour, thickness);
        return;
    }
    // The segment points are relative to the centre, hence the added cx and cy. Each segment is a
    // submission of its own, and thick ones meet without joins.
    detail::for_each_arc_segment(radius, arc_segments, [&](detail::CurvePoint from, detail::CurvePoint to) {
        draw_screen_thick_line(cx + from.x, cy + from.y, cx + to.x, cy + to.y, thickness, nullptr, colour);
    });
}

void spline(Bitmap* target, const float points[8], Colour colour, float thickness) {
    if (!target || !points) {
        return;
    }
    if (!detail::draws_on_gpu(target)) {
        detail::raster_spline(target, points, colour, thickness);
        return;
    }
    // Unlike those of an arc, these points are already in target coordinates and need no offset.
    detail::for_each_spline_segment(points, [&](detail::CurvePoint from, detail::CurvePoint to) {
        draw_screen_thick_line(from.x, from.y, to.x, to.y, thickness, nullptr, colour);
    });
}

void spline(Bitmap* target, const int points[8], Colour colour, float thickness) {
    // The points have to be checked here because the conversion reads all eight; a null target is
    // left to the float version. Integers beyond 2^24 may be rounded by the conversion.
    if (!points) {
        return;
    }
    float converted[8];
    std::transform(points, points + 8, converted, [](int value) { return static_cast<float>(value); });
    spline(target, converted, colour, thickness);
}

void rectfill(Bitmap* target, float x1, float y1, float x2, float y2, Bitmap* texture) {
    if (textured_shape_allowed(target, texture)) {
        // The corners are not cut to the screen as in the plain-colour version: the texture is
        // pinned to the corners, so moving them would squeeze the whole picture into the visible
        // part.
        draw_screen_rect(x1, y1, x2, y2, true, texture, missing_texture_colour, 1.0f);
    }
}

void rect(Bitmap* target, float x1, float y1, float x2, float y2, Bitmap* texture, float thickness) {
    if (textured_shape_allowed(target, texture)) {
        draw_screen_rect(x1, y1, x2, y2, false, texture, missing_texture_colour, thickness);
    }
}

void trianglefill(Bitmap* target, float x1, float y1, float x2, float y2, float x3, float y3, Bitmap* texture) {
    if (textured_shape_allowed(target, texture)) {
        draw_screen_triangle(x1, y1, x2, y2, x3, y3, true, texture, missing_texture_colour, 1.0f);
    }
}

void triangle(Bitmap* target, float x1, float y1, float x2, float y2, float x3, float y3, Bitmap* texture,
              float thickness) {
    if (textured_shape_allowed(target, texture)) {
        draw_screen_triangle(x1, y1, x2, y2, x3, y3, false, texture, missing_texture_colour, thickness);
    }
}

void circle(Bitmap* target, float cx, float cy, float r, Bitmap* texture, float thickness) {
    ellipse(target, cx, cy, r, r, texture, thickness);
}

void circlefill(Bitmap* target, float cx, float cy, float r, Bitmap* texture) {
    ellipsefill(target, cx, cy, r, r, texture);
}

void ellipse(Bitmap* target, float cx, float cy, float rx, float ry, Bitmap* texture, float thickness) {
    // The radii are tested first, so a rejected shape does not prepare its texture.
    if (!(rx < 0.0f || ry < 0.0f) && textured_shape_allowed(target, texture)) {
        draw_screen_ellipse(cx, cy, rx, ry, false, texture, missing_texture_colour, thickness);
    }
}

void ellipsefill(Bitmap* target, float cx, float cy, float rx, float ry, Bitmap* texture) {
    if (!(rx < 0.0f || ry < 0.0f) && textured_shape_allowed(target, texture)) {
        draw_screen_ellipse(cx, cy, rx, ry, true, texture, missing_texture_colour, 1.0f);
    }
}

void draw_points(Bitmap* target, const PointVertex* points, int count) {
    // Process-wide and reused, so steady drawing allocates nothing.
    static std::vector<Vertex2D> vertices;
    // The count is checked before it is cast to an unsigned size, where a negative value would
    // become enormous. The list is shared between threads without a lock, so calls must not
    // overlap.
    if (!detail::draws_on_gpu(target) || !points || count < 1) {
        return;
    }
    // Every element is overwritten below, so values left from an earlier call do not show.
    vertices.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        vertices[static_cast<std::size_t>(i)] =
            detail::vertex_2d(points[i].x, points[i].y, 0.0f, 0.0f, points[i].colour);
    }
    detail::gl2d_prepare(screen_width(), screen_height(), nullptr);
    // All points go out in one submission, with texture id 0 and each with its own colour.
    detail::gl2d_submit(PrimitiveType::Points, vertices.data(), count, 0);
}

} // namespace ov
