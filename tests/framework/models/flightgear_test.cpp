// The FlightGear model XML reader on fixtures written by the tests: the model
// path, parse errors, animation kinds, notes for unusable elements, axes,
// centres, ranges, interpolation tables, conditions and nesting.

#include "models/flightgear.h"
#include "models/flightgear_xml.h"
#include "models/load_model.h"

#include "model_test_support.h"

namespace ov_test {
namespace {

// An AC3D scene whose only geometry is one triangle, an object named Light. The tests rely on
// that: the loaded model has exactly one part, and animations name Light when they need an object
// that exists.
const std::string body_ac = "AC3Db\nOBJECT world\nkids 1\nOBJECT poly\nname \"Light\"\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\n"
                            "numsurf 1\nSURF 0\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0\nkids 0\n";

// Holds the setup shared by the loading tests. Each test writes an XML string to a temporary
// directory and loads it from there. googletest builds a new fixture object per test, so no files
// or paths carry over from one test to the next.
class FlightGearTest : public ::testing::Test {
protected:
    // The geometry file has to be in place before the first load, because the fixture XML names
    // body.ac relative to the models folder. A test that loads from another folder creates that
    // folder itself.
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "models");
        write_text(dir.path() / "models", "body.ac", body_ac);
    }

    // Makes no check of its own, so tests of failing input can use it and then read
    // ov::last_error. Every call with the same folder overwrites the same m.xml, so only the
    // latest XML exists on disk.
    ModelPtr load(const std::string& xml, const std::string& folder = "models") {
        // The path is kept in a member because the lambda below reads it when it runs, not when it
        // is created.
        path = write_text(dir.path() / folder, "m.xml", xml);
        return loader([&] { return ov::load_flightgear_model(path); });
    }

    // A model whose PropertyList holds `inner` after its path.
    ModelPtr with_animations(const std::string& inner) {
        ModelPtr model =
            load("<?xml version=\"1.0\"?>\n<PropertyList>\n<path>body.ac</path>\n" + inner + "</PropertyList>\n");
        // This has to be an EXPECT: a googletest ASSERT returns without a value and can't be used
        // in a function that returns one. Callers may therefore still receive a null model and
        // must test for it.
        EXPECT_TRUE(model) << ov::last_error();
        return model;
    }

    // Loads a model with a single animation element, so a correct result has one note. A failed
    // load yields a placeholder text, which makes the caller's comparison fail readably instead of
    // dereferencing null.
    std::vector<std::string> notes_of(const std::string& animation) {
        const ModelPtr model = with_animations("<animation>" + animation + "</animation>");
        return model ? model->unsupported_animations : std::vector<std::string>{"(load failed)"};
    }

    // The counterpart of notes_of for elements that should be accepted. If the element was
    // refused, the failure prints the first note, which gives the reader's reason.
    ov::ModelAnimation animation_of(const std::string& animation) {
        const ModelPtr model = with_animations("<animation>" + animation + "</animation>");
        EXPECT_TRUE(model && model->animations.size() == 1)
            << (model && !model->unsupported_animations.empty() ? model->unsupported_animations[0] : "");
        // The default value lets the calling test run on after the failed expectation without
        // indexing an empty list.
        return model && model->animations.size() == 1 ? model->animations[0] : ov::ModelAnimation{};
    }

    TempDir dir;
    // Declared after dir, so it is destroyed before it, since members are destroyed in reverse
    // order.
    DeferredLoad loader;
    std::string path;
};

