#pragma once
// 2D shapes: rectangles, triangles, circles, ellipses, lines, circular arcs
// and cubic Bezier splines, plus point lists.
//
// Where a shape goes follows the target rule of bitmap.h. Aimed at the screen
// bitmap or the bound render target, it becomes 2D vertices for the renderer
// and lands in whatever is bound (a shape aimed at the screen while a render
// target is bound is drawn into that target). Aimed at any other bitmap, the
// solid-colour shapes change its CPU pixels: plain 4-byte stores, no blending
// and no antialiasing, coordinates and radii rounded half away from zero; a
// render-target bitmap that is not bound then shows the drawing at once.
//
// Textured shapes and point lists draw only on the screen or the bound
// target. Their texture bitmap may be null (opaque black); it must not be the
// screen or the bound target, and it is uploaded first when its pixels changed.
//
// Coordinates are in drawing pixels, origin top left, y down. Angles are in
// degrees and grow clockwise on the screen. Nothing here reports an error: a
// null target, a negative radius or a refused texture draws nothing.
// Everything here is main-thread only.

#include "draw2d/bitmap.h"

namespace ov {

// One point of draw_points, in drawing pixels.
struct PointVertex {
    float x = 0.0f;
    float y = 0.0f;
    Colour colour;
};

// Solid-colour shapes, on the GPU or into CPU pixels. A thickness of 1 or
// less draws the thinnest outline; larger ones draw wider strokes.

// Filled box between the corners, which may come in either order. On the
// GPU the corners are clamped to the drawing area first; in CPU pixels the
// columns from the smaller to below the larger x are filled, rows likewise.
void rectfill(Bitmap* target, float x1, float y1, float x2, float y2, Colour colour);
void rect(Bitmap* target, float x1, float y1, float x2, float y2, Colour colour, float thickness);
void line(Bitmap* target, float x1, float y1, float x2, float y2, Colour colour, float thickness);
void triangle(Bitmap* target, float x1, float y1, float x2, float y2, float x3, float y3, Colour colour,
              float thickness);
void trianglefill(Bitmap* target, float x1, float y1, float x2, float y2, float x3, float y3, Colour colour);
// Nothing for r < 0.
void circle(Bitmap* target, float cx, float cy, float r, Colour colour, float thickness);
void circlefill(Bitmap* target, float cx, float cy, float r, Colour colour);
// Nothing for rx < 0 or ry < 0.
void ellipse(Bitmap* target, float cx, float cy, float rx, float ry, Colour colour, float thickness);
void ellipsefill(Bitmap* target, float cx, float cy, float rx, float ry, Colour colour);
// The arc from start_degrees clockwise to end_degrees (taken modulo whole
// turns to lie after the start). Nothing for radius < 0 or a non-finite angle.
void arc(Bitmap* target, float cx, float cy, float start_degrees, float end_degrees, float radius, Colour colour,
         float thickness);
// Cubic Bezier curve through P0 = (points[0], points[1]) and P3 = (points[6],
// points[7]), pulled towards P1 and P2. Nothing for null points.
void spline(Bitmap* target, const float points[8], Colour colour, float thickness);
void spline(Bitmap* target, const int points[8], Colour colour, float thickness);

// Textured shapes: the whole texture is stretched over the shape's box, (0, 0)
// at its top left. On the screen or the bound target only.
void rectfill(Bitmap* target, float x1, float y1, float x2, float y2, Bitmap* texture);
void rect(Bitmap* target, float x1, float y1, float x2, float y2, Bitmap* texture, float thickness);
// The texture's top-left corner at the first point, top-right at the second,
// bottom centre at the third.
void trianglefill(Bitmap* target, float x1, float y1, float x2, float y2, float x3, float y3, Bitmap* texture);
void triangle(Bitmap* target, float x1, float y1, float x2, float y2, float x3, float y3, Bitmap* texture,
              float thickness);
void circle(Bitmap* target, float cx, float cy, float r, Bitmap* texture, float thickness);
void circlefill(Bitmap* target, float cx, float cy, float r, Bitmap* texture);
void ellipse(Bitmap* target, float cx, float cy, float rx, float ry, Bitmap* texture, float thickness);
void ellipsefill(Bitmap* target, float cx, float cy, float rx, float ry, Bitmap* texture);

// One point per entry, each in its own colour, as one submission. On the
// screen or the bound target only; nothing for null points or count < 1.
void draw_points(Bitmap* target, const PointVertex* points, int count);

} // namespace ov
