#pragma once
// The one way the model readers read JSON documents from outside.
//
// Objects and arrays are looked up by reference and never copied: the JSON
// library parses deep nesting iteratively but copies recursively, so a copy
// of a hostile subtree can exhaust the stack. Integer reads saturate instead
// of the library's undefined float-to-integer conversion, and floats are
// tested for finiteness after narrowing, so that 1e300 is refused rather
// than stored as infinity. Errors that the library itself would raise (a
// lookup inside a non-object, a string where a number belongs) are thrown as
// the library's own exceptions, with its texts, for the readers' messages.
//
// Any thread.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace ov::detail {

using Json = nlohmann::json;

// Shared empty values to pass as fallbacks.
const Json& empty_json_object();
const Json& empty_json_array();

// The member `key` of `object`, null when absent. Throws the library's
// type_error 306 ("cannot use value() with ...") when `object` is not an
// object, as the library's value() does.
const Json* find_member(const Json& object, const char* key);

// The member `key`, or `fallback` when absent; no copy is made.
const Json& member_or(const Json& object, const char* key, const Json& fallback);

// A scalar member as value() reads it: `fallback` when absent, the library's
// type_error 302 for a member of another type. For strings, booleans and
// floating point; integers go through saturating_member.
template <typename T>
T scalar_member(const Json& object, const char* key, const T& fallback) {
    const Json* member = find_member(object, key);
    return member ? member->get<T>() : fallback;
}

// The number converted like get<T>() (fractions truncated towards zero,
// booleans as 1 and 0) except that values beyond T's range, and infinities,
// saturate to T's limits and NaN gives T's maximum. Any other type throws the
// library's type_error 302.
template <std::integral T>
T saturating_integer(const Json& value) {
    using limits = std::numeric_limits<T>;
    if (value.is_number_unsigned()) {
        const std::uint64_t v = value.get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(limits::max()) ? limits::max() : static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (v < static_cast<std::int64_t>(limits::min())) return limits::min();
            if (v > static_cast<std::int64_t>(limits::max())) return limits::max();
            return static_cast<T>(v);
        } else {
            if (v < 0) return 0;
            return static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(limits::max()) ? limits::max()
                                                                                             : static_cast<T>(v);
        }
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (std::isnan(v) || v >= static_cast<double>(limits::max())) return limits::max();
        if (v <= static_cast<double>(limits::min())) return limits::min();
        return static_cast<T>(v);
    }
    if (value.is_boolean()) return value.get<bool>() ? T{1} : T{0};
    return value.get<T>(); // throws the library's type error
}

// saturating_integer of the member, `fallback` when absent.
template <std::integral T>
T saturating_member(const Json& object, const char* key, T fallback) {
    const Json* member = find_member(object, key);
    return member ? saturating_integer<T>(*member) : fallback;
}

// The number narrowed to float; false for a non-number (booleans included) or
// a value that is not finite as a float. `out` is written only on success.
bool finite_float(const Json& value, float& out);

} // namespace ov::detail
