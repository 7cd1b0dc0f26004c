// Quads of the 2D batch as six compact vertices each, drawn unindexed in
// rectangle-sized draws.

#include "backends/gl/gl_quad_upload.h"

#include "backends/gl/gl_state_guards.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

CompactVertex2D compact(const Vertex2D& v) {
    return {v.x, v.y, v.u, v.v, colour_byte(v.r), colour_byte(v.g), colour_byte(v.b), colour_byte(v.a)};
}

bool same_colour(const Vertex2D& a, const Vertex2D& b) {
    return std::memcmp(&a.r, &b.r, 4 * sizeof(float)) == 0;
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

} // namespace

bool compact_quads(const Vertex2D* vertices, std::size_t count, CompactVertex2D* out) {
    if (count % quad_list_vertices != 0) return false;
    for (const Vertex2D* q = vertices; q != vertices + count; q += quad_list_vertices, out += quad_list_vertices) {
        if (!same_vertex(q[3], q[0]) || !same_vertex(q[4], q[2])) return false;
        if (!unit_colour(q[0]) || !unit_colour(q[1]) || !unit_colour(q[2]) || !unit_colour(q[5])) return false;
        out[0] = compact(q[0]);
        out[1] = compact(q[1]);
        out[2] = compact(q[2]);
        out[3] = out[0];
        out[4] = out[2];
        out[5] = compact(q[5]);
    }
    return true;
}

bool compact_quads(const Quad2D* quads, std::size_t count, CompactVertex2D* out) {
    // Corners of each quad's two triangles, (a, b, c) and (a, c, d).
    static constexpr std::size_t corner_of[quad_list_vertices] = {0, 1, 2, 0, 2, 3};
    for (const Quad2D* q = quads; q != quads + count; ++q, out += quad_list_vertices) {
        if (!unit_colour(*q)) return false;
        const std::uint8_t r = colour_byte(q->r), g = colour_byte(q->g), b = colour_byte(q->b), a = colour_byte(q->a);
        for (std::size_t i = 0; i < quad_list_vertices; ++i) {
            const Quad2D::Corner& c = q->corners[corner_of[i]];
            out[i] = {c.x, c.y, c.u, c.v, r, g, b, a};
        }
    }
    return true;
}

std::size_t compact_cropped_quads(const Vertex2D* vertices, std::size_t count, const TexelCoverage& coverage,
                                  CompactVertex2D* out) {
    if (count % quad_list_vertices != 0) return cropped_quads_refused;
    std::size_t written = 0;
    for (const Vertex2D* q = vertices; q != vertices + count; q += quad_list_vertices) {
        CompactVertex2D* at = out + written * quad_list_vertices;
        if (same_colour(q[0], q[1]) && same_colour(q[0], q[2]) && same_colour(q[0], q[5])) {
            if (!same_vertex(q[3], q[0]) || !same_vertex(q[4], q[2])) return cropped_quads_refused;
            Quad2D quad = as_quad(q);
            if (!coverage.crop(quad)) continue;
            if (!compact_quads(&quad, 1, at)) return cropped_quads_refused;
        } else if (!compact_quads(q, quad_list_vertices, at)) {
            return cropped_quads_refused;
        }
        ++written;
    }
    return written;
}

std::size_t compact_cropped_quads(const Quad2D* quads, std::size_t count, const TexelCoverage& coverage,
                                  CompactVertex2D* out) {
    std::size_t written = 0;
    for (const Quad2D* q = quads; q != quads + count; ++q) {
        Quad2D quad = *q;
        if (!coverage.crop(quad)) continue;
        if (!compact_quads(&quad, 1, out + written * quad_list_vertices)) return cropped_quads_refused;
        ++written;
    }
    return written;
}

