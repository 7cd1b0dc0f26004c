#pragma once
// 2D vertex lists: the decomposition of every primitive type into a point,
// line or triangle list (append_decomposed_vertices of core/renderer.h, for
// any vector of Vertex2D), and the vector a back end's 2D batch is kept in,
// whose growth leaves the new vertices unwritten so that a caller can write
// each one once, in place (Renderer::append_2d_triangles).

#include "core/renderer.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace ov::detail {

// Grows without writing: resize() leaves new elements as raw storage. Only for
// records that every caller writes whole before reading (Vertex2D, a plain
// aggregate of floats); copies and emplacements construct as usual.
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
