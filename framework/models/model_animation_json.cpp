/*
 * Saves a model's animations and visibility rules as versioned JSON and reads them back. Saving
 * builds the whole text in memory before it opens the file. Loading parses into local lists
 * through read_document and appends them to the model only when the entire document was accepted,
 * so a refused file changes nothing. The small readers just return false; read_document and
 * read_visibility set the message, and load_model_animations_json turns the JSON library's
 * exceptions into one.
 */
#include "models/model_animation_json.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

#include "core/error.h"
#include "models/json_access.h"
#include "models/model_animation_json_values.h"
#include "models/model_helpers.h"

namespace ov {

namespace {

using detail::Json;

// The only version of the file.
constexpr int animation_json_version = 1;

// The axis of a rotate, translate or spin must be longer than this (squared).
constexpr float min_axis_squared = 1e-20f;

// "type" names as written, by animation type.
constexpr std::array<const char*, 4> animation_type_names = {"rotate", "translate", "spin", "blend"};

// The names the reader takes, the older spellings included.
int animation_type(const std::string& name) {
    // Both spellings map to one type and saving writes the first, so a loaded "rotation" is saved
    // as "rotate".
    if (name == "rotate" || name == "rotation") return model_animation_rotate;
    if (name == "translate" || name == "translation") return model_animation_translate;
    if (name == "spin") return model_animation_spin;
    if (name == "blend") return model_animation_blend;
    return -1;
}

Json vec3_json(glm::vec3 v) {
    // Widening a float to double is exact, so narrowing on reading can give back the same value.
    return Json::array({static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)});
}

Json names_json(const std::vector<std::string>& names) {
    Json list = Json::array();
    for (const std::string& name : names) list.push_back(name);
    return list;
}

Json animation_json(const ModelAnimation& animation) {
    // Drawing treats a type outside 0..3 as a rotate, but there is no name to write for it, so one
    // such animation makes the whole save fail.
    if (animation.type < 0 || static_cast<std::size_t>(animation.type) >= animation_type_names.size())
        throw std::invalid_argument("an animation of type " + std::to_string(animation.type) +
                                    " has no name in the file");
    const bool blend = animation.type == model_animation_blend;
    Json object = Json::object();
    object["type"] = animation_type_names[static_cast<std::size_t>(animation.type)];
    object["property"] = animation.property;
    object["objects"] = names_json(animation.objects);
    // The reader demands an axis of all types but blend, so what is left out here is not missed on
    // loading.
    if (!blend) {
        object["axis"] = vec3_json(animation.axis);
        object["center"] = vec3_json(animation.center);
    }
    object["factor"] = static_cast<double>(animation.factor);
    object["offset"] = static_cast<double>(animation.offset);
    // For the other types the range is left out, and loading gives them the defaults 0 and 1.
    if (blend) {
        object["minimum"] = static_cast<double>(animation.minimum);
        object["maximum"] = static_cast<double>(animation.maximum);
    }
    // An empty table is written as an empty array and reads back as no table, so factor and offset
    // still apply.
    Json table = Json::array();
    for (const glm::vec2& pair : animation.interpolation)
        table.push_back(Json::array({static_cast<double>(pair.x), static_cast<double>(pair.y)}));
    object["interpolation"] = std::move(table);
    return object;
}

// The whole file's text; throws for what the file cannot hold (a type
// without a name, text that is not UTF-8).
std::string animations_text(const Model& model) {
    Json root = Json::object();
    // The library sorts an object's keys by name, so the order of these assignments does not show
    // in the file.
    root["version"] = animation_json_version;
    root["animations"] = Json::array();
    root["visibility"] = Json::array();
    for (const ModelAnimation& animation : model.animations) root["animations"].push_back(animation_json(animation));
    for (const ModelVisibility& rule : model.visibility) {
        Json object = Json::object();
        object["objects"] = names_json(rule.objects);
        object["condition"] = serialize_condition(rule.condition);
        root["visibility"].push_back(std::move(object));
    }
    return root.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
}

// A non-empty list of non-empty strings.
bool read_names(const Json& list, std::vector<std::string>& names) {
    for (const Json& name : list) {
        // The type is tested first because get_ref throws for a value that is not a string. Names
        // read before a bad one stay in the list, so a caller must discard it on false.
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) return false;
        names.push_back(name.get<std::string>());
    }
    return !names.empty();
}

