#pragma once
// Text positions and sizes the caller may push past the int range (offsets,
// spacings and margins of INT_MAX): worked out in 64 bits and held at the
// ends of the int range, where they lie far outside any drawing area.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ov::detail {

inline int clamp_to_int(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// `value` moved by `by`, held to the int range.
inline int moved_clamped(std::int64_t value, std::int64_t by) {
    return clamp_to_int(value + by);
}

} // namespace ov::detail
