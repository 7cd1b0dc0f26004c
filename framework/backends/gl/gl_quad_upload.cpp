// Quads of the 2D batch as four compact corners each, drawn indexed in
// rectangle-sized draws.

#include "backends/gl/gl_quad_upload.h"

#include "backends/gl/gl_allocation.h"
#include "backends/gl/gl_state_guards.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ov::detail::gl {
namespace {

// Each draw starts at the first index, so the index buffer must cover at least this many quads.
constexpr std::size_t quads_per_draw = rectangle_draw_quads;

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
    // The index buffer binding is part of the vertex array, so it has to follow glBindVertexArray.
    // The array buffer binding is not: each glVertexAttribPointer call records the buffer bound at
    // that moment, so that one must precede the attribute set-up.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    constexpr GLsizei stride = sizeof(Corner);
    glEnableVertexAttribArray(position_attribute);
    glVertexAttribPointer(position_attribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Corner, x)));
    glEnableVertexAttribArray(texcoord_attribute);
    glVertexAttribPointer(texcoord_attribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Corner, u)));
    if constexpr (corner_has_colour<Corner>) {
        glEnableVertexAttribArray(colour_attribute);
        // Normalised bytes reach the shader as 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
        glVertexAttribPointer(colour_attribute, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<const void*>(offsetof(Corner, r)));
    }
    glBindVertexArray(0);
    return array;
}

} // namespace

// Once created, a further call returns true without resizing, even for a larger max_quads;
// destroy() must come first to change the capacity.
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
    // Both corner layouts share this storage, so TexelVertex2D must be no larger than
    // CompactVertex2D for the capacity to hold for either.
    if (!allocate_buffer(GL_ARRAY_BUFFER, max_quads * quad_vertices * sizeof(CompactVertex2D), nullptr, GL_STREAM_DRAW,
                         "2D quad vertex")) {
        destroy();
        return false;
    }
    coloured_array = make_corner_array<CompactVertex2D>(vertex_buffer, index_buffer);
    texel_array = make_corner_array<TexelVertex2D>(vertex_buffer, index_buffer);
    one_to_one_sampler = make_one_to_one_sampler();
    // created() looks at coloured_array alone, so from here on a failure must go through
    // destroy(), or a half-made object would count as created.
    if (coloured_array == 0 || texel_array == 0 || one_to_one_sampler == 0) {
        destroy();
        return false;
    }
    // Binding this array also binds index_buffer as the element buffer to fill. The texel array
    // refers to the same buffer, so one fill serves both.
    glBindVertexArray(coloured_array);
    const std::vector<std::uint16_t> indices = quad_indices(indexed_quads);
    const bool allocated = allocate_buffer(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(std::uint16_t),
                                           indices.data(), GL_STATIC_DRAW, "2D quad index");
    glBindVertexArray(0);
    if (!allocated) {
        destroy();
        return false;
    }
    capacity_quads = max_quads;
    return true;
}

// Works on a partly made object and may be called repeatedly: names of 0 are skipped, and each
// name is zeroed after deletion. create() can then start afresh.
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
    // quads is the upper bound that sizes the mapping, so it is checked against the capacity
    // before anything is bound.
    if (!created() || quads == 0 || quads > capacity_quads || run_quads == 0) return false;
    glBindVertexArray(corner_has_colour<Corner> ? coloured_array : texel_array);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    // Invalidated, so the driver need not wait for the last draw: it may hand
    // over fresh memory, or (llvmpipe, which reads vertices as it records the
    // draw) the same. Storage made afresh each batch cost llvmpipe zeroing it.
    const auto bytes = static_cast<GLsizeiptr>(quads * quad_vertices * sizeof(Corner));
    // Invalidating leaves the old contents undefined, so fill must write every corner it counts as
    // written.
    auto* out = static_cast<Corner*>(
        glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    bool one_to_one = false;
    // A failed mapping is treated like a refusal by fill, so both leave through the same exit
    // without drawing.
    const std::size_t written = out != nullptr ? fill(out, one_to_one) : cropped_quads_refused;
    bool drawable = written != cropped_quads_refused;
    // The unmap stands first in the condition so that it runs even after fill has refused; a
    // buffer left mapped could not be drawn from. GL_FALSE means the contents were lost while
    // mapped, so nothing is drawn from them.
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
    // Flushes fall between whole draws, and none follows the last. If a draw held 4 quads, 10
    // quads with run_quads 6 would go as 4, 4, flush, 2. When fill writes no quads, the loop draws
    // nothing and the result is still true.
    for (std::size_t first = 0; first < written; first += quads_per_draw) {
        if (unflushed >= run_quads) {
            glFlush();
            unflushed = 0;
        }
        const std::size_t drawn = std::min(quads_per_draw, written - first);
        // The base vertex moves the same indices on to later quads, which lets 16-bit indices
        // serve a large batch. With 4 corners and 6 indices a quad, 3 quads starting at quad 8 use
        // 18 indices in the range 0 to 11, with base vertex 32. The range is given before the base
        // is added.
        glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, static_cast<GLuint>(drawn * quad_vertices - 1),
                                      static_cast<GLsizei>(drawn * quad_list_vertices), GL_UNSIGNED_SHORT, nullptr,
                                      static_cast<GLint>(first * quad_vertices));
        unflushed += drawn;
    }
    // A sampler object overrides the texture's own settings for whatever is bound to the unit, so
    // leaving it there would affect later draws.
    if (one_to_one) glBindSampler(0, 0);
    glBindVertexArray(0);
    return true;
}

// count is in records and quads in quads: 12 list vertices are 12 records but 2 quads. The colour
// choice picks the corner type, and with it the vertex array and the stride.
template <typename Record>
bool QuadUpload::draw_records(const Record* records, std::size_t count, std::size_t quads, std::size_t run_quads,
                              QuadColour colour, const TexelCoverage* coverage) {
    if (colour == QuadColour::None) {
        return fill_and_draw<TexelVertex2D>(quads, run_quads, [&](TexelVertex2D* out, bool& one_to_one) {
            return write_compact_quads(records, count, coverage, out, one_to_one);
        });
    }
    return fill_and_draw<CompactVertex2D>(quads, run_quads, [&](CompactVertex2D* out, bool& one_to_one) {
        return write_compact_quads(records, count, coverage, out, one_to_one);
    });
}

bool QuadUpload::draw(const Vertex2D* vertices, std::size_t count, std::size_t run_quads, QuadColour colour,
                      const TexelCoverage* coverage) {
    // A list of 14 vertices is refused here, as it would leave 2 over after two quads. An empty
    // list passes this test and is refused in fill_and_draw.
    if (count % quad_list_vertices != 0) return false;
    return draw_records(vertices, count, count / quad_list_vertices, run_quads, colour, coverage);
}

bool QuadUpload::draw(const Quad2D* quads, std::size_t count, std::size_t run_quads, QuadColour colour,
                      const TexelCoverage* coverage) {
    // A record here is already a whole quad, so count serves as both numbers.
    return draw_records(quads, count, count, run_quads, colour, coverage);
}

} // namespace ov::detail::gl