// A finite number when present.
bool read_optional_float(const Json& object, const char* key, float& value) {
    const Json* member = detail::find_member(object, key);
    // An absent member leaves value as it was, so the defaults of ModelAnimation hold, such as a
    // factor of 1.
    return !member || detail::finite_float(*member, value);
}

bool read_interpolation(const Json& object, std::vector<glm::vec2>& pairs) {
    const Json* table = detail::find_member(object, "interpolation");
    if (!table) return true;
    if (!table->is_array()) return false;
    for (const Json& entry : *table) {
        glm::vec2 pair;
        // Indexing a const array past its end is undefined, so type and size are settled before
        // entry[0] and entry[1] are read.
        if (!entry.is_array() || entry.size() != 2 || !detail::finite_float(entry[0], pair.x) ||
            !detail::finite_float(entry[1], pair.y))
            return false;
        pairs.push_back(pair);
    }
    // animation_value searches the table by ascending input, while the file may list the pairs in
    // any order.
    std::sort(pairs.begin(), pairs.end(), [](glm::vec2 a, glm::vec2 b) { return a.x < b.x; });
    // Two outputs for one input would be ambiguous, so (5, 1) with (5, 2) is refused. Sorting has
    // put equal inputs side by side, where adjacent_find sees them.
    return std::adjacent_find(pairs.begin(), pairs.end(), [](glm::vec2 a, glm::vec2 b) { return a.x == b.x; }) ==
           pairs.end();
}

bool read_animation(const Json& object, ModelAnimation& animation) {
    // find_member throws for a non-object; testing here gives the reader's own message for the
    // entry instead.
    if (!object.is_object()) return false;
    const Json* type = detail::find_member(object, "type");
    const Json* property = detail::find_member(object, "property");
    const Json* objects = detail::find_member(object, "objects");
    if (!type || !type->is_string() || !property || !property->is_string() || !objects || !objects->is_array())
        return false;
    animation.type = animation_type(type->get_ref<const std::string&>());
    if (animation.type < 0) return false;
    animation.property = property->get<std::string>();
    // A translate may go without a property: set_model_property refuses an empty name, so the
    // input normally reads as 0 and, without a table, the part is shifted by axis * offset.
    if (animation.property.empty() && animation.type != model_animation_translate) return false;
    if (!read_names(*objects, animation.objects)) return false;
    if (animation.type != model_animation_blend) {
        const Json* axis = detail::find_member(object, "axis");
        // Rotation normalises the axis and would divide by zero without a length. An axis of (0,
        // 0, 1e-11) squares to 1e-22 and is refused; the negated comparison refuses NaN as well.
        if (!axis || !parse_vec3_json(*axis, animation.axis) ||
            !(glm::dot(animation.axis, animation.axis) > min_axis_squared))
            return false;
    }
    if (const Json* center = detail::find_member(object, "center");
        center && !parse_vec3_json(*center, animation.center))
        return false;
    // The range is compared after both ends are read, so a file giving only a minimum of 2 fails
    // against the default maximum of 1.
    return read_optional_float(object, "factor", animation.factor) &&
           read_optional_float(object, "offset", animation.offset) &&
           read_optional_float(object, "minimum", animation.minimum) &&
           read_optional_float(object, "maximum", animation.maximum) && animation.minimum <= animation.maximum &&
           read_interpolation(object, animation.interpolation);
}

