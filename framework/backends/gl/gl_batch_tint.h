#pragma once
// The one colour of a 2D batch. A batch whose vertices and quads all carry the
// same colour (text in one ink, sprites under one tint) is drawn with that
// colour as a uniform of the program instead of a vertex attribute: one
// varying fewer for a software rasteriser to set up per quad and interpolate
// per pixel. Keeps no state; any thread (no GL calls).

#include "core/renderer.h"

#include <array>
#include <span>

namespace ov::detail::gl {

using Tint = std::array<float, 4>;

inline constexpr Tint opaque_white = {1.0f, 1.0f, 1.0f, 1.0f};

// Whether every vertex and quad has the colour of the first one, bit for bit,
// and that colour lies in 0..1; `tint` then gets it. False for empty lists.
bool one_colour(std::span<const Vertex2D> vertices, std::span<const Quad2D> quads, Tint& tint);

// The uniform that shades like the colour's bytes as a vertex attribute: each
// channel rounded to its byte, as the compact upload sends it, and then just
// large enough that a rasteriser taking the uniform to bytes by truncation
// (llvmpipe's 8-bit path) arrives at the same byte.
Tint tint_uniform(const Tint& colour);

} // namespace ov::detail::gl
