/*
 * Turns a model's named properties into part matrices, alpha values and visibility, computed
 * afresh on each call. set_model_property fills the property map; the functions in detail walk the
 * model's animations or rules, pick those that list the part by name, and look up the driving
 * property. The value then goes through animation_value, except for spin, which combines factor,
 * offset and the clock itself. Visibility goes through evaluate_condition, which recurses over the
 * condition tree.
 */
#include "models/model_animation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core/error.h"
#include "models/model.h"

namespace ov {

namespace {

bool lists(const std::vector<std::string>& objects, const std::string& name) {
    return std::find(objects.begin(), objects.end(), name) != objects.end();
}

float property_value(const Model& model, const std::string& name) {
    // find rather than operator[], which would insert the name and cannot be used on a const
    // model.
    const auto it = model.properties.find(name);
    return it == model.properties.end() ? 0.0f : it->second;
}

// Seconds of the steady clock since its epoch, read once per transform so
// that every spin of every model turns in phase.
double steady_seconds() {
    // The steady clock never runs backwards, so a change of the system time cannot make a spinning
    // part jump.
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()) / 1e9;
}

// factor * p is revolutions per minute, so 6 degrees a second per unit. The
// double-precision remainder keeps the angle exact after a long uptime.
float spin_degrees(const ModelAnimation& animation, float p, double seconds) {
    // With factor 1 and p = 10 this is 60 degrees a second: after 7 seconds 420 degrees, which the
    // remainder brings to 60. The result lies within -180..180, so 200 becomes -160, the same
    // angle.
    const double turned = static_cast<double>(animation.factor) * static_cast<double>(p) * 6.0 * seconds;
    return static_cast<float>(std::remainder(turned, 360.0)) + animation.offset;
}

glm::mat4 rotation_about_center(const ModelAnimation& animation, float degrees) {
    const glm::mat4 identity(1.0f);
    // Read from right to left: move the centre to the origin, turn, move back. Half a turn about y
    // with the centre at (1, 0, 0) takes (2, 0, 0) to the origin. The axis needs a length above
    // zero, as normalize divides by it.
    return glm::translate(identity, animation.center) *
           glm::rotate(identity, glm::radians(degrees), glm::normalize(animation.axis)) *
           glm::translate(identity, -animation.center);
}

glm::mat4 animation_matrix(const ModelAnimation& animation, float p, double seconds) {
    if (animation.type == model_animation_translate)
        return glm::translate(glm::mat4(1.0f), animation.axis * animation_value(animation, p));
    if (animation.type == model_animation_spin)
        return rotation_about_center(animation, spin_degrees(animation, p, seconds));
    // Rotate ends here, and so does any type not handled above. Blend animations do not arrive,
    // because model_animation_transform skips them.
    return rotation_about_center(animation, animation_value(animation, p));
}

bool mentions(const ModelCondition& condition, const std::string& name) {
    // The node's own property counts whatever its type, even for and, or and not, whose result
    // does not depend on it.
    if (condition.property == name) return true;
    return std::any_of(condition.children.begin(), condition.children.end(),
                       [&](const ModelCondition& child) { return mentions(child, name); });
}

bool uses_property(const Model& model, const std::string& name) {
    for (const ModelAnimation& animation : model.animations)
        if (animation.property == name) return true;
    for (const ModelVisibility& rule : model.visibility)
        if (mentions(rule.condition, name)) return true;
    return false;
}

} // namespace

