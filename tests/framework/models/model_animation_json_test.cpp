// The model-animation JSON: the written bytes, the round trip, the reader's
// validation with every message, all-or-nothing loading and nesting.

#include "models/model_animation_json.h"
#include "models/model_animation_json_values.h"

#include "model_test_support.h"

#include <cmath>
#include <fstream>
#include <limits>

namespace ov_test {
namespace {

// Tests saving model animations and visibility rules as JSON and loading them back. Save tests
// build a model in memory, write it to the fixture's directory and compare the file's bytes or the
// reloaded fields. Load tests go the other way: they assemble JSON text, load it onto a model and
// check either the result or the exact text of last_error(). Refused input goes through
// expect_refused, which also checks that the model was left as it was. The last test calls the
// vector parser directly, without a file.
std::string read_text(const std::string& path) {
    const Bytes bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The test framework builds a new fixture for each test, so each one has its own directory.
class AnimationJsonTest : public ::testing::Test {
protected:
    // Loads `text` onto `model`, clearing the last error first.
    bool load(const std::string& text, ov::Model& model) {
        // Each load writes the same a.json again, so a test can load many texts in a row without
        // them piling up.
        const std::string path = write_text(dir.path(), "a.json", text);
        ov::clear_error();
        return ov::load_model_animations_json(&model, path);
    }

    // The model starts with one animation and no visibility rules, and both counts must be the
    // same afterwards. A loader that appended entries while still reading would fail here whenever
    // a good entry comes before the bad one.
    void expect_refused(const std::string& text, const std::string& message) {
        ov::Model model;
        model.animations.resize(1);
        EXPECT_FALSE(load(text, model)) << text;
        EXPECT_EQ(ov::last_error(), message) << text;
        EXPECT_EQ(model.animations.size(), 1u) << text;
        EXPECT_TRUE(model.visibility.empty()) << text;
    }

    TempDir dir;
};

TEST_F(AnimationJsonTest, AnEmptyModelWritesTheEmptyDocument) {
    const ov::Model model;
    const std::string path = (dir.path() / "empty.json").string();
    ASSERT_TRUE(ov::save_model_animations_json(&model, path)) << ov::last_error();
    // Keys come out in alphabetical order with an indent of two, empty arrays stay on one line and
    // the file ends with a newline.
    EXPECT_EQ(read_text(path), "{\n  \"animations\": [],\n  \"version\": 1,\n  \"visibility\": []\n}\n");
    ov::Model loaded;
    ASSERT_TRUE(ov::load_model_animations_json(&loaded, path)) << ov::last_error();
    EXPECT_TRUE(loaded.animations.empty());
}

TEST_F(AnimationJsonTest, TheWrittenLayoutByteForByte) {
    ov::Model model;
    ov::ModelAnimation rotate;
    rotate.property = "flaps";
    rotate.objects = {"wing", "Flügel"};
    rotate.axis = {1, 0, 0};
    // 0.1f has no exact binary form. Written as a double it becomes 0.10000000149011612, which
    // reads back as the same float; a plain 0.1 in the expected text would not match.
    rotate.factor = 0.1f;
    rotate.interpolation = {{0, 0}, {1, 2.5f}};
    model.animations.push_back(rotate);
    // A blend is written with minimum and maximum but no axis or center; the rotate entry above
    // has it the other way round.
    ov::ModelAnimation blend;
    blend.type = ov::model_animation_blend;
    blend.property = "fade";
    blend.objects = {"glass"};
    blend.maximum = 0.5f;
    model.animations.push_back(blend);
    ov::ModelVisibility rule;
    rule.objects = {"gear"};
    // The children of a not are written under "conditions" as an array, even though there is just
    // one.
    rule.condition.type = ov::model_condition_not;
    rule.condition.children.resize(1);
    rule.condition.children[0].type = ov::model_condition_greater;
    rule.condition.children[0].property = "gear";
    rule.condition.children[0].value = 0.5f;
    model.visibility.push_back(rule);
    const std::string path = (dir.path() / "a.json").string();
    ASSERT_TRUE(ov::save_model_animations_json(&model, path)) << ov::last_error();
    EXPECT_EQ(read_text(path), R"({
  "animations": [
    {
      "axis": [
        1.0,
        0.0,
        0.0
      ],
      "center": [
        0.0,
        0.0,
        0.0
      ],
      "factor": 0.10000000149011612,
      "interpolation": [
        [
          0.0,
          0.0
        ],
        [
          1.0,
          2.5
        ]
      ],
      "objects": [
        "wing",
        "Flügel"
      ],
      "offset": 0.0,
      "property": "flaps",
      "type": "rotate"
    },
    {
      "factor": 1.0,
      "interpolation": [],
      "maximum": 0.5,
      "minimum": 0.0,
      "objects": [
        "glass"
      ],
      "offset": 0.0,
      "property": "fade",
      "type": "blend"
    }
  ],
  "version": 1,
  "visibility": [
    {
      "condition": {
        "conditions": [
          {
            "op": "greater_than",
            "property": "gear",
            "value": 0.5
          }
        ],
        "op": "not"
      },
      "objects": [
        "gear"
      ]
    }
  ]
}
)");
}

// Also used for the and/or/not kinds, where the caller passes an empty property and adds the
// children afterwards.
ov::ModelCondition leaf(int type, const std::string& property, float value) {
    ov::ModelCondition c;
    c.type = type;
    c.property = property;
    c.value = value;
    return c;
}

// Walks both condition trees in step and compares type, property and children at each node.
void expect_same(const ov::ModelCondition& a, const ov::ModelCondition& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.property, b.property);
    // The value is compared only for types in the range from less to greater_equal. The value of a
    // node outside that range is not checked, so a difference there does not fail the test.
    if (a.type >= ov::model_condition_less && a.type <= ov::model_condition_greater_equal) {
        EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof(float)), 0);
    }
    // Stops this call when the counts differ, as the loop below indexes both lists by the first
    // one's size.
    ASSERT_EQ(a.children.size(), b.children.size());
    for (std::size_t i = 0; i < a.children.size(); ++i) expect_same(a.children[i], b.children[i]);
}

