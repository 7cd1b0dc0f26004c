// The glTF load: container, document, version, buffers, roots and the order
// of the stages.

#include "models/gltf.h"

#include "core/error.h"
#include "models/gltf_container.h"
#include "models/model_helpers.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace ov {
namespace {

using detail::Json;

// The text spells out max_gltf_buffer_bytes, so the two must change together.
constexpr const char* buffer_cap_message = "Unable to load glTF buffer: the file's buffers exceed 1 GiB";

// Buffers without a URI share the BIN chunk; the others are loaded, all of
// them together within max_gltf_buffer_bytes.
bool load_buffers(Gltf& gltf, bool has_bin) {
    // The BIN chunk counts towards the cap once, however many buffers share it. If it alone fills
    // the cap, `room` is 0 for the files that follow.
    std::uint64_t total = gltf.bin.size();
    for (const Json& entry : detail::member_or(gltf.document, "buffers", detail::empty_json_array())) {
        std::vector<std::uint8_t> bytes;
        // An entry that is not an object counts as one without a URI. A URI that is not a string
        // throws a JSON type error, which load_gltf_from_bytes turns into a message.
        const Json* uri = entry.is_object() ? detail::find_member(entry, "uri") : nullptr;
        if (uri) {
            const std::string name = uri->get<std::string>();
            // A file is measured before it is read, so the cap holds memory too.
            const std::uint64_t room = max_gltf_buffer_bytes - std::min(total, max_gltf_buffer_bytes);
            const std::optional<std::filesystem::path> file = detail::gltf_uri_file(gltf, name);
            std::error_code unreadable;
            if (file && std::filesystem::is_regular_file(*file, unreadable) &&
                std::filesystem::file_size(*file, unreadable) > room) {
                return detail::fail(buffer_cap_message);
            }
            if (!load_uri(gltf, name, bytes, room)) {
                return detail::fail("Unable to load glTF buffer");
            }
            // A data URI has no file to measure beforehand, so its decoded size is tested here.
            if (bytes.size() > room) {
                return detail::fail(buffer_cap_message);
            }
            total += bytes.size();
        }
        // Both lists grow by one for every entry, even an empty one, so that positions match the
        // buffer indices of the document.
        gltf.buffers.push_back(std::move(bytes));
        gltf.uses_bin.push_back(!uri && has_bin);
    }
    return true;
}

// The chosen scene's nodes, else every node no node names as its child.
std::vector<int> root_nodes(const Gltf& gltf) {
    const Json& nodes = detail::member_or(gltf.document, "nodes", detail::empty_json_array());
    const Json& scenes = detail::member_or(gltf.document, "scenes", detail::empty_json_array());
    // A document that names no scene uses scene 0.
    const int scene = detail::saturating_member<int>(gltf.document, "scene", 0);
    std::vector<int> roots;
    if (scene >= 0 && static_cast<std::size_t>(scene) < scenes.size()) {
        for (const Json& root :
             detail::member_or(scenes[static_cast<std::size_t>(scene)], "nodes", detail::empty_json_array())) {
            roots.push_back(detail::saturating_integer<int>(root));
        }
        // A chosen scene without nodes gives no roots rather than falling back to the search
        // below; the load then fails for lack of parts.
        return roots;
    }
    // With four nodes where node 0 has children 1 and 2, the roots are 0 and 3. Child indices out
    // of range are ignored, and nodes that form a closed cycle yield no root.
    std::vector<bool> is_child(nodes.size(), false);
    for (const Json& node : nodes) {
        for (const Json& child : detail::member_or(node, "children", detail::empty_json_array())) {
            const std::int64_t index = detail::saturating_integer<std::int64_t>(child);
            if (index >= 0 && static_cast<std::uint64_t>(index) < nodes.size()) {
                is_child[static_cast<std::size_t>(index)] = true;
            }
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!is_child[i]) {
            roots.push_back(static_cast<int>(i));
        }
    }
    return roots;
}

// Widens each skinned part's bounds over its skinned vertices.
void skinned_bounds(Model& model) {
    // Must come first, since the loop reads the skinned vertices of the bindings.
    skin_model_parts(model);
    for (const ModelSkinBinding& binding : model.skin_bindings) {
        // Without skinned vertices or a valid part there is nothing to widen, and the part keeps
        // the bounds it has.
        if (binding.skinned_vertices.empty() || binding.part < 0 ||
            static_cast<std::size_t>(binding.part) >= model.parts.size()) {
            continue;
        }
        ModelPart& part = model.parts[static_cast<std::size_t>(binding.part)];
        for (const Vertex3D& vertex : binding.skinned_vertices) {
            // Existing bounds are extended, not replaced, so the box covers both the earlier
            // extent and the skinned pose. A part without bounds starts from its first vertex.
            if (part.has_bounds) {
                part.bounds_min = glm::min(part.bounds_min, vertex.position);
                part.bounds_max = glm::max(part.bounds_max, vertex.position);
            } else {
                part.bounds_min = part.bounds_max = vertex.position;
                part.has_bounds = true;
            }
        }
    }
}

// Everything after the model record exists; false with a message.
bool fill_model(Model& model, Gltf& gltf, bool has_bin) {
    const Json& asset = detail::member_or(gltf.document, "asset", detail::empty_json_object());
    const std::string version = detail::scalar_member<std::string>(asset, "version", "");
    // Only the first character decides, so "2.0" and "2.1" both pass and a missing version fails.
    if (version.empty() || version[0] != '2') {
        return detail::fail("Only glTF 2.x is supported");
    }
    if (!load_buffers(gltf, has_bin)) {
        return false;
    }
    // The order is fixed by what each stage reads: buffers before anything that uses accessors,
    // and model nodes before the clips that check against them.
    const std::vector<int> roots = root_nodes(gltf);
    build_gltf_nodes(model, gltf);
    load_gltf_skins(model, gltf);
    GltfMeshCache meshes;
    // One image cache serves all roots, so an image used under several of them is decoded once.
    GltfImageCache images(model);
    for (const int root : roots) {
        // Each root starts from the identity matrix at depth 0. The visit count lives in `gltf`,
        // so the budget covers the whole walk rather than each root.
        visit_gltf_node(model, gltf, root, glm::mat4(1.0f), 0, meshes, images);
    }
    load_gltf_clips(model, gltf);
    // Runs after the walk, because it needs the finished parts and bindings.
    if (!model.skin_bindings.empty()) {
        skinned_bounds(model);
    }
    // Skipped primitives do not fail a load by themselves; it fails only when no part is left.
    if (model.parts.empty()) {
        return detail::fail("glTF file contains no drawable triangle meshes");
    }
    return true;
}

} // namespace

