/*
 * Gives model readers size-limited file loading, colour conversion and smooth normals for vertices
 * that came without them.
 */
#include "models/model_helpers.h"

#include "core/regular_file.h"

#include <algorithm>
#include <cmath>

namespace ov {

bool read_file(const std::filesystem::path& path, std::vector<unsigned char>& bytes, std::uint64_t max_bytes) {
    return detail::read_regular_file(path.string(), max_bytes, bytes) == detail::FileRefusal::none;
}

std::uint8_t to_byte(double value) {
    if (!(value >= 0.0)) // NaN included
        return 0;
    if (value > 1.0) return 255;
    // A value of 0.5 gives 127.5, which rounds to 128.
    return static_cast<std::uint8_t>(std::lround(value * 255.0));
}

void generate_missing_normals(std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices,
                              const std::vector<bool>& has_normal) {
    bool any_missing = false;
    for (bool flag : has_normal) any_missing = any_missing || !flag;
    if (!any_missing) return;
    std::vector<glm::vec3> sums(vertices.size(), glm::vec3(0.0f));
    for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
        const std::uint32_t a = indices[k], b = indices[k + 1], c = indices[k + 2];
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size())
            continue; // callers promise valid indices; never read past the list
        const glm::vec3 p0 = vertices[a].position;
        // The cross product's length is twice the triangle's area, so larger faces pull the shared
        // normal harder towards their own.
        const glm::vec3 face = glm::cross(vertices[b].position - p0, vertices[c].position - p0);
        sums[a] += face;
        sums[b] += face;
        sums[c] += face;
    }
    const std::size_t flagged = std::min(vertices.size(), has_normal.size());
    // Sums were gathered for every vertex, but only flagged gaps are written. A zero sum, from
    // unused vertices or faces that cancel out, is skipped because it has no direction to
    // normalise.
    for (std::size_t i = 0; i < flagged; ++i) {
        const float squared = glm::dot(sums[i], sums[i]);
        if (!has_normal[i] && squared > 0.0f) vertices[i].normal = sums[i] / std::sqrt(squared);
    }
}

} // namespace ov
