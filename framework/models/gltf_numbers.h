#pragma once
// Values of a glTF document as the reader uses them, on top of the JSON
// access layer: floats narrowed without undefined conversions, fixed-length
// arrays of numbers, and array entries by index. Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <glm/glm.hpp>

#include "models/json_access.h"

namespace ov::detail {

// The double as a float; magnitudes beyond the float range become
// infinities, as IEEE narrowing gives them, without an undefined conversion.
float narrow_float(double value);

// The number as a float; magnitudes beyond the float range become
// infinities, as IEEE narrowing gives them. Non-numbers throw the JSON
// library's type error.
float json_float(const Json& value);

// A float member, `fallback` when absent.
float float_member(const Json& object, const char* key, float fallback);

// The member as N floats when it is an array of exactly N numbers.
template <std::size_t N>
std::optional<glm::vec<N, float>> number_array(const Json& object, const char* key);

// The entry of `array` at `index`; null when `array` is not an array or the
// index lies outside it.
const Json* array_entry(const Json& array, std::int64_t index);

} // namespace ov::detail
