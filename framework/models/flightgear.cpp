/*
 * Loads the model file named by a FlightGear XML document and attaches the animations the document
 * describes. The bytes are parsed by pugixml, copied into an XmlNode tree, and searched for the
 * path directly under PropertyList. Only then is load_model called, so a malformed document fails
 * before a model exists. find_animations runs last because it writes into the loaded model.
 */
#include "models/flightgear.h"

#include <algorithm>
#include <filesystem>

#include "core/error.h"
#include "models/flightgear_xml.h"
#include "models/load_model.h"
#include "models/model_files.h"
#include "models/model_helpers.h"

namespace ov {

namespace {

// 1 plus the line feeds before the parser's error offset.
std::size_t error_line(const std::vector<unsigned char>& bytes, std::ptrdiff_t offset) {
    // The offset is held between 0 and the buffer size so the count stays within the bytes.
    const std::size_t end = std::min(bytes.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
    return 1 +
           static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

} // namespace

Model* load_flightgear_model(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!read_file(path, bytes)) return detail::fail<Model*>("Unable to open FlightGear model XML: " + path, nullptr);
    XmlNode root;
    {
        // The tree in root owns its strings, so the parsed document can be freed at the end of
        // this block, before the model loads.
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
        if (!parsed)
            return detail::fail<Model*>("Invalid FlightGear model XML: " + std::string(parsed.description()) +
                                            " (line " + std::to_string(error_line(bytes, parsed.offset)) + ")",
                                        nullptr);
        if (!convert_xml(document, root))
            return detail::fail<Model*>("FlightGear model XML is nested too deeply", nullptr);
    }
    const XmlNode* list = first_child(root, "PropertyList");
    const std::string model_path = list ? text(*list, "path") : std::string();
    // A missing PropertyList also gives an empty path and returns here, which is why `list` can be
    // dereferenced below.
    if (model_path.empty()) return detail::fail<Model*>("FlightGear model XML has no direct <path> entry", nullptr);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    Model* model = load_model(detail::resolve_model_path(folder, model_path).string());
    if (!model) return nullptr;
    find_animations(*list, *model);
    return model;
}

} // namespace ov