bool QuadUpload::create(std::size_t max_quads) {
    if (created()) return true;
    if (max_quads == 0) return false;
    const SavedVertexBindings saved_bindings;
    glGenVertexArrays(1, &vertex_array);
    glGenBuffers(1, &vertex_buffer);
    if (vertex_array == 0 || vertex_buffer == 0) {
        destroy();
        return false;
    }
    glBindVertexArray(vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    // Storage made once: each batch maps it invalidated (fill_and_draw).
    const auto bytes = static_cast<GLsizeiptr>(max_quads * quad_list_vertices * sizeof(CompactVertex2D));
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    constexpr GLsizei stride = sizeof(CompactVertex2D);
    glEnableVertexAttribArray(position_attribute);
    glVertexAttribPointer(position_attribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(CompactVertex2D, x)));
    glEnableVertexAttribArray(texcoord_attribute);
    glVertexAttribPointer(texcoord_attribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(CompactVertex2D, u)));
    glEnableVertexAttribArray(colour_attribute);
    glVertexAttribPointer(colour_attribute, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(CompactVertex2D, r)));
    glBindVertexArray(0);
    capacity_quads = max_quads;
    return true;
}

void QuadUpload::destroy() {
    if (vertex_buffer != 0) glDeleteBuffers(1, &vertex_buffer);
    if (vertex_array != 0) glDeleteVertexArrays(1, &vertex_array);
    vertex_array = 0;
    vertex_buffer = 0;
    capacity_quads = 0;
}

template <typename Fill>
bool QuadUpload::fill_and_draw(std::size_t quads, std::size_t run_quads, Fill&& fill) {
    if (!created() || quads == 0 || quads > capacity_quads || run_quads == 0) return false;
    glBindVertexArray(vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    // Invalidated, so the driver need not wait for the last draw: it may hand
    // over fresh memory, or (llvmpipe, which reads vertices as it records the
    // draw) the same. Storage made afresh each batch cost llvmpipe zeroing it.
    const auto bytes = static_cast<GLsizeiptr>(quads * quad_list_vertices * sizeof(CompactVertex2D));
    auto* out = static_cast<CompactVertex2D*>(
        glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    const std::size_t written = out != nullptr ? fill(out) : cropped_quads_refused;
    bool drawable = written != cropped_quads_refused;
    if (out != nullptr) drawable = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE && drawable;
    if (!drawable) {
        glBindVertexArray(0);
        return false;
    }
    // Every `run_quads` quads are handed to the device on their own.
    std::size_t unflushed = 0;
    for (std::size_t first = 0; first < written; first += quads_per_draw) {
        if (unflushed >= run_quads) {
            glFlush();
            unflushed = 0;
        }
        const std::size_t drawn = std::min(quads_per_draw, written - first);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first * quad_list_vertices),
                     static_cast<GLsizei>(drawn * quad_list_vertices));
        unflushed += drawn;
    }
    glBindVertexArray(0);
    return true;
}

namespace {

// Writes the records compact, cropped with `coverage` when there is one: how
// many quads were written, or cropped_quads_refused.
template <typename Record>
std::size_t compact_into(const Record* records, std::size_t count, std::size_t quads, const TexelCoverage* coverage,
                         CompactVertex2D* out) {
    if (coverage != nullptr) return compact_cropped_quads(records, count, *coverage, out);
    return compact_quads(records, count, out) ? quads : cropped_quads_refused;
}

} // namespace

bool QuadUpload::draw(const Vertex2D* vertices, std::size_t count, std::size_t run_quads,
                      const TexelCoverage* coverage) {
    if (count % quad_list_vertices != 0) return false;
    const std::size_t quads = count / quad_list_vertices;
    return fill_and_draw(quads, run_quads,
                         [&](CompactVertex2D* out) { return compact_into(vertices, count, quads, coverage, out); });
}

bool QuadUpload::draw(const Quad2D* quads, std::size_t count, std::size_t run_quads, const TexelCoverage* coverage) {
    return fill_and_draw(count, run_quads,
                         [&](CompactVertex2D* out) { return compact_into(quads, count, count, coverage, out); });
}

} // namespace ov::detail::gl
