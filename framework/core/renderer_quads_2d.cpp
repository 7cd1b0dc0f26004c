// The renderer's default quad submission: each quad as its two triangles,
// written into the batch's own room where the back end offers it.

#include "core/renderer.h"
#include "core/vertex_list.h"

#include <cstddef>

namespace ov::detail {

void Renderer::submit_2d_quads(const Quad2D* quads, std::int32_t count, std::uint32_t texture) {
    if (quads == nullptr || count < 1 || count > max_quads_per_submission) return;
    const auto quad_count = static_cast<std::size_t>(count);
    const auto vertex_count = static_cast<std::int32_t>(quad_count * quad_list_vertices);
    Vertex2D* out = append_2d_triangles(vertex_count, texture);
    // Kept between calls: once warm, a submission allocates nothing.
    thread_local VertexBatch staged;
    const bool staged_here = out == nullptr;
    if (staged_here) {
        staged.resize(static_cast<std::size_t>(vertex_count));
        out = staged.data();
    }
    for (std::size_t i = 0; i < quad_count; ++i) write_quad_triangles(quads[i], out + quad_list_vertices * i);
    if (staged_here) submit_2d(PrimitiveType::Triangles, out, vertex_count, texture);
}

} // namespace ov::detail
