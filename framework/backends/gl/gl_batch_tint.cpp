// The one colour of a 2D batch and its uniform.

#include "backends/gl/gl_batch_tint.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace ov::detail::gl {
namespace {

constexpr float byte_scale = 255.0f;

template <typename Coloured>
Tint colour_of(const Coloured& c) {
    return {c.r, c.g, c.b, c.a};
}

bool same_bits(const Tint& a, const Tint& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    }
    return true;
}

template <typename Record>
bool all_of_colour(std::span<const Record> records, const Tint& colour) {
    for (const Record& r : records) {
        if (!same_bits(colour_of(r), colour)) return false;
    }
    return true;
}

} // namespace

bool one_colour(std::span<const Vertex2D> vertices, std::span<const Quad2D> quads, Tint& tint) {
    if (vertices.empty() && quads.empty()) return false;
    const Tint first = vertices.empty() ? colour_of(quads.front()) : colour_of(vertices.front());
    for (const float c : first) {
        if (!(c >= 0.0f && c <= 1.0f)) return false;
    }
    if (!all_of_colour(vertices, first) || !all_of_colour(quads, first)) return false;
    tint = first;
    return true;
}

Tint tint_uniform(const Tint& colour) {
    Tint uniform{};
    for (std::size_t i = 0; i < colour.size(); ++i) {
        const float byte = std::floor(colour[i] * byte_scale + 0.5f);
        float u = byte / byte_scale;
        if (u * byte_scale < byte) u = std::nextafter(u, 2.0f);
        uniform[i] = u;
    }
    return uniform;
}

} // namespace ov::detail::gl