TEST_F(AnimationJsonTest, ARoundTripKeepsEveryBit) {
    ov::Model model;
    for (int type = 0; type < 4; ++type) {
        ov::ModelAnimation a;
        a.type = type;
        // A translation may have an empty property, while a rotation without one is refused on
        // load, so the other types get names such as "p0".
        a.property = type == ov::model_animation_translate ? "" : "p" + std::to_string(type);
        a.objects = {"o" + std::to_string(type)};
        a.axis = {0.1f, -3.3e-7f, 1e30f};
        // Values that careless printing would lose: the smallest denormal, a negative zero and a
        // fraction that never ends in binary.
        a.center = {std::numeric_limits<float>::denorm_min(), -0.0f, 1.0f / 3.0f};
        // The largest finite float and, below, its negative must pass the reader's check that
        // numbers still fit a float.
        a.factor = std::numeric_limits<float>::max();
        a.offset = -std::numeric_limits<float>::max();
        a.minimum = -1.0f / 7.0f;
        a.maximum = 1.0f / 7.0f;
        // The points are already in ascending order of x. The reader sorts them, so a table in
        // another order would come back changed and fail the comparison.
        a.interpolation = {{-1e-3f, 0.7f}, {2.0f / 3.0f, 1e-38f}};
        model.animations.push_back(a);
    }
    ov::ModelVisibility rule;
    rule.objects = {"a", "b"};
    rule.condition.type = ov::model_condition_and;
    // Types 0 to 6 serve as leaves here, each with its own property and a value of 0.1 times its
    // number.
    for (int type = 0; type <= 6; ++type)
        rule.condition.children.push_back(leaf(type, "q" + std::to_string(type), 0.1f * static_cast<float>(type)));
    // Adds depth next to the leaves: the and holds an or, which holds a not, which holds a
    // property test.
    ov::ModelCondition either = leaf(ov::model_condition_or, "", 0);
    ov::ModelCondition negated = leaf(ov::model_condition_not, "", 0);
    negated.children.push_back(leaf(ov::model_condition_property, "r", 0));
    either.children.push_back(negated);
    rule.condition.children.push_back(either);
    model.visibility.push_back(rule);

    const std::string path = (dir.path() / "round.json").string();
    ASSERT_TRUE(ov::save_model_animations_json(&model, path)) << ov::last_error();
    ov::Model loaded;
    ASSERT_TRUE(ov::load_model_animations_json(&loaded, path)) << ov::last_error();
    ASSERT_EQ(loaded.animations.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const ov::ModelAnimation& a = model.animations[i];
        const ov::ModelAnimation& b = loaded.animations[i];
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.property, b.property);
        EXPECT_EQ(a.objects, b.objects);
        // Only what the file holds for a type can be compared: axis and center for all but blend,
        // minimum and maximum for blend alone.
        if (a.type != ov::model_animation_blend) {
            // Compares bits because == treats -0.0 and 0.0 as equal and would miss a lost sign.
            EXPECT_EQ(std::memcmp(&a.axis, &b.axis, sizeof(glm::vec3)), 0);
            EXPECT_EQ(std::memcmp(&a.center, &b.center, sizeof(glm::vec3)), 0);
        } else {
            EXPECT_EQ(a.minimum, b.minimum);
            EXPECT_EQ(a.maximum, b.maximum);
        }
        EXPECT_EQ(a.factor, b.factor);
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.interpolation, b.interpolation);
    }
    ASSERT_EQ(loaded.visibility.size(), 1u);
    EXPECT_EQ(loaded.visibility[0].objects, rule.objects);
    expect_same(loaded.visibility[0].condition, rule.condition);

    // Saving what was loaded gives the same bytes.
    const std::string again = (dir.path() / "again.json").string();
    ASSERT_TRUE(ov::save_model_animations_json(&loaded, again));
    EXPECT_EQ(read_text(again), read_text(path));
}

