// Quads of the 2D batch as four compact corners each, drawn indexed in
// rectangle-sized draws.

#include "backends/gl/gl_quad_upload.h"

#include "backends/gl/gl_state_guards.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace ov::detail::gl {
namespace {

constexpr float byte_scale = 255.0f;
constexpr std::size_t quads_per_draw = rectangle_draw_quads;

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

template <typename Corner>
constexpr bool with_colour = std::is_same_v<Corner, CompactVertex2D>;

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
    if constexpr (with_colour<Corner>) {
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
    if constexpr (with_colour<Corner>) {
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

// The triangle lists of `quads` quads of four corners each: (a, b, c) then
// (a, c, d), as the batch holds them.
std::vector<GLushort> quad_indices(std::size_t quads) {
    static constexpr GLushort corner_of[quad_list_vertices] = {0, 1, 2, 0, 2, 3};
    std::vector<GLushort> indices;
    indices.reserve(quads * quad_list_vertices);
    for (std::size_t q = 0; q < quads; ++q) {
        for (const GLushort corner : corner_of) indices.push_back(static_cast<GLushort>(q * quad_vertices + corner));
    }
    return indices;
}

// Writes the records compact, cropped with `coverage` when there is one: how
// many quads were written, or cropped_quads_refused.
template <typename Corner>
std::size_t compact_into(const Vertex2D* vertices, std::size_t count, const TexelCoverage* coverage, Corner* out,
                         bool& one_to_one) {
    if (coverage != nullptr) return compact_cropped_quads(vertices, count, *coverage, out, one_to_one);
    one_to_one = false;
    return compact_quads(vertices, count, out) ? count / quad_list_vertices : cropped_quads_refused;
}

template <typename Corner>
std::size_t compact_into(const Quad2D* quads, std::size_t count, const TexelCoverage* coverage, Corner* out,
                         bool& one_to_one) {
    if (coverage != nullptr) return compact_cropped_quads(quads, count, *coverage, out, one_to_one);
    one_to_one = false;
    return compact_quads(quads, count, out) ? count : cropped_quads_refused;
}

// The sampler of quads that map one texel to a pixel; 0 when the driver refuses one.
GLuint make_one_to_one_sampler() {
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    if (sampler == 0) return 0;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return sampler;
}

// A vertex array reading `Corner`s from the bound array buffer, with the
// bound vertex array's index buffer; 0 when the driver refuses one.
template <typename Corner>
GLuint make_corner_array(GLuint vertex_buffer, GLuint index_buffer) {
    GLuint array = 0;
    glGenVertexArrays(1, &array);
    if (array == 0) return 0;
    glBindVertexArray(array);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    constexpr GLsizei stride = sizeof(Corner);
    glEnableVertexAttribArray(position_attribute);
    glVertexAttribPointer(position_attribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Corner, x)));
    glEnableVertexAttribArray(texcoord_attribute);
    glVertexAttribPointer(texcoord_attribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Corner, u)));
    if constexpr (with_colour<Corner>) {
        glEnableVertexAttribArray(colour_attribute);
        glVertexAttribPointer(colour_attribute, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<const void*>(offsetof(Corner, r)));
    }
    glBindVertexArray(0);
    return array;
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
        if (with_colour<Corner> && !unit_colour(*q)) return false;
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
            Quad2D quad = as_quad(q);
            const TexelCoverage::Crop crop = coverage.crop(quad);
            if (crop == TexelCoverage::Crop::Empty) continue;
            one_to_one = one_to_one && crop == TexelCoverage::Crop::OneToOne;
            write_quad(quad, at);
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
        if (with_colour<Corner> && !unit_colour(*q)) return cropped_quads_refused;
        Quad2D quad = *q;
        const TexelCoverage::Crop crop = coverage.crop(quad);
        if (crop == TexelCoverage::Crop::Empty) continue;
        one_to_one = one_to_one && crop == TexelCoverage::Crop::OneToOne;
        write_quad(quad, out + written * quad_vertices);
        ++written;
    }
    return written;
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

