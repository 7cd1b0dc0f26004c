#pragma once
// The 2D submission layer: the only road by which 2D drawing reaches the
// renderer's 2D batch. Every renderer call does nothing (false where it
// returns a value) while no renderer exists. Main thread, except
// primitive_from_mode, vertex_colour and vertex_2d (any thread).

#include "core/renderer.h"

#include <array>

namespace ov {

struct Bitmap;
struct Colour;

namespace detail {

// Floats of the 16-value column-major 2D projection.
inline constexpr int ortho_matrix_floats = 16;

// The renderer's begin_2d: the following vertices are in a width x height
// virtual-pixel drawing area (pass screen_width(), screen_height()).
bool gl2d_begin(int width, int height);
// What every 2D drawing call does before it submits: gl2d_begin, then the
// premultiplied-alpha switch, on exactly when `texture` is a render target
// (whose colour is premultiplied) and off for ordinary textures and untextured
// drawing (null).
bool gl2d_prepare(int width, int height, const Bitmap* texture);
// gl2d_prepare for `texture`, then gl2d_submit of vertices sampling it: a
// sprite's whole way to the batch, finding the renderer once.
void gl2d_prepare_and_submit(int width, int height, const Bitmap& texture, PrimitiveType type, const Vertex2D* vertices,
                             int count);
// The renderer's submit_2d with the type unchanged.
void gl2d_submit(PrimitiveType type, const Vertex2D* vertices, int count, unsigned texture);
// Numeric mode codes, numbered differently from PrimitiveType: 0 points,
// 1 lines, 2 line loop, 3 triangle fan, 4 triangles, any larger code a fan.
// PrimitiveType is an enum class, so a bare number always lands here.
void gl2d_submit(unsigned mode, const Vertex2D* vertices, int count, unsigned texture);
PrimitiveType primitive_from_mode(unsigned mode);
// The renderer's submit_2d_quads.
void gl2d_submit_quads(const Quad2D* quads, int count, unsigned texture);
void gl2d_flush();
bool gl2d_init();
void gl2d_shutdown();

// The back ends' 2D projection (projection_2d_for) with the display's
// screen offset: maps pixel (x, y), origin top left and y down, to clip
// coordinates (2(x + offset_x)/w - 1, 1 - 2(y + offset_y)/h). A non-positive
// size zeroes its scale.
void gl2d_ortho_matrix(int width, int height, float out[ortho_matrix_floats]);

// A vertex colour as four floats from 0 to 1 (or the sprites' transform colour).
using VertexColour = std::array<float, 4>;

inline constexpr VertexColour white_vertex_colour = {1.0f, 1.0f, 1.0f, 1.0f};

// The colour's bytes divided by 255.
VertexColour vertex_colour(Colour colour);

// A vertex with the colour's bytes divided by 255.
Vertex2D vertex_2d(float x, float y, float u, float v, Colour colour);

} // namespace detail
} // namespace ov
