// Animation elements of FlightGear model XML: rotate, translate, spin and
// blend become property animations, select becomes a visibility rule, and
// anything unusable becomes a note.
#include <algorithm>

#include "models/flightgear_xml.h"

namespace ov {

namespace {

// The axis of rotate, translate and spin must be longer than this (squared).
constexpr float min_axis_squared = 1e-20f;

// Everything not named here becomes rotate, so a kind should pass is_property_animation() first,
// as read_animation_element() ensures.
int animation_type(const std::string& kind) {
    if (kind == "translate") return model_animation_translate;
    if (kind == "spin") return model_animation_spin;
    if (kind == "blend") return model_animation_blend;
    return model_animation_rotate;
}

bool is_property_animation(const std::string& kind) {
    return kind == "rotate" || kind == "translate" || kind == "spin" || kind == "blend";
}

// Returns false so that a caller can build the note and report failure in one statement; the text
// looks like "rotate (zero axis)".
bool note(std::string& out, const std::string& kind, const char* reason) {
    out = kind + " (" + reason + ")";
    return false;
}

// Blank names are dropped, so an empty result means that the element names no usable object.
std::vector<std::string> object_names(const XmlNode& element) {
    std::vector<std::string> names;
    for (const XmlNode& child : element.children)
        if (child.name == "object-name")
            if (std::string name = trim(child.text); !name.empty()) names.push_back(std::move(name));
    return names;
}

// Each named child parsed into its float; false when one does not parse.
bool parse_children(const XmlNode& node, std::initializer_list<std::pair<const char*, float*>> fields) {
    return std::all_of(fields.begin(), fields.end(),
                       [&](const auto& field) { return parse_float(text(node, field.first), *field.second); });
}

// An empty text leaves the value as it is; any other must parse.
bool parse_optional(const XmlNode& node, const char* name, float& value) {
    const std::string read = text(node, name);
    return read.empty() || parse_float(read, value);
}

// Tries the two-point form first, which needs all six coordinates, and otherwise falls back to a
// plain direction. Points (1,0,0) and (1,0,2) give center (1,0,0) and axis (0,0,2). The direction
// form leaves the center alone.
bool read_axis(const XmlNode& axis, ModelAnimation& animation) {
    glm::vec3 p1, p2;
    if (parse_children(
            axis,
            {{"x1-m", &p1.x}, {"y1-m", &p1.y}, {"z1-m", &p1.z}, {"x2-m", &p2.x}, {"y2-m", &p2.y}, {"z2-m", &p2.z}})) {
        animation.center = p1;
        animation.axis = p2 - p1;
        return true;
    }
    glm::vec3 direction;
    if (!parse_children(axis, {{"x", &direction.x}, {"y", &direction.y}, {"z", &direction.z}})) return false;
    animation.axis = direction;
    return true;
}

bool read_center(const XmlNode& center, ModelAnimation& animation) {
    glm::vec3 point;
    const char* metres[3] = {"x-m", "y-m", "z-m"};
    const char* plain[3] = {"x", "y", "z"};
    for (glm::length_t i = 0; i < 3; ++i) {
        std::string value = text(center, metres[i]);
        // The fallback is made for each coordinate separately, so x-m may be combined with a plain
        // y.
        if (value.empty()) value = text(center, plain[i]);
        if (!parse_float(value, point[i])) return false;
    }
    animation.center = point;
    return true;
}

// The pairs sorted by input; false for a bad entry, with `duplicate` set when
// two inputs are equal.
bool read_interpolation(const XmlNode& table, std::vector<glm::vec2>& pairs, bool& duplicate) {
    for (const XmlNode& entry : table.children) {
        if (entry.name != "entry") continue;
        glm::vec2 pair;
        if (!parse_children(entry, {{"ind", &pair.x}, {"dep", &pair.y}})) return false;
        pairs.push_back(pair);
    }
    // Sorting brings equal inputs next to each other, which adjacent_find relies on: 10, 0, 10
    // becomes 0, 10, 10 and is reported as a duplicate. A bad entry returns earlier with
    // `duplicate` still false, and the caller picks its note from that.
    std::stable_sort(pairs.begin(), pairs.end(), [](glm::vec2 a, glm::vec2 b) { return a.x < b.x; });
    duplicate = std::adjacent_find(pairs.begin(), pairs.end(), [](glm::vec2 a, glm::vec2 b) { return a.x == b.x; }) !=
                pairs.end();
    return !duplicate;
}

// The first non-empty element decides, so offset-deg wins over offset-m, and an invalid offset-deg
// fails even if offset-m would parse. With neither, the offset keeps its value.
bool read_offset(const XmlNode& element, float& offset) {
    for (const char* name : {"offset-deg", "offset-m"})
        if (const std::string value = text(element, name); !value.empty()) return parse_float(value, offset);
    return true;
}

void read_select(const XmlNode& element, Model& model) {
    const XmlNode* condition = first_child(element, "condition");
    if (!condition) {
        model.unsupported_animations.push_back("select (missing condition)");
        return;
    }
    ModelVisibility rule;
    rule.objects = object_names(element);
    std::string error;
    // The order of the tests matters: front() needs the child count checked first. The error text
    // is filled only when read_xml_condition() itself fails; for the other two cases it stays
    // empty and the note says "invalid condition".
    if (rule.objects.empty() || condition->children.size() != 1 ||
        !read_xml_condition(condition->children.front(), rule.condition, error)) {
        model.unsupported_animations.push_back("select (" + (error.empty() ? "invalid condition" : error) + ")");
        return;
    }
    model.visibility.push_back(std::move(rule));
}

void read_animation_element(const XmlNode& element, Model& model) {
    const std::string kind = text(element, "type");
    if (kind == "select") {
        read_select(element, model);
    } else if (is_property_animation(kind)) {
        ModelAnimation animation;
        std::string why;
        if (read_xml_animation(element, animation, why))
            model.animations.push_back(std::move(animation));
        else
            model.unsupported_animations.push_back(why);
    } else {
        model.unsupported_animations.push_back(kind.empty() ? "unknown" : kind);
    }
}

} // namespace

// On failure the animation may be partly filled, and read_animation_element() then discards it and
// keeps only the note. The checks run in a fixed order, so an element with several problems is
// noted for the first one.
bool read_xml_animation(const XmlNode& element, ModelAnimation& animation, std::string& why) {
    const std::string kind = text(element, "type");
    animation.type = animation_type(kind);
    if (const XmlNode* property = first_child(element, "property")) animation.property = property_name(*property);
    animation.objects = object_names(element);
    // A translate with an offset-m can be a constant shift, so it is the one case allowed without
    // a property. Only the presence of the text is tested here; read_offset() parses it below.
    const bool translate_by_offset = animation.type == model_animation_translate && !text(element, "offset-m").empty();
    if (animation.objects.empty() || (animation.property.empty() && !translate_by_offset))
        return note(why, kind, "missing property or object-name");
    if (!parse_optional(element, "factor", animation.factor)) return note(why, kind, "invalid factor");
    if (!read_offset(element, animation.offset)) return note(why, kind, "invalid offset");
    if (const XmlNode* axis = first_child(element, "axis"); axis && !read_axis(*axis, animation))
        return note(why, kind, "unsupported axis");
    // Read after the axis on purpose: an explicit center replaces the one that a two-point axis
    // has set.
    if (const XmlNode* center = first_child(element, "center"); center && !read_center(*center, animation))
        return note(why, kind, "unsupported center");
    // A blend needs no axis but must have a valid range, where equal limits are allowed. The other
    // types need an axis of usable length.
    if (animation.type == model_animation_blend) {
        if (!parse_optional(element, "min", animation.minimum) || !parse_optional(element, "max", animation.maximum) ||
            animation.minimum > animation.maximum)
            return note(why, kind, "invalid range");
    } else {
        const float squared = glm::dot(animation.axis, animation.axis);
        // Written as a negated comparison so that a NaN would be refused as well.
        if (!(squared > min_axis_squared)) return note(why, kind, "zero axis");
        // Only translate is reduced to unit length: (0,0,2) has the squared length 4 and becomes
        // (0,0,1). Rotate and spin keep the axis as read.
        if (animation.type == model_animation_translate) animation.axis /= std::sqrt(squared);
    }
    // A table without entries is accepted and leaves the interpolation empty.
    if (const XmlNode* table = first_child(element, "interpolation")) {
        bool duplicate = false;
        if (!read_interpolation(*table, animation.interpolation, duplicate))
            return note(why, kind, duplicate ? "duplicate interpolation input" : "invalid interpolation");
    }
    return true;
}

// The search does not go below an animation element, so one nested inside another is not read.
void find_animations(const XmlNode& node, Model& model) {
    if (node.name == "animation") {
        read_animation_element(node, model);
        return;
    }
    for (const XmlNode& child : node.children) find_animations(child, model);
}

} // namespace ov
