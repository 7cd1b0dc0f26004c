#pragma once
// The pieces of the FlightGear model XML reader: its own copy of the element
// tree and the readers of animation and condition elements. Private to the
// reader.
//
// Any thread.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "models/model.h"

namespace ov {

// One element, copied out of the parsed document.
struct XmlNode {
    std::string name;
    std::string text;                              // character data and CDATA in document order, untrimmed
    std::map<std::string, std::string> attributes; // of two with one name, the first
    std::vector<XmlNode> children;                 // element children in document order
};

// Without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string trim(const std::string& text);

// The trimmed text of the node's first direct child element named `name`,
// empty when there is none.
std::string text(const XmlNode& node, const std::string& name);

// The node's first direct child element named `name`, or null.
const XmlNode* first_child(const XmlNode& node, const std::string& name);

// A property element's name: its alias attribute as written, else its
// trimmed text.
std::string property_name(const XmlNode& element);

// A float from the start of the string (leading blanks skipped, the rest
// ignored); false when empty, not a number or not finite.
bool parse_float(const std::string& text, float& value);

// Copies the node's attributes, text and element children into `out`,
// recursively; false when elements nest deeper than
// flightgear_max_element_depth below `node` (`depth` is the node's level).
bool convert_xml(const pugi::xml_node& node, XmlNode& out, std::size_t depth = 0);

// One condition element; false with the message in `error`.
bool read_xml_condition(const XmlNode& element, ModelCondition& condition, std::string& error);

// One rotate, translate, spin or blend element; false with the note saying
// why it cannot be used.
bool read_xml_animation(const XmlNode& element, ModelAnimation& animation, std::string& note);

// Adds what the animation elements at or below `node` describe to the
// model: animations, visibility rules or notes, in document order.
void find_animations(const XmlNode& node, Model& model);

} // namespace ov
