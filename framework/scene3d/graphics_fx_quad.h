#pragma once
// The textured rectangle that the effects draw with: four white 2D vertices in
// fan order (top left, top right, bottom right, bottom left), u from 0 on the
// left to 1 on the right, v from `v_top` on the top edge to 1 - v_top on the
// bottom edge. Internal to the effects; keeps no state: any thread.

#include "core/renderer.h"

#include <array>

namespace ov::detail {

inline constexpr int textured_quad_vertices = 4;
using TexturedQuad = std::array<Vertex2D, textured_quad_vertices>;

inline TexturedQuad textured_quad(float left, float top, float right, float bottom, float v_top) {
    const float v_bottom = 1.0f - v_top;
    const auto corner = [](float x, float y, float u, float v) {
        Vertex2D vertex;
        vertex.x = x;
        vertex.y = y;
        vertex.u = u;
        vertex.v = v;
        vertex.r = vertex.g = vertex.b = vertex.a = 1.0f;
        return vertex;
    };
    return {corner(left, top, 0.0f, v_top), corner(right, top, 1.0f, v_top), corner(right, bottom, 1.0f, v_bottom),
            corner(left, bottom, 0.0f, v_bottom)};
}

} // namespace ov::detail