TEST_F(FlightGearTest, LoadsTheNamedModelWithItsAnimations) {
    // The commented-out rotate has neither property nor object-name. If the reader took it for an
    // element, it would add a note and the last expectation would fail.
    const ModelPtr model = with_animations(
        "<!-- <animation><type>rotate</type></animation> -->\n"
        "<animation>\n <type>rotate</type>\n <object-name>Light</object-name>\n <property>/sim/time</property>\n"
        " <factor>-270</factor>\n <center><x-m>0</x-m><y-m>0</y-m><z-m>0</z-m></center>\n"
        " <axis><x>0</x><y>0</y><z>1</z></axis>\n</animation>\n"
        "<animation><type>noshadow</type><object-name>Light</object-name></animation>\n"
        "<animation><type>alpha-test</type></animation>\n");
    ASSERT_TRUE(model);
    ASSERT_EQ(model->parts.size(), 1u);
    ASSERT_EQ(model->animations.size(), 1u);
    const ov::ModelAnimation& a = model->animations[0];
    EXPECT_EQ(a.type, ov::model_animation_rotate);
    EXPECT_EQ(a.objects, std::vector<std::string>{"Light"});
    EXPECT_EQ(a.property, "/sim/time");
    EXPECT_EQ(a.factor, -270.0f);
    EXPECT_EQ(a.axis, glm::vec3(0, 0, 1));
    // Kinds the reader doesn't support leave just their type name, in document order. The
    // alpha-test element has no object-name, yet its note doesn't mention that: the kind is judged
    // first.
    EXPECT_EQ(model->unsupported_animations, (std::vector<std::string>{"noshadow", "alpha-test"}));
}

TEST_F(FlightGearTest, ModelPathsResolveAgainstTheFile) {
    std::filesystem::create_directories(dir.path() / "xml");
    // The XML sits in xml, a sibling of models, so both spellings must climb one level from the
    // file's own folder. The first also needs backslashes treated as separators, the second a dot
    // segment skipped.
    for (const std::string& p : {std::string("..\\models\\body.ac"), std::string("../models/./body.ac")}) {
        EXPECT_TRUE(load("<PropertyList><path>" + p + "</path></PropertyList>", "xml")) << p << ov::last_error();
    }
    struct Case {
        std::string xml;
        std::string message;
    };
    // Only a path directly below a PropertyList root counts. One nested in model, a blank one and
    // one under another root all give the same message. The last two rows find a path and fail
    // later, on the format and on opening the file.
    const Case cases[] = {
        {"<PropertyList><model><path>body.ac</path></model></PropertyList>",
         "FlightGear model XML has no direct <path> entry"},
        {"<PropertyList><path>  </path></PropertyList>", "FlightGear model XML has no direct <path> entry"},
        {"<Other><path>body.ac</path></Other>", "FlightGear model XML has no direct <path> entry"},
        {"<PropertyList><path>other.xml</path></PropertyList>", "Unsupported model format: "},
        {"<PropertyList><path>missing.ac</path></PropertyList>", "Unable to open AC3D model: "},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load(c.xml)) << c.xml;
        // Only the start is compared, since the last two messages go on after the text given in
        // the table.
        EXPECT_EQ(ov::last_error().substr(0, c.message.size()), c.message) << c.xml;
    }
    // The loader is called directly here because the load helper would first write the file that
    // has to be absent. Clearing the error ensures that the message checked next comes from this
    // call.
    ov::clear_error();
    EXPECT_EQ(ov::load_flightgear_model((dir.path() / "none.xml").string()), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to open FlightGear model XML: " + (dir.path() / "none.xml").string());
}

TEST_F(FlightGearTest, ParseErrorsNameTheirLine) {
    EXPECT_FALSE(load("<PropertyList>\n<path>body.ac</path>\n<oops></PropertyList>\n"));
    const std::string& error = ov::last_error();
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(error.rfind("Invalid FlightGear model XML: ", 0), 0u) << error;
    // The expected suffix is 9 characters long. The unclosed element and the closing tag that
    // doesn't match it are both on the third line of the XML.
    EXPECT_EQ(error.substr(error.size() - 9), " (line 3)") << error;
}

