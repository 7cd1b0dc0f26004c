#include "models/json_access.h"

namespace ov::detail {

const Json& empty_json_object() {
    static const Json empty = Json::object();
    return empty;
}

const Json& empty_json_array() {
    static const Json empty = Json::array();
    return empty;
}

const Json* find_member(const Json& object, const char* key) {
    if (!object.is_object())
        throw nlohmann::detail::type_error::create(306, std::string("cannot use value() with ") + object.type_name(),
                                                   &object);
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json& member_or(const Json& object, const char* key, const Json& fallback) {
    const Json* member = find_member(object, key);
    return member ? *member : fallback;
}

bool finite_float(const Json& value, float& out) {
    if (!value.is_number()) return false;
    // Doubles from here up round to infinity as floats (half a float ulp above
    // the largest float); converting them is undefined, so they are refused
    // before narrowing, exactly where narrowing would give infinity.
    constexpr double float_overflow = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    const double v = value.get<double>();
    if (!(std::fabs(v) < float_overflow)) return false;
    out = static_cast<float>(v);
    return true;
}

} // namespace ov::detail