// An index outside both lists gives an empty span. The span points into `gltf`, so it is valid
// only while that object and its buffers stay unchanged.
std::span<const std::uint8_t> gltf_buffer(const Gltf& gltf, std::size_t index) {
    if (index < gltf.uses_bin.size() && gltf.uses_bin[index]) {
        return gltf.bin;
    }
    return index < gltf.buffers.size() ? std::span<const std::uint8_t>(gltf.buffers[index])
                                       : std::span<const std::uint8_t>();
}

Model* load_gltf_model(const std::string& path) {
    const std::filesystem::path file(path);
    std::vector<unsigned char> bytes;
    if (!read_file(file, bytes)) {
        return detail::fail<Model*>("Unable to open glTF file: " + path, nullptr);
    }
    // Relative URIs are looked up in the folder that holds the model file.
    return detail::load_gltf_from_bytes(bytes, file.parent_path());
}

namespace detail {

Model* load_gltf_from_bytes(std::span<const std::uint8_t> file, const std::filesystem::path& base_dir,
                            std::uint64_t node_visit_budget) {
    GltfContainer container;
    if (!split_gltf_container(file, container)) {
        return nullptr;
    }
    Gltf gltf;
    gltf.base_dir = base_dir;
    gltf.node_visit_budget = node_visit_budget;
    try {
        gltf.document = Json::parse(container.json.begin(), container.json.end());
        // The BIN chunk is copied once here. The copy sits inside the try block because a large
        // chunk can exhaust memory.
        gltf.bin.assign(container.bin.begin(), container.bin.end());
    } catch (const Json::exception& e) {
        return fail<Model*>(std::string("Invalid glTF JSON: ") + e.what(), nullptr);
    } catch (const std::bad_alloc&) {
        return fail<Model*>("Not enough memory to load the glTF file", nullptr);
    }
    // Owned by this function until it is returned; from then on the caller has it.
    Model* model = new Model;
    try {
        if (fill_model(*model, gltf, container.has_bin)) {
            return model;
        }
    } catch (const Json::exception& e) {
        // The JSON library throws when a value has the wrong type, which can happen in any stage
        // and leave the model half filled.
        set_error(std::string("Invalid glTF data: ") + e.what());
    } catch (const std::bad_alloc&) {
        set_error("Not enough memory to load the glTF file");
    }
    // Reached when fill_model returns false, having set its own message, and after either
    // exception, so a partly built model is released in one place.
    destroy_model(model);
    return nullptr;
}

} // namespace detail
} // namespace ov
