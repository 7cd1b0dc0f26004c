#pragma once
// The classic integer rasterisers in a form that draws nothing itself: each
// walks the points of a shape and calls a function for every point, in a
// fixed order. Some points are passed more than once (the joints of arcs and
// splines, a few points of small circles). The bitmap and value are handed to
// the callback untouched; the bitmap may be null, and no pixel or renderer is
// touched here. An empty callback makes every walk return at once.
//
// Threads: any thread; the callback runs synchronously on the caller's
// thread, and an exception it throws ends the walk and reaches the caller.

#include <functional>

namespace ov {

struct Bitmap;

// Called with the walk's bitmap, the point and the walk's value.
using PointCallback = std::function<void(Bitmap* bitmap, int x, int y, int value)>;

// Bresenham from (x1, y1) to (x2, y2), both ends included.
void do_line(Bitmap* bitmap, int x1, int y1, int x2, int y2, int value, const PointCallback& callback);
// Midpoint circle in octant order; nothing for radius < 0, only the centre for 0.
void do_circle(Bitmap* bitmap, int cx, int cy, int radius, int value, const PointCallback& callback);
// Two-region midpoint ellipse; nothing when rx < 0 or ry < 0.
void do_ellipse(Bitmap* bitmap, int cx, int cy, int rx, int ry, int value, const PointCallback& callback);
// The arc from start_degrees clockwise to end_degrees as do_line walks between
// its points; nothing for radius < 0 or a non-finite angle.
void do_arc(Bitmap* bitmap, int cx, int cy, float start_degrees, float end_degrees, float radius, int value,
            const PointCallback& callback);
// The cubic Bezier curve of four control points (P0 = (points[0], points[1])
// ... P3) as do_line walks between 33 rounded curve points; nothing for null.
void do_spline(Bitmap* bitmap, const int points[8], int value, const PointCallback& callback);

// Writes `count` points of the cubic Bezier curve, evenly spaced in t from P0
// to P3 (only P0 for a count of 1), into xs and ys, and returns count; 0
// without writing for a null pointer or count < 1. The int form rounds each
// coordinate half away from zero. Any thread.
int calc_spline(const int points[8], int count, int xs[], int ys[]);
int calc_spline(const float points[8], int count, float xs[], float ys[]);

} // namespace ov