// A valid entry for tests that need a good animation beside the part they are about.
const std::string rotate_entry = R"({"type": "rotate", "property": "p", "objects": ["a"], "axis": [0, 0, 1]})";

// The second argument goes in as raw text right after the animations array, so it must bring its
// own leading comma. with_animations("5") gives {"version": 1, "animations": [5]}.
std::string with_animations(const std::string& entries, const std::string& rest = "") {
    return R"({"version": 1, "animations": [)" + entries + "]" + rest + "}";
}

// "rotation" and "translation" are read like "rotate" and "translate", and an unknown key such as
// "extra" is ignored.
TEST_F(AnimationJsonTest, AcceptedSpellingsDefaultsAndSortedTables) {
    ov::Model model;
    ASSERT_TRUE(load(with_animations(
                         R"({"type": "rotation", "property": "p", "objects": ["a"], "axis": [0, 0, 1], "extra": 1},
                            {"type": "translation", "property": "", "objects": ["a"], "axis": [0, 2, 0]},
                            {"type": "blend", "property": "b", "objects": ["a"]},
                            {"type": "spin", "property": "s", "objects": ["a"], "axis": [1, 0, 0],
                             "interpolation": [[10, 1], [0, 0]]})"),
                     model))
        << ov::last_error();
    ASSERT_EQ(model.animations.size(), 4u);
    EXPECT_EQ(model.animations[0].type, ov::model_animation_rotate);
    EXPECT_EQ(model.animations[1].type, ov::model_animation_translate);
    // The axis keeps its length of 2; it is not normalised on load.
    EXPECT_EQ(model.animations[1].axis, glm::vec3(0, 2, 0));
    // A blend needs no axis in the file and gets (0, 1, 0), with a maximum of 1.
    EXPECT_EQ(model.animations[2].axis, glm::vec3(0, 1, 0));
    EXPECT_EQ(model.animations[2].maximum, 1.0f);
    // The table was given as [[10, 1], [0, 0]] and comes back sorted by its first number.
    EXPECT_EQ(model.animations[3].interpolation, (std::vector<glm::vec2>{{0, 0}, {10, 1}}));

    // The version is narrowed to an integer before it is compared, so 1.5 is cut to 1 and true
    // counts as 1.
    for (const std::string version : {"1.5", "true", "1"}) {
        ov::Model other;
        EXPECT_TRUE(load(R"({"version": )" + version + R"(, "animations": []})", other)) << version;
    }
    // Loading twice appends twice.
    EXPECT_TRUE(load(with_animations(rotate_entry), model));
    EXPECT_TRUE(load(with_animations(rotate_entry), model));
    // Four animations from the first load plus one from each of the two later loads.
    EXPECT_EQ(model.animations.size(), 6u);
}