// A refused animation doesn't fail the load. It leaves a note made of its type and, for a
// supported kind, the reason in brackets.
TEST_F(FlightGearTest, NotesForUnusableAnimations) {
    struct Case {
        std::string animation;
        std::string note;
    };
    // Supplies both the object and the property, so rows built on it get past the missing-name
    // check and reach the check they are meant for.
    const std::string named = "<object-name>Light</object-name><property>p</property>";
    // Some rows pin down choices that are easy to break. An unreadable offset-deg is an error even
    // beside a valid offset-m. Two entries with input 5 are refused although their outputs, 1 and
    // 2, differ. An axis with only x and y is unsupported, not completed with zero. In conditions,
    // not takes exactly one child and an empty and is refused, while a comparison value of inf is
    // invalid.
    const Case cases[] = {
        {"<type>scale</type>", "scale"},
        {"<object-name>Light</object-name>", "unknown"},
        {"<type> </type>", "unknown"},
        {"<type>rotate</type><object-name>Light</object-name>", "rotate (missing property or object-name)"},
        {"<type>rotate</type><property>p</property><object-name> </object-name>",
         "rotate (missing property or object-name)"},
        {"<type>translate</type><object-name>Light</object-name>", "translate (missing property or object-name)"},
        {"<type>rotate</type>" + named + "<factor>abc</factor>", "rotate (invalid factor)"},
        {"<type>rotate</type>" + named + "<offset-deg>x</offset-deg><offset-m>1</offset-m>", "rotate (invalid offset)"},
        {"<type>rotate</type>" + named + "<axis><x>0</x><y>0</y><z>0</z></axis>", "rotate (zero axis)"},
        {"<type>rotate</type>" + named + "<axis><x>1</x><y>0</y></axis>", "rotate (unsupported axis)"},
        {"<type>spin</type>" + named + "<center><x-m>1</x-m><y>2</y></center>", "spin (unsupported center)"},
        {"<type>blend</type>" + named + "<min>1</min><max>0</max>", "blend (invalid range)"},
        {"<type>blend</type>" + named + "<min>x</min>", "blend (invalid range)"},
        {"<type>rotate</type>" + named +
             "<interpolation><entry><ind>5</ind><dep>1</dep></entry><entry><ind>5</ind><dep>2</dep></entry>"
             "</interpolation>",
         "rotate (duplicate interpolation input)"},
        {"<type>rotate</type>" + named + "<interpolation><entry><ind>5</ind></entry></interpolation>",
         "rotate (invalid interpolation)"},
        {"<type>select</type><object-name>Light</object-name>", "select (missing condition)"},
        {"<type>select</type><condition><property>a</property></condition>", "select (invalid condition)"},
        {"<type>select</type><object-name>Light</object-name><condition><property>a</property><property>b</property>"
         "</condition>",
         "select (invalid condition)"},
        {"<type>select</type><object-name>Light</object-name><condition><foo/></condition>",
         "select (unsupported condition <foo>)"},
        {"<type>select</type><object-name>Light</object-name><condition><not><property>a</property>"
         "<property>b</property></not></condition>",
         "select (logical condition has invalid child count)"},
        {"<type>select</type><object-name>Light</object-name><condition><and/></condition>",
         "select (logical condition has invalid child count)"},
        {"<type>select</type><object-name>Light</object-name><condition><equals><value>1</value></equals></condition>",
         "select (condition has no property)"},
        {"<type>select</type><object-name>Light</object-name><condition><equals><property/><value>1</value>"
         "</equals></condition>",
         "select (condition property is empty)"},
        {"<type>select</type><object-name>Light</object-name><condition><equals><property>a</property>"
         "<value>inf</value></equals></condition>",
         "select (comparison condition has an invalid value)"},
    };
    // Comparing with a one-element list also proves that no second note is added for the same
    // element.
    for (const Case& c : cases) EXPECT_EQ(notes_of(c.animation), std::vector<std::string>{c.note}) << c.animation;
}

