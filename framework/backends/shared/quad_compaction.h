#pragma once
// 2D quads as the four corners a driver receives, for the back ends that
// draw them indexed: a batch of sprites or glyphs arrives as quads (Quad2D)
// or as triangle lists of Vertex2D, six 32-byte vertices a quad; the corners
// are drawn as the same two triangles, (a, b, c) then (a, c, d). llvmpipe and
// lavapipe run the vertex program per vertex, so four corners instead of six
// vertices, and 20 or 16 bytes a corner instead of 32, cut their vertex and
// binning work. A corner is 20 bytes (positions and texture coordinates as
// floats, the colour as normalised bytes), or 16 without the colour for the
// programs that take it from a uniform or not at all. Any thread (no device
// calls).

#include "backends/shared/texel_coverage.h"
#include "core/renderer.h"
#include "core/vertex_list.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ov::detail {

// A corner as the driver receives it, with its colour.
struct CompactVertex2D {
    float x = 0.0f, y = 0.0f;
    float u = 0.0f, v = 0.0f;
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
static_assert(sizeof(CompactVertex2D) == 20, "CompactVertex2D is a 20-byte GPU vertex format");

// A corner as the driver receives it for a program without the vertex colour.
struct TexelVertex2D {
    float x = 0.0f, y = 0.0f;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(TexelVertex2D) == 16, "TexelVertex2D is a 16-byte GPU vertex format");

// Which of the two the corners are sent as.
enum class QuadColour { PerVertex, None };

template <typename Corner>
inline constexpr bool corner_has_colour = std::is_same_v<Corner, CompactVertex2D>;

// Writes the four corners of each quad of the `count` triangle-list vertices
// to `out` (CompactVertex2D or TexelVertex2D) when every six are one quad,
// (a, b, c) then (a, c, d), and (with colour) every colour lies in 0..1;
// false otherwise, with `out` partly written.
template <typename Corner>
bool compact_quads(const Vertex2D* vertices, std::size_t count, Corner* out);
// The same for quads as they are: false when a colour leaves 0..1.
template <typename Corner>
bool compact_quads(const Quad2D* quads, std::size_t count, Corner* out);

// Both forms written compact after TexelCoverage::crop (a triangle-list quad
// with colour only when its four corners share one), leaving out the quads it
// finds empty: how many quads were written, or cropped_quads_refused where
// compact_quads would refuse. `one_to_one` tells whether every quad written
// maps one texel to a pixel.
inline constexpr std::size_t cropped_quads_refused = static_cast<std::size_t>(-1);
template <typename Corner>
std::size_t compact_cropped_quads(const Vertex2D* vertices, std::size_t count, const TexelCoverage& coverage,
                                  Corner* out, bool& one_to_one);
template <typename Corner>
std::size_t compact_cropped_quads(const Quad2D* quads, std::size_t count, const TexelCoverage& coverage, Corner* out,
                                  bool& one_to_one);

// The records (`count` triangle-list vertices or quads) written compact,
// cropped with `coverage` when there is one (one_to_one false when there is
// none): how many quads were written, or cropped_quads_refused.
template <typename Corner, typename Record>
std::size_t write_compact_quads(const Record* records, std::size_t count, const TexelCoverage* coverage, Corner* out,
                                bool& one_to_one);

// The index lists of `quads` quads of four corners each: (a, b, c) then
// (a, c, d), as the batch holds them. Every draw takes its quads' corners
// from 0 (a base vertex moves it on), so one draw's worth serves all.
std::vector<std::uint16_t> quad_indices(std::size_t quads);

// The quads whose indices a back end's index buffer holds: one draw's worth
// (rectangle_draw_quads) and one quad more, since llvmpipe reads indices in
// place only from a buffer that runs past the draw's last one, and otherwise
// splits the draw where its rectangles break.
inline constexpr std::size_t indexed_quads = rectangle_draw_quads + 1;

} // namespace ov::detail
