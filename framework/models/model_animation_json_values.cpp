/*
 * Turns condition trees and three-number vectors into JSON values and back. One table of operator
 * names, indexed by condition type, serves both directions. Reading alternates between the
 * condition parser and its child-list helper, with the depth growing by one at each level, and the
 * first invalid value fails the whole tree.
 */
#include "models/model_animation_json_values.h"

#include <array>
#include <stdexcept>

#include "models/model_animation_json.h"

namespace ov {

namespace {

// "op" names by condition type.
constexpr std::array<const char*, 10> condition_ops = {
    "property", "less_than", "greater_than", "equal", "not_equal", "less_equal", "greater_equal", "and", "or", "not",
};

// The result is the index in condition_ops, so "less_than" gives 1 and an unknown name -1. The
// table must therefore stay in the order of the model_condition constants.
int condition_type(const std::string& op) {
    for (std::size_t i = 0; i < condition_ops.size(); ++i)
        if (op == condition_ops[i]) return static_cast<int>(i);
    return -1;
}

bool is_comparison(int type) {
    return type >= model_condition_less && type <= model_condition_greater_equal;
}

bool is_logical(int type) {
    return type >= model_condition_and && type <= model_condition_not;
}

bool parse_children(const detail::Json& object, ModelCondition& condition, std::size_t depth) {
    const detail::Json* list = detail::find_member(object, "conditions");
    // An empty list is refused for every logical operator, so a parsed "and", "or" or "not" has at
    // least one child.
    if (!list || !list->is_array() || list->empty()) return false;
    if (condition.type == model_condition_not && list->size() != 1) return false;
    for (const detail::Json& child : *list) {
        // The child is added before it is parsed, so a failure leaves a partly filled tree that
        // the caller must discard.
        condition.children.emplace_back();
        if (!parse_condition_json(child, condition.children.back(), depth + 1)) return false;
    }
    return true;
}

} // namespace

bool parse_vec3_json(const detail::Json& value, glm::vec3& out) {
    if (!value.is_array() || value.size() != 3) return false;
    for (glm::length_t i = 0; i < 3; ++i)
        if (!detail::finite_float(value[static_cast<std::size_t>(i)], out[i])) return false;
    return true;
}

bool parse_condition_json(const detail::Json& value, ModelCondition& condition, std::size_t depth) {
    // Checked before any recursion, which bounds the stack: level 256 is read, level 257 is
    // refused.
    if (depth > model_animation_json_max_condition_depth || !value.is_object()) return false;
    const detail::Json* op = detail::find_member(value, "op");
    if (!op || !op->is_string()) return false;
    condition.type = condition_type(op->get_ref<const std::string&>());
    if (condition.type < 0) return false;
    // Logical operators return here, so a "property" or "value" member beside their conditions is
    // ignored.
    if (is_logical(condition.type)) return parse_children(value, condition, depth);
    const detail::Json* property = detail::find_member(value, "property");
    if (!property || !property->is_string() || property->get_ref<const std::string&>().empty()) return false;
    condition.property = property->get<std::string>();
    if (!is_comparison(condition.type)) return true;
    const detail::Json* number = detail::find_member(value, "value");
    return number && detail::finite_float(*number, condition.value);
}

detail::Json serialize_condition(const ModelCondition& condition, std::size_t depth) {
    // Must precede the table lookup below, which would otherwise read outside condition_ops.
    if (condition.type < 0 || static_cast<std::size_t>(condition.type) >= condition_ops.size())
        throw std::invalid_argument("a condition of type " + std::to_string(condition.type) +
                                    " has no name in the file");
    if (depth > model_animation_json_max_condition_depth)
        throw std::invalid_argument("conditions nest deeper than the reader accepts");
    detail::Json object = detail::Json::object();
    object["op"] = condition_ops[static_cast<std::size_t>(condition.type)];
    if (!is_logical(condition.type)) object["property"] = condition.property;
    if (is_comparison(condition.type)) object["value"] = static_cast<double>(condition.value);
    if (is_logical(condition.type)) {
        detail::Json children = detail::Json::array();
        for (const ModelCondition& child : condition.children)
            children.push_back(serialize_condition(child, depth + 1));
        object["conditions"] = std::move(children);
    }
    return object;
}

} // namespace ov
