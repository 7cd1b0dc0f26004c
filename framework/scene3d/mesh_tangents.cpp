/*
 * Derives a tangent frame for each vertex from how the texture coordinates run across the
 * triangles. A first pass adds each triangle's tangent and bitangent to its three corners, and a
 * second makes each sum perpendicular to the vertex normal, scales it to unit length and stores
 * the handedness in w. tangents_missing is the separate test for whether a mesh came without
 * tangents; generate_tangents does not call it and overwrites existing tangents wherever it finds
 * a usable direction.
 */
#include "scene3d/mesh_tangents.h"

#include <cmath>

namespace ov::detail {
namespace {

// Below this a triangle's texture mapping is degenerate and gives no gradient.
constexpr float min_uv_determinant = 1e-12f;
// Below this squared length an orthogonalised tangent has no direction.
constexpr float min_tangent_length_squared = 1e-12f;

constexpr int corners_per_triangle = 3;

} // namespace

// One non-zero component in one vertex is enough for false. An empty list gives true.
bool tangents_missing(const std::vector<Vertex3D>& vertices) {
    for (const Vertex3D& vertex : vertices) {
        const glm::vec4& t = vertex.tangent;
        // NaN compares unequal, so it counts as a given component.
        if (!(t.x == 0.0f && t.y == 0.0f && t.z == 0.0f && t.w == 0.0f)) {
            return false;
        }
    }
    return true;
}

void generate_tangents(std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices) {
    std::vector<glm::vec3> tangent_sums(vertices.size(), glm::vec3(0.0f));
    std::vector<glm::vec3> bitangent_sums(vertices.size(), glm::vec3(0.0f));

    // Indices left over after the last whole triangle are ignored: 8 indices are read as 6.
    const std::size_t whole = indices.size() - indices.size() % corners_per_triangle;
    for (std::size_t i = 0; i < whole; i += corners_per_triangle) {
        const std::uint32_t i0 = indices[i];
        const std::uint32_t i1 = indices[i + 1];
        const std::uint32_t i2 = indices[i + 2];
        const Vertex3D& v0 = vertices[i0];
        const Vertex3D& v1 = vertices[i1];
        const Vertex3D& v2 = vertices[i2];

        const glm::vec3 e1 = v1.position - v0.position;
        const glm::vec3 e2 = v2.position - v0.position;
        const float du1 = v1.uv.x - v0.uv.x;
        const float dv1 = v1.uv.y - v0.uv.y;
        const float du2 = v2.uv.x - v0.uv.x;
        const float dv2 = v2.uv.y - v0.uv.y;
        const float det = du1 * dv2 - dv1 * du2;
        // Negated so that a NaN determinant is skipped too instead of spreading into the sums of
        // shared vertices.
        if (!(std::fabs(det) >= min_uv_determinant)) {
            continue;
        }
        const float r = 1.0f / det;
        // Solves e1 = du1 * t + dv1 * b and e2 = du2 * t + dv2 * b. With e1 = (2, 0, 0) at uv step
        // (1, 0) and e2 = (0, 2, 0) at (0, 1), det is 1, t = (2, 0, 0) and b = (0, 2, 0).
        const glm::vec3 t = (e1 * dv2 - e2 * dv1) * r;
        const glm::vec3 b = (e2 * du1 - e1 * du2) * r;
        for (const std::uint32_t corner : {i0, i1, i2}) {
            tangent_sums[corner] += t;
            bitangent_sums[corner] += b;
        }
    }

    for (std::size_t v = 0; v < vertices.size(); ++v) {
        const glm::vec3 n = vertices[v].normal;
        const glm::vec3 sum = tangent_sums[v];
        // Removes the part of the sum along the normal, which works only if the normal has unit
        // length.
        const glm::vec3 orthogonal = sum - n * glm::dot(n, sum);
        const float length_squared = glm::dot(orthogonal, orthogonal);
        if (!(length_squared >= min_tangent_length_squared)) {
            continue;
        }
        const glm::vec3 unit = orthogonal / std::sqrt(length_squared);
        // For n = (0, 0, 1), unit = (1, 0, 0) and b = (0, 2, 0) the cross product is (0, 1, 0) and
        // the dot product 2, so w is -1; a mirrored mapping gives 1.
        const float w = glm::dot(glm::cross(n, unit), bitangent_sums[v]) < 0.0f ? 1.0f : -1.0f;
        vertices[v].tangent = glm::vec4(unit, w);
    }
}

} // namespace ov::detail
