// Quads of the 2D batch as four compact vertices each, drawn indexed.

#include "backends/gl/gl_quad_upload.h"

#include "backends/gl/gl_state_guards.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace ov::detail::gl {
namespace {

constexpr float byte_scale = 255.0f;
// Corners of each quad's two triangles, (a, b, c) and (a, c, d).
constexpr std::array<std::uint16_t, quad_list_vertices> quad_corners = {0, 1, 2, 0, 2, 3};
// The indices are 16-bit: a batch holds at most this many quads.
constexpr std::size_t max_indexed_quads = (std::numeric_limits<std::uint16_t>::max() + std::size_t{1}) / quad_vertices;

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

} // namespace

bool compact_quads(const Vertex2D* vertices, std::size_t count, CompactVertex2D* out) {
    if (count % quad_list_vertices != 0) return false;
    for (const Vertex2D* q = vertices; q != vertices + count; q += quad_list_vertices, out += quad_vertices) {
        if (!same_vertex(q[3], q[0]) || !same_vertex(q[4], q[2])) return false;
        if (!unit_colour(q[0]) || !unit_colour(q[1]) || !unit_colour(q[2]) || !unit_colour(q[5])) return false;
        out[0] = compact(q[0]);
        out[1] = compact(q[1]);
        out[2] = compact(q[2]);
        out[3] = compact(q[5]);
    }
    return true;
}

bool compact_quads(const Quad2D* quads, std::size_t count, CompactVertex2D* out) {
    for (const Quad2D* q = quads; q != quads + count; ++q, out += quad_vertices) {
        if (!unit_colour(*q)) return false;
        const std::uint8_t r = colour_byte(q->r), g = colour_byte(q->g), b = colour_byte(q->b), a = colour_byte(q->a);
        for (std::size_t i = 0; i < quad_vertices; ++i) {
            const Quad2D::Corner& c = q->corners[i];
            out[i] = {c.x, c.y, c.u, c.v, r, g, b, a};
        }
    }
    return true;
}

bool QuadUpload::create(std::size_t max_quads) {
    if (created()) return true;
    if (max_quads == 0 || max_quads > max_indexed_quads) return false;
    const SavedVertexBindings saved_bindings;
    glGenVertexArrays(1, &vertex_array);
    glGenBuffers(1, &vertex_buffer);
    glGenBuffers(1, &index_buffer);
    if (vertex_array == 0 || vertex_buffer == 0 || index_buffer == 0) {
        destroy();
        return false;
    }
    std::vector<std::uint16_t> indices(max_quads * quad_list_vertices);
    for (std::size_t quad = 0; quad < max_quads; ++quad) {
        for (std::size_t corner = 0; corner < quad_list_vertices; ++corner) {
            indices[quad * quad_list_vertices + corner] =
                static_cast<std::uint16_t>(quad * quad_vertices + quad_corners[corner]);
        }
    }
    glBindVertexArray(vertex_array);
    // The element binding belongs to the vertex array, which keeps it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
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
    if (index_buffer != 0) glDeleteBuffers(1, &index_buffer);
    if (vertex_array != 0) glDeleteVertexArrays(1, &vertex_array);
    vertex_array = 0;
    vertex_buffer = 0;
    index_buffer = 0;
    capacity_quads = 0;
}

template <typename Fill>
bool QuadUpload::fill_and_draw(std::size_t quads, std::size_t run_quads, Fill&& fill) {
    if (!created() || quads == 0 || quads > capacity_quads || run_quads == 0) return false;
    glBindVertexArray(vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    // Fresh storage each batch: the driver need not wait for the last draw.
    const auto bytes = static_cast<GLsizeiptr>(quads * quad_vertices * sizeof(CompactVertex2D));
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    auto* out = static_cast<CompactVertex2D*>(
        glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    bool drawable = out != nullptr && fill(out);
    if (out != nullptr) drawable = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE && drawable;
    if (!drawable) {
        glBindVertexArray(0);
        return false;
    }
    std::size_t first = 0;
    for (; quads - first > run_quads; first += run_quads) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run_quads * quad_list_vertices), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(first * quad_list_vertices * sizeof(std::uint16_t)));
        glFlush();
    }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>((quads - first) * quad_list_vertices), GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(first * quad_list_vertices * sizeof(std::uint16_t)));
    glBindVertexArray(0);
    return true;
}

bool QuadUpload::draw(const Vertex2D* vertices, std::size_t count, std::size_t run_quads) {
    if (count % quad_list_vertices != 0) return false;
    return fill_and_draw(count / quad_list_vertices, run_quads,
                         [&](CompactVertex2D* out) { return compact_quads(vertices, count, out); });
}

bool QuadUpload::draw(const Quad2D* quads, std::size_t count, std::size_t run_quads) {
    return fill_and_draw(count, run_quads, [&](CompactVertex2D* out) { return compact_quads(quads, count, out); });
}

} // namespace ov::detail::gl