TEST_F(FlightGearTest, AxesCentresOffsetsAndRanges) {
    // The axis is given by two points, (1, 2, 3) and (1, 2, 5), so their difference is (0, 0, 2).
    const std::string two_points = "<object-name>Light</object-name><property>p</property><axis><x1-m>1</x1-m>"
                                   "<y1-m>2</y1-m><z1-m>3</z1-m><x2-m>1</x2-m><y2-m>2</y2-m><z2-m>5</z2-m></axis>";
    const ov::ModelAnimation rotate = animation_of("<type>rotate</type>" + two_points);
    EXPECT_EQ(rotate.center, glm::vec3(1, 2, 3));
    // Rotation keeps the raw difference of the points and takes the first point as its centre.
    // Translation, checked next, scales the axis to unit length, giving (0, 0, 1).
    EXPECT_EQ(rotate.axis, glm::vec3(0, 0, 2));
    EXPECT_EQ(animation_of("<type>translate</type>" + two_points).axis, glm::vec3(0, 0, 1));
    // An explicit centre overrides the first axis point. Each coordinate may be written with or
    // without the -m suffix, and the suffixed form wins: y is 5, not 9. The type comes after the
    // centre here, so element order must not matter.
    EXPECT_EQ(
        animation_of("<center><x>4</x><y-m>5</y-m><y>9</y><z>6</z></center><type>rotate</type>" + two_points).center,
        glm::vec3(4, 5, 6));

    // With both offsets present a rotation takes the degrees, 10, and not the metres. Without an
    // axis element it falls back to the y axis.
    const ov::ModelAnimation offset =
        animation_of("<type>rotate</type><object-name>Light</object-name>"
                     "<property>p</property><offset-deg>10</offset-deg><offset-m>2</offset-m>");
    EXPECT_EQ(offset.offset, 10.0f);
    EXPECT_EQ(offset.axis, glm::vec3(0, 1, 0));
    // An offset can stand in for the property in a translation. The notes table covers the case
    // with neither, which is refused.
    const ov::ModelAnimation by_offset =
        animation_of("<type>translate</type><object-name>Light</object-name><offset-m>2.5</offset-m>");
    EXPECT_EQ(by_offset.property, "");
    EXPECT_EQ(by_offset.offset, 2.5f);
    // A blend accepts the zero axis that makes a rotation unusable, and a missing max becomes 1.
    const ov::ModelAnimation blend =
        animation_of("<type>blend</type><object-name>Light</object-name><property>p</property><min>0.2</min>"
                     "<axis><x>0</x><y>0</y><z>0</z></axis>");
    EXPECT_EQ(blend.minimum, 0.2f);
    EXPECT_EQ(blend.maximum, 1.0f);
    // The alias attribute wins over the element's text and keeps its spaces. The factor is read as
    // far as it is a number, so the trailing letters are dropped.
    const ov::ModelAnimation alias = animation_of("<type>spin</type><object-name>Light</object-name>"
                                                  "<property alias=\" /a \">/b</property><factor> 3.5xyz</factor>");
    EXPECT_EQ(alias.property, " /a ");
    EXPECT_EQ(alias.factor, 3.5f);
}

TEST_F(FlightGearTest, InterpolationTablesAreSorted) {
    const ov::ModelAnimation a =
        animation_of("<type>rotate</type><object-name>Light</object-name><property>p</property><interpolation>"
                     "<entry><ind>10</ind><dep>1</dep></entry><comment/><entry><ind>0</ind><dep>0</dep></entry>"
                     "<entry><ind>5</ind><dep>7</dep></entry></interpolation>");
    // Each pair is input, then output. Entries written with inputs 10, 0 and 5 come back in
    // ascending input order, each with its own output, and the foreign element between them is
    // skipped.
    EXPECT_EQ(a.interpolation, (std::vector<glm::vec2>{{0, 0}, {5, 7}, {10, 1}}));
}

