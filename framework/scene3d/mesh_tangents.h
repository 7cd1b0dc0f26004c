#pragma once
// Tangent generation for meshes created without tangents. Keeps no state;
// any thread.

#include <cstdint>
#include <vector>

#include "scene3d/draw_records.h"

namespace ov::detail {

// True when every vertex's tangent is exactly (0, 0, 0, 0); -0 counts as 0
// and NaN as a given value.
bool tangents_missing(const std::vector<Vertex3D>& vertices);

// Fills in per-vertex tangents from the triangles' texture-coordinate
// gradients, orthogonalised against each normal. w is +1 when
// dot(cross(n, t), b) < 0 and -1 otherwise, so shaders rebuild the bitangent
// as -w * cross(n, t). Vertices whose triangles give no usable gradient keep
// their tangent. Every index must be below vertices.size().
void generate_tangents(std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices);

} // namespace ov::detail
