// Quads of the 2D batch as four compact corners each, and the index lists
// they are drawn with.

#include "backends/shared/quad_compaction.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace ov::detail {
namespace {

constexpr float byte_scale = 255.0f;

bool same_vertex(const Vertex2D& a, const Vertex2D& b) {
    return std::memcmp(&a, &b, sizeof(Vertex2D)) == 0;
}

// For a vertex and for a quad's one colour alike.
template <typename Coloured>
bool unit_colour(const Coloured& c) {
    return c.r >= 0.0f && c.r <= 1.0f && c.g >= 0.0f && c.g <= 1.0f && c.b >= 0.0f && c.b <= 1.0f && c.a >= 0.0f &&
           c.a <= 1.0f;
}

// Rounds a colour of 0..1 to its nearest byte: colours made from bytes come
// back as those bytes exactly.
std::uint8_t colour_byte(float c) {
    return static_cast<std::uint8_t>(c * byte_scale + 0.5f);
}

void write_corner(const Vertex2D& v, CompactVertex2D& out) {
    out = {v.x, v.y, v.u, v.v, colour_byte(v.r), colour_byte(v.g), colour_byte(v.b), colour_byte(v.a)};
}

void write_corner(const Vertex2D& v, TexelVertex2D& out) {
    out = {v.x, v.y, v.u, v.v};
}

// A quad's four corners in its one colour.
void write_quad(const Quad2D& quad, CompactVertex2D* out) {
    const std::uint8_t r = colour_byte(quad.r), g = colour_byte(quad.g), b = colour_byte(quad.b),
                       a = colour_byte(quad.a);
    for (const Quad2D::Corner& c : quad.corners) *out++ = {c.x, c.y, c.u, c.v, r, g, b, a};
}

void write_quad(const Quad2D& quad, TexelVertex2D* out) {
    for (const Quad2D::Corner& c : quad.corners) *out++ = {c.x, c.y, c.u, c.v};
}

// The triangle-list quad (a, b, c) (a, c, d) as its corners a, b, c, d.
template <typename Corner>
void write_list_quad(const Vertex2D* q, Corner* out) {
    write_corner(q[0], out[0]);
    write_corner(q[1], out[1]);
    write_corner(q[2], out[2]);
    write_corner(q[5], out[3]);
}

// Whether six triangle-list vertices are one quad, (a, b, c) then (a, c, d),
// whose colours lie in 0..1 where the corners keep them.
template <typename Corner>
bool list_quad(const Vertex2D* q) {
    if (!same_vertex(q[3], q[0]) || !same_vertex(q[4], q[2])) return false;
    if constexpr (corner_has_colour<Corner>) {
        return unit_colour(q[0]) && unit_colour(q[1]) && unit_colour(q[2]) && unit_colour(q[5]);
    }
    return true;
}

bool same_colour(const Vertex2D& a, const Vertex2D& b) {
    return std::memcmp(&a.r, &b.r, 4 * sizeof(float)) == 0;
}

// Whether a triangle-list quad's corners share one colour; corners without
// colour come from a batch of one colour.
template <typename Corner>
bool one_colour_quad(const Vertex2D* q) {
    if constexpr (corner_has_colour<Corner>) {
        return same_colour(q[0], q[1]) && same_colour(q[0], q[2]) && same_colour(q[0], q[5]);
    }
    return true;
}

// The triangle-list quad (a, b, c) (a, c, d) as a quad of a's colour.
Quad2D as_quad(const Vertex2D* q) {
    Quad2D quad;
    for (const std::size_t i : {0, 1, 2}) quad.corners[i] = {q[i].x, q[i].y, q[i].u, q[i].v};
    quad.corners[3] = {q[5].x, q[5].y, q[5].u, q[5].v};
    quad.r = q[0].r;
    quad.g = q[0].g;
    quad.b = q[0].b;
    quad.a = q[0].a;
    return quad;
}

// Writes the quad at `out` as TexelCoverage::crop leaves it: false when it
// leaves the quad out. Only a quad on whole pixels is copied to be cropped.
template <typename Corner>
bool write_cropped_quad(const Quad2D& quad, const TexelCoverage& coverage, Corner* out, bool& one_to_one) {
    if (!TexelCoverage::on_whole_pixels(quad)) {
        one_to_one = false;
        write_quad(quad, out);
        return true;
    }
    Quad2D cropped = quad;
    const TexelCoverage::Crop crop = coverage.crop(cropped);
    if (crop == TexelCoverage::Crop::Empty) return false;
    one_to_one = one_to_one && crop == TexelCoverage::Crop::OneToOne;
    write_quad(cropped, out);
    return true;
}

} // namespace