bool QuadUpload::create(std::size_t max_quads) {
    if (created()) return true;
    if (max_quads == 0) return false;
    const SavedVertexBindings saved_bindings;
    glGenBuffers(1, &vertex_buffer);
    glGenBuffers(1, &index_buffer);
    if (vertex_buffer == 0 || index_buffer == 0) {
        destroy();
        return false;
    }
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(max_quads * quad_vertices * sizeof(CompactVertex2D)), nullptr,
                 GL_STREAM_DRAW);
    coloured_array = make_corner_array<CompactVertex2D>(vertex_buffer, index_buffer);
    texel_array = make_corner_array<TexelVertex2D>(vertex_buffer, index_buffer);
    one_to_one_sampler = make_one_to_one_sampler();
    if (coloured_array == 0 || texel_array == 0 || one_to_one_sampler == 0) {
        destroy();
        return false;
    }
    // Every draw takes its quads' corners from 0 (a base vertex moves it on),
    // so one draw's worth of indices serves all. One quad more: llvmpipe
    // reads indices in place only from a buffer that runs past the draw's
    // last one, and otherwise splits the draw where its rectangles break.
    glBindVertexArray(coloured_array);
    const std::vector<GLushort> indices = quad_indices(quads_per_draw + 1);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    capacity_quads = max_quads;
    return true;
}

void QuadUpload::destroy() {
    for (GLuint* array : {&coloured_array, &texel_array}) {
        if (*array != 0) glDeleteVertexArrays(1, array);
        *array = 0;
    }
    for (GLuint* buffer : {&vertex_buffer, &index_buffer}) {
        if (*buffer != 0) glDeleteBuffers(1, buffer);
        *buffer = 0;
    }
    if (one_to_one_sampler != 0) glDeleteSamplers(1, &one_to_one_sampler);
    one_to_one_sampler = 0;
    capacity_quads = 0;
}

template <typename Corner, typename Fill>
bool QuadUpload::fill_and_draw(std::size_t quads, std::size_t run_quads, Fill&& fill) {
    if (!created() || quads == 0 || quads > capacity_quads || run_quads == 0) return false;
    glBindVertexArray(with_colour<Corner> ? coloured_array : texel_array);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    // Invalidated, so the driver need not wait for the last draw: it may hand
    // over fresh memory, or (llvmpipe, which reads vertices as it records the
    // draw) the same. Storage made afresh each batch cost llvmpipe zeroing it.
    const auto bytes = static_cast<GLsizeiptr>(quads * quad_vertices * sizeof(Corner));
    auto* out = static_cast<Corner*>(
        glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    bool one_to_one = false;
    const std::size_t written = out != nullptr ? fill(out, one_to_one) : cropped_quads_refused;
    bool drawable = written != cropped_quads_refused;
    if (out != nullptr) drawable = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE && drawable;
    if (!drawable) {
        glBindVertexArray(0);
        return false;
    }
    // The sampler stands in for the texture's own filter and wrap: the
    // texture itself stays as it is.
    if (one_to_one) glBindSampler(0, one_to_one_sampler);
    // Every `run_quads` quads are handed to the device on their own.
    std::size_t unflushed = 0;
    for (std::size_t first = 0; first < written; first += quads_per_draw) {
        if (unflushed >= run_quads) {
            glFlush();
            unflushed = 0;
        }
        const std::size_t drawn = std::min(quads_per_draw, written - first);
        glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, static_cast<GLuint>(drawn * quad_vertices - 1),
                                      static_cast<GLsizei>(drawn * quad_list_vertices), GL_UNSIGNED_SHORT, nullptr,
                                      static_cast<GLint>(first * quad_vertices));
        unflushed += drawn;
    }
    if (one_to_one) glBindSampler(0, 0);
    glBindVertexArray(0);
    return true;
}

template <typename Record>
bool QuadUpload::draw_records(const Record* records, std::size_t count, std::size_t quads, std::size_t run_quads,
                              QuadColour colour, const TexelCoverage* coverage) {
    if (colour == QuadColour::None) {
        return fill_and_draw<TexelVertex2D>(quads, run_quads, [&](TexelVertex2D* out, bool& one_to_one) {
            return compact_into(records, count, coverage, out, one_to_one);
        });
    }
    return fill_and_draw<CompactVertex2D>(quads, run_quads, [&](CompactVertex2D* out, bool& one_to_one) {
        return compact_into(records, count, coverage, out, one_to_one);
    });
}

bool QuadUpload::draw(const Vertex2D* vertices, std::size_t count, std::size_t run_quads, QuadColour colour,
                      const TexelCoverage* coverage) {
    if (count % quad_list_vertices != 0) return false;
    return draw_records(vertices, count, count / quad_list_vertices, run_quads, colour, coverage);
}

bool QuadUpload::draw(const Quad2D* quads, std::size_t count, std::size_t run_quads, QuadColour colour,
                      const TexelCoverage* coverage) {
    return draw_records(quads, count, count, run_quads, colour, coverage);
}

} // namespace ov::detail::gl
