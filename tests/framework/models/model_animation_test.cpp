// Property animations, conditions and set_model_property on hand-built models.

#include "models/model.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace ov_test {
namespace {

// Builds small ov::Model values by hand and checks what the animation, condition and visibility
// functions compute from them. The helpers fit together through their defaults: an animation lists
// the object "part" and reads property "p", a part is named "part", and a condition reads "p".
// Many tests write model.properties directly, so a value such as NaN reaches the code under test
// without passing through set_model_property, which the last test checks on its own. Tests share
// no model, and only the spin test depends on the clock.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

ov::ModelAnimation animation(int type, std::vector<std::string> objects = {"part"}, std::string property = "p") {
    ov::ModelAnimation a;
    a.type = type;
    a.objects = std::move(objects);
    a.property = std::move(property);
    return a;
}

ov::ModelPart part(const std::string& name = "part") {
    ov::ModelPart p;
    p.name = name;
    return p;
}

// The part is built afresh from its name, so that name alone links it to the animations. The w of
// 1 makes translations count as well as rotations.
glm::vec3 moved(const ov::Model& model, glm::vec3 point, const std::string& name = "part") {
    return glm::vec3(ov::detail::model_animation_transform(model, part(name)) * glm::vec4(point, 1.0f));
}

TEST(ModelAnimationValue, TablesClampAndReplaceFactorAndOffset) {
    ov::ModelAnimation a = animation(ov::model_animation_rotate);
    a.factor = 2.0f;
    a.offset = 10.0f;
    // Without a table the value is input times factor plus offset: 3 * 2 + 10 = 16.
    EXPECT_EQ(ov::animation_value(a, 3.0f), 16.0f);
    // Factor 2 and offset 10 stay set, so the results below also show that a table ignores both.
    a.interpolation = {{0, 0}, {10, 90}};
    struct Case {
        float input, output;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Input 5 lies halfway between the rows and gives 45. Inputs -5 and 20 take the nearest end
    // row, and NaN gives the first output.
    for (const Case& c : {Case{-5, 0}, Case{5, 45}, Case{10, 90}, Case{20, 90}, Case{0, 0}, Case{nan, 0}})
        EXPECT_EQ(ov::animation_value(a, c.input), c.output) << c.input;
    // With a single row there is no span to interpolate over, so inputs on both sides of 3 give 7.
    a.interpolation = {{3, 7}};
    EXPECT_EQ(ov::animation_value(a, -100.0f), 7.0f);
    EXPECT_EQ(ov::animation_value(a, 100.0f), 7.0f);
}

TEST(ModelAnimationTransform, RotateTranslateAndTheirOrder) {
    ov::Model model;
    ov::ModelAnimation rotate = animation(ov::model_animation_rotate);
    // The axis has length 2 but the turn is still 90 degrees. Relative to the centre the point is
    // (1,0,0), which turns to (0,1,0); adding the centre back gives (1,1,0).
    rotate.axis = {0, 0, 2};
    rotate.center = {1, 0, 0};
    model.animations.push_back(rotate);
    model.properties["p"] = 90.0f;
    EXPECT_NEAR(glm::distance(moved(model, {2, 0, 0}), glm::vec3(1, 1, 0)), 0.0f, 1e-5f);
    EXPECT_EQ(moved(model, {2, 0, 0}, "other"), glm::vec3(2, 0, 0));

    ov::Model sliding;
    ov::ModelAnimation translate = animation(ov::model_animation_translate);
    // Unlike a rotation axis, this one scales the result: 3 * (0,2,0) = (0,6,0).
    translate.axis = {0, 2, 0};
    sliding.animations.push_back(translate);
    sliding.properties["p"] = 3.0f;
    EXPECT_EQ(moved(sliding, {0, 0, 0}), glm::vec3(0, 6, 0));

    // A translate, then a rotate about the origin: the translation turns too.
    ov::ModelAnimation turn = animation(ov::model_animation_rotate, {"part"}, "q");
    turn.axis = {0, 0, 1};
    sliding.animations.push_back(turn);
    sliding.properties["q"] = 90.0f;
    // The origin first slides to (0,6,0), and the quarter turn about z takes that to (-6,0,0). In
    // the opposite order the origin would not turn and would end at (0,6,0).
    EXPECT_NEAR(glm::distance(moved(sliding, {0, 0, 0}), glm::vec3(-6, 0, 0)), 0.0f, 1e-5f);

    // Unknown types rotate; blends do not move anything.
    ov::Model other;
    ov::ModelAnimation odd = animation(9);
    odd.axis = {0, 0, 1};
    other.animations.push_back(odd);
    other.animations.push_back(animation(ov::model_animation_blend));
    // Both animations read "p", so a blend that moved the part would disturb the half turn
    // expected here.
    other.properties["p"] = 180.0f;
    EXPECT_NEAR(glm::distance(moved(other, {1, 0, 0}), glm::vec3(-1, 0, 0)), 0.0f, 1e-5f);
}

// Reads the turn back from where (1,0,0) lands, which works only for turns about z. The result
// lies between -180 and 180, so callers must allow for the wrap when subtracting two angles.
float spin_angle(const ov::Model& model) {
    const glm::vec3 p = moved(model, {1, 0, 0});
    return glm::degrees(std::atan2(p.y, p.x));
}

TEST(ModelAnimationTransform, SpinTurnsWithTheClockAtRevolutionsPerMinute) {
    ov::Model model;
    ov::ModelAnimation spin = animation(ov::model_animation_spin);
    spin.axis = {0, 0, 1};
    spin.offset = 30.0f;
    spin.interpolation = {{0, 0}, {1, 1000}}; // not used by spins
    model.animations.push_back(spin);
    EXPECT_NEAR(spin_angle(model), 30.0f, 1e-3f); // property 0: stays at its offset

    model.properties["p"] = 10.0f; // 60 degrees a second
    // Taken before the first angle, with the second reading after the last one, so the measured
    // span encloses both samples. The upper bound below therefore holds even when the sleep runs
    // long.
    const auto before = std::chrono::steady_clock::now();
    const float a0 = spin_angle(model);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const float a1 = spin_angle(model);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // Undoes a wrap between the samples: from 178 to -176 the difference is -354, which becomes 6.
    // This is unambiguous while less than half a turn, or 3 seconds, passes.
    const float turned = std::remainder(a1 - a0, 360.0f);
    EXPECT_GT(turned, 5.9f);                                      // at least 0.1 s passed
    EXPECT_LT(turned, static_cast<float>(60.0 * seconds) + 0.1f); // at most the time measured
}

TEST(ModelAnimationAlpha, BlendsClampAndTheLastOneDecides) {
    ov::Model model;
    ov::ModelPart plain = part();
    // 51 / 255 = 0.2, the alpha expected while no blend applies.
    plain.material.colour.a = 51;
    EXPECT_FLOAT_EQ(ov::detail::model_animation_alpha(model, plain), 0.2f);
    ov::ModelAnimation blend = animation(ov::model_animation_blend);
    blend.minimum = 0.2f;
    blend.maximum = 0.8f;
    model.animations.push_back(blend);
    // Both values lie outside 0.2 to 0.8, so each comes out as the nearer limit.
    for (const float p : {0.0f, 1.0f}) {
        model.properties["p"] = p;
        EXPECT_FLOAT_EQ(ov::detail::model_animation_alpha(model, plain), p == 0.0f ? 0.2f : 0.8f);
    }
    // The loop leaves "p" at 1, so the first blend alone would give 0.8. A result of 0.6 shows
    // that the later blend replaces it; multiplying the two would give 0.48.
    model.animations.push_back(animation(ov::model_animation_blend, {"part"}, "q"));
    model.properties["q"] = 0.6f;
    EXPECT_FLOAT_EQ(ov::detail::model_animation_alpha(model, plain), 0.6f);
}

ov::ModelCondition condition(int type, float value = 0.0f, std::vector<ov::ModelCondition> children = {}) {
    ov::ModelCondition c;
    c.type = type;
    c.property = "p";
    c.value = value;
    c.children = std::move(children);
    return c;
}

TEST(ModelConditions, EveryTypeIncludingNaNAndEmptyLogic) {
    struct Case {
        ov::ModelCondition condition;
        float p;
        bool expected;
    };
    // These have fixed results at p = 0: 0 > -1 holds and 0 < -1 does not. The rows that use them
    // as children therefore keep p at 0.
    const ov::ModelCondition yes = condition(ov::model_condition_greater, -1.0f);
    const ov::ModelCondition no = condition(ov::model_condition_less, -1.0f);
    // NaN differs from every number, so the property and not-equal types accept it while less and
    // equal reject it. An empty "and" is true and an empty "or" is false. In the rows with two
    // children the second one decides, so looking at the first alone would fail.
    const Case cases[] = {
        {condition(ov::model_condition_property), 0.0f, false},
        {condition(ov::model_condition_property), 2.0f, true},
        {condition(ov::model_condition_property), nan, true},
        {condition(ov::model_condition_less, 1.0f), 0.5f, true},
        {condition(ov::model_condition_less, 1.0f), nan, false},
        {condition(ov::model_condition_greater, 1.0f), 1.0f, false},
        {condition(ov::model_condition_equal, 1.0f), 1.0f, true},
        {condition(ov::model_condition_equal, 1.0f), nan, false},
        {condition(ov::model_condition_not_equal, 1.0f), nan, true},
        {condition(ov::model_condition_not_equal, 1.0f), 1.0f, false},
        {condition(ov::model_condition_less_equal, 1.0f), 1.0f, true},
        {condition(ov::model_condition_greater_equal, 1.0f), 0.0f, false},
        {condition(ov::model_condition_and), 0.0f, true},
        {condition(ov::model_condition_or), 0.0f, false},
        {condition(ov::model_condition_and, 0, {yes, no}), 0.0f, false},
        {condition(ov::model_condition_or, 0, {no, yes}), 0.0f, true},
        {condition(ov::model_condition_not, 0, {no}), 0.0f, true},
        {condition(42), 0.0f, false},
    };
    for (const Case& c : cases) {
        ov::Model model;
        model.properties["p"] = c.p;
        EXPECT_EQ(ov::evaluate_condition(c.condition, model), c.expected)
            << "type " << c.condition.type << " p " << c.p;
    }
}

TEST(ModelVisibilityRules, HideListedPartsWhileAConditionIsFalse) {
    ov::Model model;
    ov::ModelVisibility rule;
    rule.objects = {"gear"};
    rule.condition = condition(ov::model_condition_greater, 0.5f);
    // Replaces the "p" that the helper fills in.
    rule.condition.property = "gear";
    model.visibility.push_back(rule);
    // The property has no entry yet and counts as 0, which is not above 0.5.
    EXPECT_FALSE(ov::detail::model_part_visible(model, part("gear")));
    // The model has no animations; being read by a visibility condition is enough for the property
    // to be accepted.
    ASSERT_TRUE(ov::set_model_property(&model, "gear", 1.0f)) << ov::last_error();
    EXPECT_TRUE(ov::detail::model_part_visible(model, part("gear")));
    EXPECT_TRUE(ov::detail::model_part_visible(model, part("wing")));
    // No rule lists "wing", so the part's own flag is what hides it.
    ov::ModelPart hidden = part("wing");
    hidden.visible = false;
    EXPECT_FALSE(ov::detail::model_part_visible(model, hidden));
}

TEST(ModelProperties, SetOnlyWhatTheModelUses) {
    ov::Model model;
    model.animations.push_back(animation(ov::model_animation_rotate, {"part"}, "flaps"));
    ov::ModelVisibility rule;
    rule.objects = {"part"};
    // This condition sits two levels down, inside a "not" inside an "and", so "lights" is found
    // only if the search descends through the children.
    ov::ModelCondition deep = condition(ov::model_condition_property);
    deep.property = "lights";
    rule.condition = condition(ov::model_condition_and, 0, {condition(ov::model_condition_not, 0, {deep})});
    // The empty name now occurs in the model, yet setting "" must still fail with the message
    // about requirements.
    rule.condition.property = "";
    model.visibility.push_back(rule);

    struct Case {
        ov::Model* model;
        std::string name;
        float value;
        const char* message; // null: succeeds
    };
    // The rows keep pointers into this string, so it must outlive them.
    const std::string need = "set_model_property requires a model, property name and finite value";
    const Case cases[] = {
        {&model, "flaps", 0.5f, nullptr},
        {&model, "lights", 1.0f, nullptr},
        {&model, "flaps", nan, need.c_str()},
        {&model, "flaps", std::numeric_limits<float>::infinity(), need.c_str()},
        {&model, "", 1.0f, need.c_str()},
        {nullptr, "flaps", 1.0f, need.c_str()},
        {&model, "gear", 1.0f, "Model has no animation using property: gear"},
    };
    for (const Case& c : cases) {
        // Without this, a message left by an earlier row would show up in a row that succeeds.
        ov::clear_error();
        EXPECT_EQ(ov::set_model_property(c.model, c.name, c.value), c.message == nullptr) << c.name;
        EXPECT_EQ(ov::last_error(), c.message ? c.message : "") << c.name;
    }
    // The failing rows come after the two that succeed, so this also shows that they added no
    // entry and left "flaps" at 0.5.
    EXPECT_EQ(model.properties.size(), 2u);
    EXPECT_EQ(model.properties.at("flaps"), 0.5f);
    EXPECT_EQ(model.properties.count("gear"), 0u);
}

} // namespace
} // namespace ov_test
