#pragma once
// Enum fields that callers fill in may hold values outside the range of the
// enumerators (unknown flags, forged values): loading such a value as the enum
// is undefined behaviour. Checks read the stored integer instead, and only
// values they have validated are used as the enum.

#include <cstring>
#include <type_traits>

namespace ov::detail::d3d12_platform {

template <typename Enum>
using enum_integer = std::underlying_type_t<Enum>;

// The integer held in an enum object, read without loading it as the enum.
template <typename Enum>
enum_integer<Enum> raw_value(const Enum& field) {
    static_assert(std::is_enum_v<Enum>);
    enum_integer<Enum> raw;
    std::memcpy(&raw, &field, sizeof raw);
    return raw;
}

// Copies an enum field as it is stored, for a check to read it raw later.
template <typename Enum>
void copy_raw(Enum& to, const Enum& from) {
    static_assert(std::is_enum_v<Enum>);
    std::memcpy(&to, &from, sizeof to);
}

} // namespace ov::detail::d3d12_platform