// The visibility rules, or false with the message set.
bool read_visibility(const Json& root, std::vector<ModelVisibility>& rules) {
    const Json* list = detail::find_member(root, "visibility");
    // The visibility list is optional, unlike the animations list, which read_document requires.
    if (!list) return true;
    if (!list->is_array()) return detail::fail("Invalid orvane animation JSON visibility array");
    for (const Json& entry : *list) {
        // An entry that is not an object yields null pointers here, so find_member does not throw
        // and the entry gets the message below.
        const Json* objects = entry.is_object() ? detail::find_member(entry, "objects") : nullptr;
        const Json* condition = entry.is_object() ? detail::find_member(entry, "condition") : nullptr;
        if (!objects || !objects->is_array() || !condition)
            return detail::fail("Invalid orvane animation JSON visibility entry");
        ModelVisibility rule;
        // Names are checked ahead of read_names so that a bad one is reported as an object error,
        // not as a condition error.
        for (const Json& name : *objects)
            if (!name.is_string() || name.get_ref<const std::string&>().empty())
                return detail::fail("Invalid orvane animation JSON visibility object");
        if (!read_names(*objects, rule.objects) || !parse_condition_json(*condition, rule.condition))
            return detail::fail("Invalid orvane animation JSON visibility condition");
        rules.push_back(std::move(rule));
    }
    return true;
}

// Everything the document describes, or false with the message set; throws
// the JSON library's exceptions for a version of the wrong type.
bool read_document(const Json& root, std::vector<ModelAnimation>& animations, std::vector<ModelVisibility>& rules) {
    const Json* version = root.is_object() ? detail::find_member(root, "version") : nullptr;
    const Json* list = root.is_object() ? detail::find_member(root, "animations") : nullptr;
    // The null test must come before the dereference. A version written 1.0 converts to 1 and is
    // accepted, 2 is refused, and a string throws for load_model_animations_json to report.
    if (!version || detail::saturating_integer<int>(*version) != animation_json_version || !list || !list->is_array())
        return detail::fail("Invalid orvane animation JSON structure");
    for (const Json& entry : *list) {
        ModelAnimation animation;
        // One bad entry refuses the whole document; the entries already read are dropped with the
        // caller's local lists.
        if (!read_animation(entry, animation)) return detail::fail("Invalid orvane animation entry");
        animations.push_back(std::move(animation));
    }
    return read_visibility(root, rules);
}

} // namespace

bool save_model_animations_json(const Model* model, const std::string& path) {
    if (!model) return detail::fail("save_model_animations_json requires a model");
    std::string text;
    try {
        text = animations_text(*model);
    } catch (const std::exception& error) {
        // Made before the file is opened, so a refusal leaves no partial file.
        return detail::fail("Unable to write model animation JSON: " + path + ": " + error.what());
    }
    // Binary mode keeps line ends as they are in the text on every platform; trunc discards the
    // file's earlier contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return detail::fail("Unable to write model animation JSON: " + path);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // write may leave data in the stream's buffer. Flushing brings a full disk or similar error
    // into the stream's state before the test below, where the destructor would lose it.
    out.flush();
    if (!out) return detail::fail("Failed while writing model animation JSON: " + path);
    return true;
}

bool load_model_animations_json(Model* model, const std::string& path) {
    if (!model) return detail::fail("load_model_animations_json requires a model");
    std::vector<unsigned char> bytes;
    if (!read_file(path, bytes)) return detail::fail("Unable to open model animation JSON: " + path);
    // These lists take the results until nothing more can be refused.
    std::vector<ModelAnimation> animations;
    std::vector<ModelVisibility> rules;
    try {
        const Json root = Json::parse(bytes.begin(), bytes.end());
        // read_document has already set the message, so a plain false is enough.
        if (!read_document(root, animations, rules)) return false;
    } catch (const Json::exception& error) {
        return detail::fail(std::string("Invalid orvane animation JSON: ") + error.what());
    }
    // The entries are added to those the model has. Loading the same file twice therefore applies
    // each translate twice, and a shift of 1 becomes 2.
    model->animations.insert(model->animations.end(), std::make_move_iterator(animations.begin()),
                             std::make_move_iterator(animations.end()));
    model->visibility.insert(model->visibility.end(), std::make_move_iterator(rules.begin()),
                             std::make_move_iterator(rules.end()));
    return true;
}

} // namespace ov
