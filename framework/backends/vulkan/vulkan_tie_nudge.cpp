#include "backends/vulkan/vulkan_tie_nudge.h"

#include <algorithm>
#include <cmath>

namespace ov::detail {

std::array<float, 16> tie_nudged_projection(const float* projection, std::uint32_t height,
                                            std::uint32_t subpixel_bits) {
    std::array<float, 16> m{};
    std::copy(projection, projection + 16, m.begin());
    if (height == 0) return m;
    // Every device has at least 4 bits; finer steps than 16 bits would not
    // survive the float maths.
    constexpr std::uint32_t coarsest_step_bits = 4;
    constexpr std::uint32_t finest_step_bits = 16;
    const int bits = static_cast<int>(std::clamp(subpixel_bits, coarsest_step_bits, finest_step_bits));
    const float step = std::ldexp(1.0f, -bits);
    // Clip y decreases towards the bottom of a flipped viewport: y' = y - t w,
    // with t the step in normalised units (2 / height per pixel).
    const float t = 2.0f * step / static_cast<float>(height);
    for (int column = 0; column < 4; ++column) m[column * 4 + 1] -= t * m[column * 4 + 3];
    return m;
}

} // namespace ov::detail
