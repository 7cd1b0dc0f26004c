// The one colour of a 2D batch and its uniform.

#include "backends/gl/gl_batch_tint.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cmath>
#include <cstdint>

namespace ov::detail::gl {
namespace {

constexpr float byte_scale = 255.0f;

template <typename Coloured>
Tint colour_of(const Coloured& c) {
    return {c.r, c.g, c.b, c.a};
}

template <typename Record>
bool all_of_colour(std::span<const Record> records, const Tint& colour) {
    static_assert(offsetof(Record, a) == offsetof(Record, r) + 3 * sizeof(float), "r, g, b, a lie together");
    // Bit for bit, the four channels in one comparison.
    return std::all_of(records.begin(), records.end(), [&colour](const Record& record) {
        // Compares bits, not values, so 0.0 and -0.0 count as different colours.
        return std::memcmp(&record.r, colour.data(), sizeof(Tint)) == 0;
    });
}

} // namespace

bool one_colour(std::span<const Vertex2D> vertices, std::span<const Quad2D> quads, Tint& tint) {
    if (vertices.empty() && quads.empty()) return false;
    // The check above ensures that quads has a front element whenever vertices is empty.
    const Tint first = vertices.empty() ? colour_of(quads.front()) : colour_of(vertices.front());
    for (const float c : first) {
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (!(c >= 0.0f && c <= 1.0f)) return false;
    }
    if (!all_of_colour(vertices, first) || !all_of_colour(quads, first)) return false;
    tint = first;
    return true;
}

Tint tint_uniform(const Tint& colour) {
    Tint uniform{};
    for (std::size_t i = 0; i < colour.size(); ++i) {
        // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5, so 128.
        const float byte = std::floor(colour[i] * byte_scale + 0.5f);
        float u = byte / byte_scale;
        // The division may round down, so that byte 128 comes back just under 128 and truncates to
        // 127. One float step up prevents that; 2.0 only gives the direction.
        if (u * byte_scale < byte) u = std::nextafter(u, 2.0f);
        uniform[i] = u;
    }
    return uniform;
}

} // namespace ov::detail::gl
