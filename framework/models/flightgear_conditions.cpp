// Condition elements of FlightGear select animations.
#include <algorithm>
#include <iterator>
#include <utility>

#include "models/flightgear_xml.h"

namespace ov {

namespace {

// Entries are found by name, so their order is free. The values matter: read_xml_condition()
// treats every type from model_condition_and upwards as logical, so a comparison type must have a
// smaller value.
const std::pair<const char*, int> condition_elements[] = {
    {"property", model_condition_property},
    {"less-than", model_condition_less},
    {"greater-than", model_condition_greater},
    {"equals", model_condition_equal},
    {"not-equals", model_condition_not_equal},
    {"less-than-equals", model_condition_less_equal},
    {"greater-than-equals", model_condition_greater_equal},
    {"and", model_condition_and},
    {"or", model_condition_or},
    {"not", model_condition_not},
};

bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// Expects condition.type to be set already. "and" and "or" take one or more children, "not"
// exactly one.
bool read_logical(const XmlNode& element, ModelCondition& condition, std::string& error) {
    const std::size_t count = element.children.size();
    if (count == 0 || (condition.type == model_condition_not && count != 1))
        return fail(error, "logical condition has invalid child count");
    for (const XmlNode& child : element.children) {
        condition.children.emplace_back();
        // Recurses through read_xml_condition(), so logical and comparison elements can be mixed
        // freely. The first bad child fails the whole condition, and its message is the one kept.
        if (!read_xml_condition(child, condition.children.back(), error)) return false;
    }
    return true;
}

// A property condition names its property in the element itself; the comparisons hold it in a
// property child and also need a value.
bool read_comparison(const XmlNode& element, ModelCondition& condition, std::string& error) {
    const XmlNode* property = condition.type == model_condition_property ? &element : first_child(element, "property");
    if (!property) return fail(error, "condition has no property");
    condition.property = property_name(*property);
    if (condition.property.empty()) return fail(error, "condition property is empty");
    if (condition.type == model_condition_property) return true;
    // A missing value reads as empty text, which parse_float() refuses, so it fails just like a
    // malformed number.
    if (!parse_float(text(element, "value"), condition.value))
        return fail(error, "comparison condition has an invalid value");
    return true;
}

} // namespace

// Sets the type before handing over, because both readers branch on it.
bool read_xml_condition(const XmlNode& element, ModelCondition& condition, std::string& error) {
    const auto* entry = std::find_if(std::begin(condition_elements), std::end(condition_elements),
                                     [&](const auto& candidate) { return element.name == candidate.first; });
    if (entry == std::end(condition_elements)) return fail(error, "unsupported condition <" + element.name + ">");
    condition.type = entry->second;
    if (condition.type >= model_condition_and) return read_logical(element, condition, error);
    return read_comparison(element, condition, error);
}

} // namespace ov