TEST_F(FlightGearTest, SelectBecomesAVisibilityRule) {
    // The animation is wrapped in a group to show that it is also found below the top level. Its
    // condition is an and with three children: gear above 0.5, not lights, and an or holding x at
    // most 1.
    const ModelPtr model = with_animations(
        "<group><animation><type>select</type><object-name>Light</object-name><object-name>Other</object-name>"
        "<condition><and><greater-than><property alias=\"gear\">ignored</property><value>0.5</value></greater-than>"
        "<not><property> lights </property></not><or><less-than-equals><property>x</property><value>1</value>"
        "</less-than-equals></or></and></condition></animation></group>");
    ASSERT_TRUE(model);
    ASSERT_EQ(model->visibility.size(), 1u);
    const ov::ModelVisibility& rule = model->visibility[0];
    EXPECT_EQ(rule.objects, (std::vector<std::string>{"Light", "Other"}));
    ASSERT_EQ(rule.condition.type, ov::model_condition_and);
    ASSERT_EQ(rule.condition.children.size(), 3u);
    EXPECT_EQ(rule.condition.children[0].type, ov::model_condition_greater);
    EXPECT_EQ(rule.condition.children[0].property, "gear");
    EXPECT_EQ(rule.condition.children[0].value, 0.5f);
    // A not keeps its operand as its only child. Property text is trimmed here, unlike the alias
    // attribute.
    EXPECT_EQ(rule.condition.children[1].children[0].property, "lights");
    EXPECT_EQ(rule.condition.children[2].children[0].type, ov::model_condition_less_equal);
    // An and needs all its children to hold. No property is set beforehand, so if unset ones read
    // as zero, gear above 0.5 is the child that fails and hides the part.
    EXPECT_FALSE(ov::model_part_is_visible(model.get(), model->parts[0]));
}

// Elements `depth` levels deep: PropertyList is level 1, the animation's type the last.
std::string nested_xml(std::size_t depth) {
    std::string open, close;
    // Adds depth minus 3 wrappers, because the root, the animation and its type take the other
    // three levels. For depth 5 it runs for levels 2 and 3, the animation is level 4 and the type
    // level 5. Depths below 3 still give three levels.
    for (std::size_t level = 2; level + 1 < depth; ++level) {
        open += "<g>";
        close = "</g>" + close;
    }
    return "<PropertyList><path>body.ac</path>" + open + "<animation><type>x</type></animation>" + close +
           "</PropertyList>";
}

TEST_F(FlightGearTest, NestingIsBoundedWithOneMessage) {
    ModelPtr model = load(nested_xml(ov::flightgear_max_element_depth));
    ASSERT_TRUE(model) << ov::last_error();
    // The note shows that the type element on the deepest allowed level was really read.
    EXPECT_EQ(model->unsupported_animations, std::vector<std::string>{"x"});
    EXPECT_FALSE(load(nested_xml(ov::flightgear_max_element_depth + 1)));
    // Full equality matters: the message must not gain the prefix and line number that parse
    // errors carry.
    EXPECT_EQ(ov::last_error(), "FlightGear model XML is nested too deeply");
}

TEST(FlightGearHelpers, TrimTextAndFloats) {
    EXPECT_EQ(ov::trim(" \t\r\nab c\n "), "ab c");
    EXPECT_EQ(ov::trim(" \n"), "");
    float value = 7.0f;
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // Leading blanks, a plus sign and a trailing unit are accepted, so "  2.5e1 m" gives 25. Text
    // that doesn't start with a number, nan, and 1e99, which exceeds the float range, are refused.
    // Refused rows expect 7, the value set before the call, because a failed parse must leave its
    // output alone.
    for (const Case& c : {Case{"", false, 7}, Case{"  2.5e1 m", true, 25}, Case{"+3", true, 3}, Case{"x1", false, 7},
                          Case{"nan", false, 7}, Case{"1e99", false, 7}, Case{"-0.5", true, -0.5f}}) {
        // Reset for each row, or the result of an earlier successful parse would hide whether a
        // failing one wrote to it.
        value = 7.0f;
        EXPECT_EQ(ov::parse_float(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    ov::XmlNode node;
    // Two children share a name, so the lookup has to return the first one's text, trimmed. A name
    // with no match gives an empty string.
    node.children.resize(2);
    node.children[0].name = "a";
    node.children[0].text = " one ";
    node.children[1].name = "a";
    node.children[1].text = "two";
    EXPECT_EQ(ov::text(node, "a"), "one");
    EXPECT_EQ(ov::text(node, "b"), "");
}

} // namespace
} // namespace ov_test