TEST_F(AnimationJsonTest, StructureAndEntryMessages) {
    const std::string structure = "Invalid orvane animation JSON structure";
    const std::string entry = "Invalid orvane animation entry";
    struct Case {
        std::string text;
        std::string message;
    };
    // The version 1e30 saturates and so is not 1. An axis of all zeros has no direction, and 1e39
    // is finite as a double but not as a float. Minimum above maximum is refused even on a rotate
    // entry. Two points at 0 would give one input two results. The last case puts two good entries
    // and a good visibility rule around a bad entry, and nothing of it may be kept.
    const Case cases[] = {
        {"[]", structure},
        {R"({"animations": []})", structure},
        {R"({"version": 2, "animations": []})", structure},
        {R"({"version": 1e30, "animations": []})", structure},
        {R"({"version": 1})", structure},
        {R"({"version": 1, "animations": {}})", structure},
        {with_animations("5"), entry},
        {with_animations(R"({"type": "scale", "property": "p", "objects": ["a"]})"), entry},
        {with_animations(R"({"type": "rotate", "property": "", "objects": ["a"], "axis": [0, 0, 1]})"), entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": [], "axis": [0, 0, 1]})"), entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": [""], "axis": [0, 0, 1]})"), entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": [3], "axis": [0, 0, 1]})"), entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": ["a"]})"), entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": ["a"], "axis": [0, 0, 0]})"), entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": ["a"], "axis": [0, 1]})"), entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": ["a"], "axis": [0, 1, 1e39]})"), entry},
        {with_animations(R"({"type": "spin", "property": "p", "objects": ["a"], "axis": [0, 0, 1], "factor": 1e300})"),
         entry},
        {with_animations(R"({"type": "spin", "property": "p", "objects": ["a"], "axis": [0, 0, 1], "factor": true})"),
         entry},
        {with_animations(R"({"type": "spin", "property": "p", "objects": ["a"], "axis": [0, 0, 1], "center": [1]})"),
         entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": ["a"], "axis": [0, 0, 1],
                             "minimum": 0.8, "maximum": 0.2})"),
         entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": ["a"], "axis": [0, 0, 1],
                             "interpolation": [[0, 0], [0, 1]]})"),
         entry},
        {with_animations(R"({"type": "rotate", "property": "p", "objects": ["a"], "axis": [0, 0, 1],
                             "interpolation": [[0, 0, 1]]})"),
         entry},
        {with_animations(rotate_entry + "," + rotate_entry + R"(, {"type": "blend"})",
                         R"(, "visibility": [{"objects": ["a"], "condition": {"op": "property", "property": "p"}}])"),
         entry},
    };
    for (const Case& c : cases) expect_refused(c.text, c.message);
}

