#pragma once
// Property-driven part animations (rotate, translate, spin, blend) and
// visibility rules with their condition trees. Named numeric properties of a
// model drive them; nothing is cached, so a property change shows at the next
// draw. Filled by the FlightGear XML reader and the animation JSON reader.
//
// Threads: the evaluation functions only read the model; set_model_property
// writes it. One thread at a time per model.

#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace ov {

struct Model;
struct ModelPart;

// ModelAnimation::type values.
inline constexpr int model_animation_rotate = 0;
inline constexpr int model_animation_translate = 1;
inline constexpr int model_animation_spin = 2;
inline constexpr int model_animation_blend = 3;

struct ModelAnimation {
    int type = model_animation_rotate; // any other value than 0..3 rotates
    std::string property;              // driving property; absent properties read as 0
    std::vector<std::string> objects;  // part names it moves, compared exactly
    glm::vec3 axis{0.0f, 1.0f, 0.0f};  // rotate/spin: normalised at use; translate: used as stored
    glm::vec3 center{0.0f};            // point rotate and spin turn about
    float factor = 1.0f;
    float offset = 0.0f;  // degrees for rotate and spin, length units for translate
    float minimum = 0.0f; // blend alpha range
    float maximum = 1.0f;
    // (input, output) pairs by ascending input, no input twice; when not empty
    // it replaces factor and offset.
    std::vector<glm::vec2> interpolation;
};

// ModelCondition::type values; any other type is never true.
inline constexpr int model_condition_property = 0; // p != 0 (NaN counts as true)
inline constexpr int model_condition_less = 1;
inline constexpr int model_condition_greater = 2;
inline constexpr int model_condition_equal = 3;
inline constexpr int model_condition_not_equal = 4; // true also when either side is NaN
inline constexpr int model_condition_less_equal = 5;
inline constexpr int model_condition_greater_equal = 6;
inline constexpr int model_condition_and = 7; // true without children
inline constexpr int model_condition_or = 8;  // false without children
inline constexpr int model_condition_not = 9; // exactly one child

struct ModelCondition {
    int type = model_condition_property;
    std::string property;
    float value = 0.0f;
    std::vector<ModelCondition> children; // operands of and, or and not
};

struct ModelVisibility {
    std::vector<std::string> objects; // the parts it governs
    ModelCondition condition;
};

// The animation's output for a property value: the interpolation table
// clamped at both ends (a NaN input gives its first output), or offset +
// input * factor without one.
float animation_value(const ModelAnimation& animation, float input);

bool evaluate_condition(const ModelCondition& condition, const Model& model);

// Stores the value when an animation or a visibility condition uses the
// property; false with a message otherwise (also for a null model, an empty
// name or a non-finite value), storing nothing.
bool set_model_property(Model* model, const std::string& name, float value);

namespace detail {

// The extra matrix placed between the model matrix and the part's transform:
// every non-blend animation listing the part, later ones applied outside
// earlier ones. Spin animations read the steady clock.
glm::mat4 model_animation_transform(const Model& model, const ModelPart& part);

// The material's alpha, replaced by the last blend animation listing the part.
float model_animation_alpha(const Model& model, const ModelPart& part);

// False when the part's flag hides it or a rule listing it is false.
bool model_part_visible(const Model& model, const ModelPart& part);

} // namespace detail
} // namespace ov
