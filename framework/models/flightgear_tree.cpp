// The reader's copy of the XML element tree and the lookups on it.
#include <cmath>

#include "models/flightgear.h"
#include "models/flightgear_xml.h"
#include "models/text_scan.h"

namespace ov {

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // For "  ab " the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1 =
    // 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The pointer leads into node.children and is valid only while that vector is not changed.
const XmlNode* first_child(const XmlNode& node, const std::string& name) {
    for (const XmlNode& child : node.children)
        if (child.name == name) return &child;
    return nullptr;
}

// An absent child and a blank one both give an empty string, so callers cannot tell them apart.
std::string text(const XmlNode& node, const std::string& name) {
    const XmlNode* child = first_child(node, name);
    return child ? trim(child->text) : std::string();
}

std::string property_name(const XmlNode& element) {
    const auto alias = element.attributes.find("alias");
    return alias != element.attributes.end() ? alias->second : trim(element.text);
}

bool parse_float(const std::string& text, float& value) {
    float read = 0.0f;
    std::size_t used = 0;
    if (text.empty() || !detail::read_float_prefix(text, read, used) || !std::isfinite(read)) return false;
    // Written only on success, so a caller's default survives a failed parse.
    value = read;
    return true;
}

bool convert_xml(const pugi::xml_node& node, XmlNode& out, std::size_t depth) {
    for (const pugi::xml_attribute& attribute : node.attributes())
        out.attributes.emplace(attribute.name(), attribute.value());
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            // Pieces are joined across child elements: a<b/>c gives the text "ac".
            out.text += child.value();
        } else if (child.type() == pugi::node_element) {
            // The document itself is level 0, so 256 nested elements pass and the next one fails.
            // Testing before the recursive call also bounds the later recursive walks over the
            // copied tree.
            if (depth + 1 > flightgear_max_element_depth) return false;
            out.children.emplace_back();
            out.children.back().name = child.name();
            if (!convert_xml(child, out.children.back(), depth + 1)) return false;
        }
    }
    return true;
}

} // namespace ov