float animation_value(const ModelAnimation& animation, float input) {
    const std::vector<glm::vec2>& table = animation.interpolation;
    // Without a table the output is linear: offset 10 and factor 2 turn an input of 5 into 20.
    if (table.empty()) return animation.offset + input * animation.factor;
    // Written so that a NaN input, which no comparison passes, reads the first entry.
    if (!(input > table.front().x)) return table.front().y;
    if (input >= table.back().x) return table.back().y;
    // The two tests above leave an input strictly between the first and last x, so upper is
    // neither begin nor end and the entry before it exists. The search relies on ascending x.
    const auto upper =
        std::lower_bound(table.begin(), table.end(), input, [](const glm::vec2& pair, float x) { return pair.x < x; });
    const glm::vec2 hi = *upper;
    const glm::vec2 lo = *(upper - 1);
    // For (10, 1) and (20, 5) an input of 15 gives 1 + 0.5 * 4 = 3. The divisor is above zero
    // because lo.x < input <= hi.x.
    return lo.y + (input - lo.x) / (hi.x - lo.x) * (hi.y - lo.y);
}

bool evaluate_condition(const ModelCondition& condition, const Model& model) {
    // An absent property compares as 0, so "less than 5" holds before the property has ever been
    // set.
    const float p = property_value(model, condition.property);
    const float v = condition.value;
    const auto& children = condition.children;
    const auto holds = [&](const ModelCondition& child) { return evaluate_condition(child, model); };
    switch (condition.type) {
    case model_condition_property:
        return p != 0.0f;
    case model_condition_less:
        return p < v;
    case model_condition_greater:
        return p > v;
    case model_condition_equal:
        return p == v;
    case model_condition_not_equal:
        return p != v;
    case model_condition_less_equal:
        return p <= v;
    case model_condition_greater_equal:
        return p >= v;
    case model_condition_and:
        return std::all_of(children.begin(), children.end(), holds);
    case model_condition_or:
        return std::any_of(children.begin(), children.end(), holds);
    case model_condition_not:
        // A not without children is false, and children after the first are ignored.
        return !children.empty() && !holds(children.front());
    default:
        return false;
    }
}

bool set_model_property(Model* model, const std::string& name, float value) {
    if (!model || name.empty() || !std::isfinite(value))
        return detail::fail("set_model_property requires a model, property name and finite value");
    // Refusing a name that nothing uses makes a misspelt property show up as a message instead of
    // having no effect.
    if (!uses_property(*model, name)) return detail::fail("Model has no animation using property: " + name);
    model->properties[name] = value;
    return true;
}

namespace detail {

glm::mat4 model_animation_transform(const Model& model, const ModelPart& part) {
    glm::mat4 transform(1.0f);
    const double seconds = steady_seconds();
    // Each new matrix goes on the left. A translate by (1, 0, 0) followed by a rotate of 90
    // degrees about z takes the origin to (1, 0, 0) and then to (0, 1, 0); the other order would
    // leave it at (1, 0, 0).
    for (const ModelAnimation& animation : model.animations)
        if (animation.type != model_animation_blend && lists(animation.objects, part.name))
            transform = animation_matrix(animation, property_value(model, animation.property), seconds) * transform;
    return transform;
}

float model_animation_alpha(const Model& model, const ModelPart& part) {
    // This stands when no blend lists the part: a stored alpha of 127 gives about 0.498, just
    // under the 0.5 that draw_model asks for.
    float alpha = static_cast<float>(part.material.colour.a) / 255.0f;
    // Each match overwrites alpha rather than multiplying it. With a range of 0.2 to 0.9 a value
    // of 1.5 becomes 0.9; a NaN passes through both calls unchanged and draw_model then hides the
    // part.
    for (const ModelAnimation& animation : model.animations)
        if (animation.type == model_animation_blend && lists(animation.objects, part.name))
            alpha = std::min(
                std::max(animation_value(animation, property_value(model, animation.property)), animation.minimum),
                animation.maximum);
    return alpha;
}

bool model_part_visible(const Model& model, const ModelPart& part) {
    if (!part.visible) return false;
    // All rules listing the part must hold, so one false rule hides it; a part that no rule lists
    // stays visible.
    for (const ModelVisibility& rule : model.visibility)
        if (lists(rule.objects, part.name) && !evaluate_condition(rule.condition, model)) return false;
    return true;
}

} // namespace detail
} // namespace ov
