// The ready-made meshes: plane, sphere and cube. Tangents are left zero so
// that mesh creation generates them.

#include "scene3d/mesh.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>

#include "core/error.h"
#include "draw2d/colour_floats.h"

namespace ov {
namespace {

// Three segments are the fewest that enclose a volume, and two rings the fewest that leave a row
// of vertices between the poles.
constexpr int min_sphere_segments = 3;
constexpr int min_sphere_rings = 2;
constexpr int cube_faces = 6;
constexpr std::uint32_t vertices_per_quad = 4;
constexpr std::size_t indices_per_quad = 6;

Vertex3D make_vertex(const glm::vec3& position, const glm::vec3& normal, const glm::vec2& uv, const glm::vec4& colour) {
    Vertex3D vertex;
    vertex.position = position;
    vertex.normal = normal;
    vertex.colour = colour;
    vertex.uv = uv;
    return vertex;
}

// Two counter-clockwise triangles over quad corners base+0..3 in order.
void append_quad_indices(std::vector<std::uint32_t>& indices, std::uint32_t base) {
    // The two triangles share the diagonal from corner 0 to corner 2, so base 4 appends 4, 5, 6,
    // 4, 6, 7. The caller must supply the corners in winding order around the quad.
    for (const std::uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u}) {
        indices.push_back(base + corner);
    }
}

// One cube face: its outward normal n and the in-face axes U and V with
// U x V = n, so corners in the order below wind counter-clockwise from outside.
struct CubeFace {
    glm::vec3 n;
    glm::vec3 u;
    glm::vec3 v;
};

// In the second row U x V = (-1, 0, 0) x (0, 1, 0) = (0, 0, -1), which is its n; a row that breaks
// this turns its face inside out. The four side faces keep V at +y, so their v = 0 edge lies at
// the top.
constexpr std::array<CubeFace, cube_faces> cube_face_table{{
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
}};

} // namespace

// The plane lies in y = 0, centred on the origin and facing +y. A width of 4 and a depth of 2 give
// corners at x = -2 and 2, z = -1 and 1, listed from the +z edge so that they wind
// counter-clockwise seen from above.
Mesh* create_plane_mesh(float width, float depth, Colour colour) {
    const float hw = width / 2.0f;
    const float hd = depth / 2.0f;
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    const glm::vec4 c = detail::colour_floats(colour);
    const std::vector<Vertex3D> vertices{
        make_vertex({-hw, 0.0f, hd}, up, {0.0f, 1.0f}, c),
        make_vertex({hw, 0.0f, hd}, up, {1.0f, 1.0f}, c),
        make_vertex({hw, 0.0f, -hd}, up, {1.0f, 0.0f}, c),
        make_vertex({-hw, 0.0f, -hd}, up, {0.0f, 0.0f}, c),
    };
    std::vector<std::uint32_t> indices;
    append_quad_indices(indices, 0);
    return create_mesh(vertices, indices);
}

// Builds a grid of rings + 1 latitude rows from the +y pole to the -y pole, each with segments + 1
// vertices. The last column repeats the first one's positions with u = 1 instead of 0, so the
// texture does not run backwards across the seam. With 3 segments and 2 rings this makes 12
// vertices and 36 indices.
Mesh* create_sphere_mesh(float radius, int segments, int rings, Colour colour) {
    // This comes first because the counts below cast to unsigned and the loops divide by both
    // values.
    if (segments < min_sphere_segments || rings < min_sphere_rings) {
        return detail::fail<Mesh*>("Sphere needs at least 3 segments and 2 rings", nullptr);
    }
    // Mesh counts and indices are 32-bit: a larger sphere cannot be described.
    const std::uint64_t vertex_count = (std::uint64_t{static_cast<std::uint32_t>(rings)} + 1) *
                                       (std::uint64_t{static_cast<std::uint32_t>(segments)} + 1);
    // For the largest int arguments this product can wrap even in 64 bits. vertex_count is at most
    // 2^62 and cannot, so the test below still rejects those sizes.
    const std::uint64_t index_count =
        std::uint64_t{static_cast<std::uint32_t>(rings)} * static_cast<std::uint32_t>(segments) * indices_per_quad;
    if (vertex_count > UINT32_MAX || index_count > UINT32_MAX) {
        return detail::fail<Mesh*>("Sphere has more segments and rings than a mesh can hold", nullptr);
    }
    const glm::vec4 c = detail::colour_floats(colour);
    const auto row = static_cast<std::uint32_t>(segments) + 1;
    std::vector<Vertex3D> vertices;
    std::vector<std::uint32_t> indices;
    // The exact final sizes are reserved here, so the loops below fill both vectors without
    // allocating again, outside the try block.
    try {
        vertices.reserve(vertex_count);
        indices.reserve(index_count);
    } catch (const std::bad_alloc&) {
        return detail::fail<Mesh*>("Out of memory", nullptr);
    }
    for (int i = 0; i <= rings; ++i) {
        const float phi = std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(rings);
        for (int j = 0; j <= segments; ++j) {
            const float theta = 2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / static_cast<float>(segments);
            // The unit direction from the centre serves as the normal and, times the radius, as
            // the position. phi runs from 0 to pi down the rows and theta once around the y axis.
            const glm::vec3 normal(std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta));
            const glm::vec2 uv(static_cast<float>(j) / static_cast<float>(segments),
                               static_cast<float>(i) / static_cast<float>(rings));
            vertices.push_back(make_vertex(radius * normal, normal, uv, c));
        }
    }
    // Splits each grid cell into two triangles. In the first and last row one of them has two
    // corners on a pole and no area; the other closes the cap.
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(rings); ++i) {
        for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(segments); ++j) {
            // With 3 segments a row holds 4 vertices, so i = 1, j = 2 gives a = 6 and b = 10,
            // hence the triangles 6, 7, 10 and 7, 11, 10, counter-clockwise from outside.
            const std::uint32_t a = i * row + j;
            const std::uint32_t b = a + row;
            indices.insert(indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
    return create_mesh(vertices, indices);
}

// Corners are not shared between faces, because each face needs its own normal and texture
// coordinates: 24 vertices and 36 indices instead of 8 shared positions.
Mesh* create_cube_mesh(float size, Colour colour) {
    const float s = size / 2.0f;
    const glm::vec4 c = detail::colour_floats(colour);
    std::vector<Vertex3D> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(cube_faces * vertices_per_quad);
    for (const CubeFace& face : cube_face_table) {
        // Must run before the four corners are added: the current size is the index the first of
        // them will get, 0 for the first face and 20 for the last.
        append_quad_indices(indices, static_cast<std::uint32_t>(vertices.size()));
        vertices.push_back(make_vertex(s * (face.n - face.u - face.v), face.n, {0.0f, 1.0f}, c));
        vertices.push_back(make_vertex(s * (face.n + face.u - face.v), face.n, {1.0f, 1.0f}, c));
        vertices.push_back(make_vertex(s * (face.n + face.u + face.v), face.n, {1.0f, 0.0f}, c));
        vertices.push_back(make_vertex(s * (face.n - face.u + face.v), face.n, {0.0f, 0.0f}, c));
    }
    return create_mesh(vertices, indices);
}

} // namespace ov