template <typename Corner>
bool compact_quads(const Vertex2D* vertices, std::size_t count, Corner* out) {
    if (count % quad_list_vertices != 0) return false;
    for (const Vertex2D* q = vertices; q != vertices + count; q += quad_list_vertices, out += quad_vertices) {
        if (!list_quad<Corner>(q)) return false;
        write_list_quad(q, out);
    }
    return true;
}

template <typename Corner>
bool compact_quads(const Quad2D* quads, std::size_t count, Corner* out) {
    for (const Quad2D* q = quads; q != quads + count; ++q, out += quad_vertices) {
        if (corner_has_colour<Corner> && !unit_colour(*q)) return false;
        write_quad(*q, out);
    }
    return true;
}

template <typename Corner>
std::size_t compact_cropped_quads(const Vertex2D* vertices, std::size_t count, const TexelCoverage& coverage,
                                  Corner* out, bool& one_to_one) {
    if (count % quad_list_vertices != 0) return cropped_quads_refused;
    std::size_t written = 0;
    one_to_one = true;
    for (const Vertex2D* q = vertices; q != vertices + count; q += quad_list_vertices) {
        if (!list_quad<Corner>(q)) return cropped_quads_refused;
        Corner* at = out + written * quad_vertices;
        if (one_colour_quad<Corner>(q)) {
            if (!write_cropped_quad(as_quad(q), coverage, at, one_to_one)) continue;
        } else {
            one_to_one = false;
            write_list_quad(q, at);
        }
        ++written;
    }
    return written;
}

template <typename Corner>
std::size_t compact_cropped_quads(const Quad2D* quads, std::size_t count, const TexelCoverage& coverage, Corner* out,
                                  bool& one_to_one) {
    std::size_t written = 0;
    one_to_one = true;
    for (const Quad2D* q = quads; q != quads + count; ++q) {
        if (corner_has_colour<Corner> && !unit_colour(*q)) return cropped_quads_refused;
        if (write_cropped_quad(*q, coverage, out + written * quad_vertices, one_to_one)) ++written;
    }
    return written;
}

template <typename Corner, typename Record>
std::size_t write_compact_quads(const Record* records, std::size_t count, const TexelCoverage* coverage, Corner* out,
                                bool& one_to_one) {
    if (coverage != nullptr) return compact_cropped_quads(records, count, *coverage, out, one_to_one);
    one_to_one = false;
    if (!compact_quads(records, count, out)) return cropped_quads_refused;
    return std::is_same_v<Record, Quad2D> ? count : count / quad_list_vertices;
}

std::vector<std::uint16_t> quad_indices(std::size_t quads) {
    static constexpr std::uint16_t corner_of[quad_list_vertices] = {0, 1, 2, 0, 2, 3};
    std::vector<std::uint16_t> indices;
    indices.reserve(quads * quad_list_vertices);
    for (std::size_t q = 0; q < quads; ++q) {
        for (const std::uint16_t corner : corner_of) {
            indices.push_back(static_cast<std::uint16_t>(q * quad_vertices + corner));
        }
    }
    return indices;
}

// The two corner formats.
template bool compact_quads(const Vertex2D*, std::size_t, CompactVertex2D*);
template bool compact_quads(const Vertex2D*, std::size_t, TexelVertex2D*);
template bool compact_quads(const Quad2D*, std::size_t, CompactVertex2D*);
template bool compact_quads(const Quad2D*, std::size_t, TexelVertex2D*);
template std::size_t compact_cropped_quads(const Vertex2D*, std::size_t, const TexelCoverage&, CompactVertex2D*, bool&);
template std::size_t compact_cropped_quads(const Vertex2D*, std::size_t, const TexelCoverage&, TexelVertex2D*, bool&);
template std::size_t compact_cropped_quads(const Quad2D*, std::size_t, const TexelCoverage&, CompactVertex2D*, bool&);
template std::size_t compact_cropped_quads(const Quad2D*, std::size_t, const TexelCoverage&, TexelVertex2D*, bool&);
template std::size_t write_compact_quads(const Vertex2D*, std::size_t, const TexelCoverage*, CompactVertex2D*, bool&);
template std::size_t write_compact_quads(const Vertex2D*, std::size_t, const TexelCoverage*, TexelVertex2D*, bool&);
template std::size_t write_compact_quads(const Quad2D*, std::size_t, const TexelCoverage*, CompactVertex2D*, bool&);
template std::size_t write_compact_quads(const Quad2D*, std::size_t, const TexelCoverage*, TexelVertex2D*, bool&);

} // namespace ov::detail