TEST_F(AnimationJsonTest, VisibilityMessages) {
    // Valid on its own, so a case that uses it is refused for something else.
    const std::string good_condition = R"({"op": "greater_than", "property": "p", "value": 1})";
    struct Case {
        std::string visibility;
        std::string message;
    };
    // The message tells how far reading got. A wrong shape, such as "objects" given as a string or
    // a missing condition, is an entry error, and an empty name in the list is an object error. An
    // empty list of objects gets the condition message even with a valid condition. A not takes
    // exactly one child, an and needs at least one, and a comparison needs both a property and a
    // value.
    const Case cases[] = {
        {R"({})", "Invalid orvane animation JSON visibility array"},
        {R"([5])", "Invalid orvane animation JSON visibility entry"},
        {R"([{"objects": "a", "condition": )" + good_condition + "}]",
         "Invalid orvane animation JSON visibility entry"},
        {R"([{"objects": ["a"]}])", "Invalid orvane animation JSON visibility entry"},
        {R"([{"objects": ["a", ""], "condition": )" + good_condition + "}]",
         "Invalid orvane animation JSON visibility object"},
        {R"([{"objects": [], "condition": )" + good_condition + "}]",
         "Invalid orvane animation JSON visibility condition"},
        {R"([{"objects": ["a"], "condition": {"op": "not", "conditions": [)" + good_condition + "," + good_condition +
             "]}}]",
         "Invalid orvane animation JSON visibility condition"},
        {R"([{"objects": ["a"], "condition": {"op": "and", "conditions": []}}])",
         "Invalid orvane animation JSON visibility condition"},
        {R"([{"objects": ["a"], "condition": {"op": "less_than", "property": "p"}}])",
         "Invalid orvane animation JSON visibility condition"},
        {R"([{"objects": ["a"], "condition": {"op": "less_than", "property": "", "value": 1}}])",
         "Invalid orvane animation JSON visibility condition"},
        {R"([{"objects": ["a"], "condition": {"op": "xor"}}])", "Invalid orvane animation JSON visibility condition"},
    };
    // A good animation comes first in each document, so these cases also show that a bad
    // visibility rule discards animations already read.
    for (const Case& c : cases)
        expect_refused(with_animations(rotate_entry, R"(, "visibility": )" + c.visibility), c.message);
}

TEST_F(AnimationJsonTest, LibraryErrorsAndFiles) {
    ov::Model model;
    // A version given as a string is not converted. The library's type error is caught and its
    // text follows the reader's own prefix.
    EXPECT_FALSE(load(R"({"version": "1", "animations": []})", model));
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the library's wording open.
    EXPECT_EQ(ov::last_error().rfind("Invalid orvane animation JSON: [json.exception.type_error.302]", 0), 0u)
        << ov::last_error();
    // An unclosed object, text after the end of the document and a comment: the parser refuses all
    // three.
    for (const std::string text : {"{", "{} x", "{/* c */}"}) {
        EXPECT_FALSE(load(text, model)) << text;
        EXPECT_EQ(ov::last_error().rfind("Invalid orvane animation JSON: [json.exception.parse_error", 0), 0u)
            << ov::last_error();
    }
    struct Case {
        // The lambdas hold references to the test's locals, which is fine because they run before
        // the test returns.
        std::function<bool()> call;
        std::string message;
    };
    const std::string missing = (dir.path() / "none.json").string();
    // The directories no/such are not created, so opening the file for writing fails.
    const std::string unwritable = (dir.path() / "no" / "such" / "a.json").string();
    // /dev/full opens normally on Linux but refuses the data with a "no space" error. That reaches
    // the failure after opening, which buffered output may report only when it is flushed.
    const Case cases[] = {
        {[&] { return ov::load_model_animations_json(nullptr, missing); },
         "load_model_animations_json requires a model"},
        {[&] { return ov::load_model_animations_json(&model, missing); },
         "Unable to open model animation JSON: " + missing},
        {[&] { return ov::save_model_animations_json(nullptr, missing); },
         "save_model_animations_json requires a model"},
        {[&] { return ov::save_model_animations_json(&model, unwritable); },
         "Unable to write model animation JSON: " + unwritable},
        {[&] { return ov::save_model_animations_json(&model, "/dev/full"); },
         "Failed while writing model animation JSON: /dev/full"},
    };
    for (const Case& c : cases) {
        // Clears the message of the case before, so each text must come from its own call.
        ov::clear_error();
        EXPECT_FALSE(c.call()) << c.message;
        EXPECT_EQ(ov::last_error(), c.message);
    }
}

