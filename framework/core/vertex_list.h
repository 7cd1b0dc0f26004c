#pragma once
// 2D vertex lists: the decomposition of every primitive type into a point,
// line or triangle list (append_decomposed_vertices of core/renderer.h, for
// any vector of Vertex2D), a quad's two triangles, and the vectors a back
// end's 2D batch is kept in, whose growth leaves the new records unwritten so
// that a caller can write each one once, in place
// (Renderer::append_2d_triangles).

#include "core/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace ov::detail {

// Grows without writing: resize() leaves new elements as raw storage. Only for
// records that every caller writes whole before reading (Vertex2D and Quad2D,
// plain aggregates of floats); copies and emplacements construct as usual.
template <typename T>
struct UnwrittenGrowth : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = UnwrittenGrowth<U>;
    };
    UnwrittenGrowth() = default;
    template <typename U>
    explicit UnwrittenGrowth(const UnwrittenGrowth<U>&) noexcept {}
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

using VertexBatch = std::vector<Vertex2D, UnwrittenGrowth<Vertex2D>>;
using QuadBatch = std::vector<Quad2D, UnwrittenGrowth<Quad2D>>;

// Corners of a quad, and vertices of its triangle list.
inline constexpr std::size_t quad_vertices = 4;
inline constexpr std::size_t quad_list_vertices = 6;
// The most quads of a triangle list that llvmpipe and lavapipe (one
// rasteriser) take each as one rectangle, with no edge tests, in one draw:
// larger draws reach it in pieces of triangles. Both also need a colour-only
// single-sample framebuffer stored blue first.
inline constexpr std::size_t rectangle_draw_quads = 4096 / quad_list_vertices;

// The quad's triangle list at `out`: corners (0, 1, 2) then (0, 2, 3).
inline void write_quad_triangles(const Quad2D& quad, Vertex2D* out) {
    const auto corner = [&quad](std::size_t i) {
        const Quad2D::Corner& c = quad.corners[i];
        return Vertex2D{c.x, c.y, c.u, c.v, quad.r, quad.g, quad.b, quad.a};
    };
    const Vertex2D first = corner(0);
    const Vertex2D third = corner(2);
    out[0] = first;
    out[1] = corner(1);
    out[2] = third;
    out[3] = first;
    out[4] = third;
    out[5] = corner(3);
}

// Whether a triangle fan is a quad: four vertices whose colours are the same
// to the bit. Its triangle list is then the fan's.
inline bool fan_is_quad(const Vertex2D* fan, std::size_t count) {
    if (fan == nullptr || count != quad_vertices) return false;
    // The colour is four floats in a row: bit equality of the 16 bytes.
    constexpr std::size_t colour_bytes = 4 * sizeof(float);
    static_assert(offsetof(Vertex2D, a) == offsetof(Vertex2D, r) + 3 * sizeof(float));
    return std::memcmp(&fan[1].r, &fan[0].r, colour_bytes) == 0 &&
           std::memcmp(&fan[2].r, &fan[0].r, colour_bytes) == 0 && std::memcmp(&fan[3].r, &fan[0].r, colour_bytes) == 0;
}

// The quad of a fan that fan_is_quad accepts.
inline void write_fan_quad(const Vertex2D* fan, Quad2D& quad) {
    for (std::size_t i = 0; i < quad_vertices; ++i) quad.corners[i] = {fan[i].x, fan[i].y, fan[i].u, fan[i].v};
    quad.r = fan[0].r;
    quad.g = fan[0].g;
    quad.b = fan[0].b;
    quad.a = fan[0].a;
}

// Makes room for `extra` more vertices, growing geometrically so that many
// small appends to one list stay linear overall.
template <typename List>
void reserve_more(List& out, std::size_t extra) {
    const std::size_t needed = out.size() + extra;
    if (needed > out.capacity()) {
        out.reserve(std::max(needed, 2 * out.capacity()));
    }
}

// append_decomposed_vertices for any vector of Vertex2D.
template <typename List>
void append_decomposed_list(PrimitiveType type, const Vertex2D* vertices, int count, PrimitiveType& list_type,
                            List& out) {
    if (vertices == nullptr || count <= 0) {
        return;
    }
    switch (type) {
    case PrimitiveType::Points:
    case PrimitiveType::Lines:
    case PrimitiveType::Triangles:
        list_type = type;
        out.insert(out.end(), vertices, vertices + count);
        return;
    case PrimitiveType::LineLoop:
        list_type = PrimitiveType::Lines;
        if (count == 1) {
            return;
        }
        reserve_more(out, 2 * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            out.push_back(vertices[i]);
            out.push_back(vertices[(i + 1) % count]);
        }
        return;
    case PrimitiveType::TriangleFan:
        list_type = PrimitiveType::Triangles;
        if (count < 3) {
            return;
        }
        reserve_more(out, 3 * static_cast<std::size_t>(count - 2));
        for (int i = 1; i + 1 < count; ++i) {
            out.push_back(vertices[0]);
            out.push_back(vertices[i]);
            out.push_back(vertices[i + 1]);
        }
        return;
    }
}

} // namespace ov::detail
