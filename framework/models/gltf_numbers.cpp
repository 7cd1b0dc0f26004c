/*
 * Turns JSON numbers into the floats, vectors and entry pointers the glTF reader works with.
 * Single numbers and vector components both pass through json_float into narrow_float, so they
 * share one overflow rule. Shape mismatches and bad indices come back as nullopt or null, while a
 * non-number given to json_float throws.
 */
#include "models/gltf_numbers.h"

#include <cmath>
#include <limits>

namespace ov::detail {

float narrow_float(double value) {
    // NaN fails this comparison and goes through the plain cast, which keeps it NaN.
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        return std::signbit(value) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

float json_float(const Json& value) {
    return narrow_float(value.get<double>());
}

float float_member(const Json& object, const char* key, float fallback) {
    const Json* member = find_member(object, key);
    return member ? json_float(*member) : fallback;
}

template <std::size_t N>
std::optional<glm::vec<N, float>> number_array(const Json& object, const char* key) {
    const Json* member = find_member(object, key);
    if (!member || !member->is_array() || member->size() != N) {
        return std::nullopt;
    }
    glm::vec<N, float> out(0.0f);
    for (std::size_t i = 0; i < N; ++i) {
        const Json& entry = (*member)[i];
        // Checked before json_float, so one bad entry rejects the whole array where it would
        // otherwise throw.
        if (!entry.is_number()) {
            return std::nullopt;
        }
        out[static_cast<glm::length_t>(i)] = json_float(entry);
    }
    return out;
}

const Json* array_entry(const Json& array, std::int64_t index) {
    // The sign is tested first, since -1 cast to unsigned would become a huge index.
    if (index < 0 || !array.is_array() || static_cast<std::uint64_t>(index) >= array.size()) {
        return nullptr;
    }
    return &array[static_cast<std::size_t>(index)];
}

// The template body is visible only in this source file, so another N needs its own instantiation
// here or its callers will not link.
template std::optional<glm::vec<3, float>> number_array<3>(const Json&, const char*);
template std::optional<glm::vec<4, float>> number_array<4>(const Json&, const char*);

} // namespace ov::detail