TEST_F(AnimationJsonTest, WhatTheFileCannotHoldFailsTheSaveWithoutAFile) {
    struct Case {
        const char* what;
        std::function<void(ov::Model&)> spoil;
    };
    // 0xFF can occur nowhere in valid UTF-8, and 7 and 12 are type numbers that have no name to
    // write in the file.
    const Case cases[] = {
        {"invalid UTF-8", [](ov::Model& m) { m.animations[0].property = "\xFF"; }},
        {"animation type without a name", [](ov::Model& m) { m.animations[0].type = 7; }},
        {"condition type without a name", [](ov::Model& m) { m.visibility[0].condition.type = 12; }},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh model, so one fault cannot hide another.
        ov::Model model;
        model.animations.resize(1);
        model.animations[0].objects = {"a"};
        model.visibility.resize(1);
        c.spoil(model);
        const std::string path = (dir.path() / "bad.json").string();
        ov::clear_error();
        EXPECT_FALSE(ov::save_model_animations_json(&model, path)) << c.what;
        // The message goes on after the path with a detail, which this check leaves open.
        EXPECT_EQ(ov::last_error().rfind("Unable to write model animation JSON: " + path + ": ", 0), 0u)
            << ov::last_error();
        // A save that fails on the model's content must not leave an empty or partial file behind.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
}

// The innermost property test counts as level 1 and each not around it adds one. A depth of 3
// gives two nots around the property.
std::string nested_condition(std::size_t depth) {
    std::string text = R"({"op": "property", "property": "p"})";
    for (std::size_t i = 1; i < depth; ++i) text = R"({"op": "not", "conditions": [)" + text + "]}";
    return text;
}

// The limit itself is still accepted, both on load and on save, and one level more is refused. The
// animations array is empty here, so visibility rules can stand alone in a file.
TEST_F(AnimationJsonTest, ConditionNestingIsBounded) {
    ov::Model model;
    EXPECT_TRUE(load(with_animations("", R"(, "visibility": [{"objects": ["a"], "condition": )" +
                                             nested_condition(ov::model_animation_json_max_condition_depth) + "}]"),
                     model))
        << ov::last_error();
    ASSERT_EQ(model.visibility.size(), 1u);
    const std::string path = (dir.path() / "deep.json").string();
    EXPECT_TRUE(ov::save_model_animations_json(&model, path)) << ov::last_error();
    // One level over the limit gets the same message as any other malformed condition.
    expect_refused(with_animations("", R"(, "visibility": [{"objects": ["a"], "condition": )" +
                                           nested_condition(ov::model_animation_json_max_condition_depth + 1) + "}]"),
                   "Invalid orvane animation JSON visibility condition");
    // Far deeper than any stack could recurse: refused without a crash.
    expect_refused(with_animations("", R"(, "visibility": [{"objects": ["a"], "condition": )" +
                                           std::string(100000, '[') + std::string(100000, ']') + "}]"),
                   "Invalid orvane animation JSON visibility condition");
}

TEST(AnimationJsonValues, Vectors) {
    // The sevens show which components were written, as no input contains a 7.
    glm::vec3 v{7, 7, 7};
    EXPECT_TRUE(ov::parse_vec3_json(ov::detail::Json::parse("[1, 2.5, -3]"), v));
    EXPECT_EQ(v, glm::vec3(1, 2.5f, -3));
    // Starts again from sevens; otherwise the components left by the successful parse would hide
    // what the failing one wrote.
    v = {7, 7, 7};
    EXPECT_FALSE(ov::parse_vec3_json(ov::detail::Json::parse(R"([1, "x", 3])"), v));
    EXPECT_EQ(v, glm::vec3(1, 7, 7)); // filled as far as reading got
    // Exactly three numbers are required: a fourth is an error and is not dropped.
    EXPECT_FALSE(ov::parse_vec3_json(ov::detail::Json::parse("[1, 2, 3, 4]"), v));
    EXPECT_FALSE(ov::parse_vec3_json(ov::detail::Json::parse("{}"), v));
}

} // namespace
} // namespace ov_test
