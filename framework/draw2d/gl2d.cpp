// The 2D submission layer: thin pass-throughs to the active renderer.

#include "draw2d/gl2d.h"

#include "core/display.h"
#include "core/view_2d.h"
#include "draw2d/bitmap.h"
#include "draw2d/colour_floats.h"

#include <algorithm>

namespace ov::detail {
namespace {

// Mode codes of the numeric gl2d_submit form.
constexpr unsigned mode_points = 0;
constexpr unsigned mode_lines = 1;
constexpr unsigned mode_line_loop = 2;
constexpr unsigned mode_triangle_fan = 3;
constexpr unsigned mode_triangles = 4;

// Shared by gl2d_prepare and gl2d_prepare_and_submit, so both set the same state. The alpha switch
// is set on each call, whatever begin_2d returned, so a setting left by an earlier texture does
// not carry over to this draw.
bool prepare(Renderer& renderer, int width, int height, const Bitmap* texture) {
    const bool begun = renderer.begin_2d(width, height);
    renderer.set_premultiplied_alpha(texture && texture->render_target != 0);
    return begun;
}

} // namespace

bool gl2d_begin(int width, int height) {
    Renderer* renderer = active_renderer();
    return renderer && renderer->begin_2d(width, height);
}

bool gl2d_prepare(int width, int height, const Bitmap* texture) {
    Renderer* renderer = active_renderer();
    return renderer && prepare(*renderer, width, height, texture);
}

// Looks the renderer up once and hands it to prepare by reference, where separate gl2d_prepare and
// gl2d_submit calls would look it up twice.
void gl2d_prepare_and_submit(int width, int height, const Bitmap& texture, PrimitiveType type, const Vertex2D* vertices,
                             int count) {
    if (Renderer* renderer = active_renderer()) {
        prepare(*renderer, width, height, &texture);
        renderer->submit_2d(type, vertices, count, texture.texture);
    }
}

void gl2d_submit(PrimitiveType type, const Vertex2D* vertices, int count, unsigned texture) {
    if (Renderer* renderer = active_renderer()) {
        renderer->submit_2d(type, vertices, count, texture);
    }
}

PrimitiveType primitive_from_mode(unsigned mode) {
    switch (mode) {
    case mode_points:
        return PrimitiveType::Points;
    case mode_lines:
        return PrimitiveType::Lines;
    case mode_line_loop:
        return PrimitiveType::LineLoop;
    case mode_triangle_fan:
        return PrimitiveType::TriangleFan;
    case mode_triangles:
        return PrimitiveType::Triangles;
    // The mode is unsigned, so this takes 5 and above; a caller's -1 converts to a huge value and
    // also becomes a fan.
    default:
        return PrimitiveType::TriangleFan;
    }
}

void gl2d_submit(unsigned mode, const Vertex2D* vertices, int count, unsigned texture) {
    // The converted argument is a PrimitiveType, which selects the other overload, so this does
    // not call itself.
    gl2d_submit(primitive_from_mode(mode), vertices, count, texture);
}

void gl2d_submit_quads(const Quad2D* quads, int count, unsigned texture) {
    if (Renderer* renderer = active_renderer()) {
        renderer->submit_2d_quads(quads, count, texture);
    }
}

// sync_font_atlas calls this before it replaces or refills a texture, because vertices still
// queued must be drawn with the old contents.
void gl2d_flush() {
    if (Renderer* renderer = active_renderer()) {
        renderer->flush_2d();
    }
}

// False means either no renderer or a failed initialise_2d; the result does not tell them apart.
bool gl2d_init() {
    Renderer* renderer = active_renderer();
    return renderer && renderer->initialise_2d();
}

void gl2d_shutdown() {
    if (Renderer* renderer = active_renderer()) {
        renderer->shutdown_2d();
    }
}

// An array parameter is only a pointer, so the copy below cannot check its room; this ties the
// declared size to what is written.
static_assert(ortho_matrix_floats == std::tuple_size_v<Projection2D>);

void gl2d_ortho_matrix(int width, int height, float out[ortho_matrix_floats]) {
    // The offset is read on each call, so a matrix kept by the caller does not follow later
    // changes. With no offset at 800 x 600, pixel (400, 300) maps to (0, 0).
    const Projection2D m = projection_2d_for(width, height, screen_offset_x(), screen_offset_y());
    std::copy(m.begin(), m.end(), out);
}

VertexColour vertex_colour(Colour colour) {
    const glm::vec4 c = colour_floats(colour);
    return {c.r, c.g, c.b, c.a};
}

Vertex2D vertex_2d(float x, float y, float u, float v, Colour colour) {
    const VertexColour c = vertex_colour(colour);
    // The braces fill Vertex2D by position, so this order must match its members.
    return {x, y, u, v, c[0], c[1], c[2], c[3]};
}

} // namespace ov::detail
