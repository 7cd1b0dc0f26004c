#include "backends/vulkan/vulkan_tie_nudge.h"

#include "core/view_2d.h"

#include <algorithm>
#include <cmath>

namespace ov::detail {

std::array<float, 16> tie_nudged_projection(const float* projection, std::uint32_t height,
                                            std::uint32_t subpixel_bits) {
    // Every device has at least 4 bits; finer steps than 16 bits would not
    // survive the float maths.
    constexpr std::uint32_t coarsest_step_bits = 4;
    constexpr std::uint32_t finest_step_bits = 16;
    const int bits = static_cast<int>(std::clamp(subpixel_bits, coarsest_step_bits, finest_step_bits));
    return moved_down(projection, std::ldexp(1.0f, -bits), height);
}

} // namespace ov::detail
