// The walk over the node tree that turns mesh primitives into model parts.

#include "models/gltf.h"

#include "models/gltf_numbers.h"

#include "core/error.h"
#include "models/gltf_material.h"

#include <limits>

namespace ov {
namespace {

using detail::Json;

// Bounds the recursion, so children that form a cycle come to an end. Depth 64 is still visited,
// 65 is not.
constexpr int max_node_depth = 64;

// Counts one visit; false once the load has used up its visits, so that a
// node graph whose paths multiply per level stays bounded.
bool spend_visit(Gltf& gltf) {
    if (gltf.node_visits >= gltf.node_visit_budget) {
        return false;
    }
    // The message is set once, by the visit that uses up the budget, and that visit still counts.
    // With a budget of 3, the third call reports and returns true, and the fourth returns false at
    // the check above.
    if (++gltf.node_visits == gltf.node_visit_budget) {
        detail::set_error("glTF node graph needs more than " + std::to_string(gltf.node_visit_budget) +
                          " node and primitive visits; the rest is skipped");
    }
    return true;
}

// The box of the POSITION accessor's "min" and "max", transformed by `world`.
void set_bounds(ModelPart& part, const Gltf& gltf, const Json& attributes, const glm::mat4& world) {
    const Json& accessors = detail::member_or(gltf.document, "accessors", detail::empty_json_array());
    // A missing POSITION reads as -1, for which array_entry returns null, so the part is left
    // without bounds.
    const Json* accessor =
        detail::array_entry(accessors, detail::saturating_member<std::int64_t>(attributes, "POSITION", -1));
    if (!accessor) {
        return;
    }
    const auto low = detail::number_array<3>(*accessor, "min");
    const auto high = detail::number_array<3>(*accessor, "max");
    if (!low || !high) {
        return;
    }
    // The three bits of `corner` choose low or high per axis: 5 is binary 101, so high x, low y,
    // high z. All eight are needed because a rotation can make any corner the extreme one.
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 local((corner & 1) ? high->x : low->x, (corner & 2) ? high->y : low->y,
                              (corner & 4) ? high->z : low->z);
        const glm::vec3 p = glm::vec3(world * glm::vec4(local, 1.0f));
        // Corner 0 seeds the box; merging with the part's earlier values could pull in a point
        // outside the mesh.
        part.bounds_min = corner == 0 ? p : glm::min(part.bounds_min, p);
        part.bounds_max = corner == 0 ? p : glm::max(part.bounds_max, p);
    }
    part.has_bounds = true;
}

std::string part_name(const Json& node, const Json& mesh) {
    const std::string name = detail::scalar_member<std::string>(node, "name", "");
    return name.empty() ? detail::scalar_member<std::string>(mesh, "name", "") : name;
}

// Adds one part for each primitive that can be built. Skins must already be in model.skins, or a
// skinned primitive is handled as a rigid one.
void add_primitive_parts(Model& model, Gltf& gltf, int node_index, const Json& node, int mesh_index, const Json& mesh,
                         const glm::mat4& world, GltfMeshCache& meshes, GltfImageCache& images) {
    const std::int64_t skin = detail::saturating_member<std::int64_t>(node, "skin", -1);
    const bool has_skin = skin >= 0 && static_cast<std::uint64_t>(skin) < model.skins.size();
    const Json& primitives = detail::member_or(mesh, "primitives", detail::empty_json_array());
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        // Primitives draw on the same budget as nodes, so a large mesh referenced by many nodes is
        // bounded too.
        if (!spend_visit(gltf)) {
            return;
        }
        const Json& primitive = primitives[i];
        // A primitive that is not an object is skipped by the builder.
        const Json& attributes = primitive.is_object()
                                     ? detail::member_or(primitive, "attributes", detail::empty_json_object())
                                     : detail::empty_json_object();
        const bool skinned =
            has_skin && attributes.is_object() && attributes.contains("JOINTS_0") && attributes.contains("WEIGHTS_0");
        SkinAttributes skin_attributes;
        Mesh* built = nullptr;
        if (skinned) {
            // Skinned primitives bypass the cache: the joints and weights come out of the build
            // itself, and a cached mesh pointer would not supply them.
            built = build_gltf_primitive(model, gltf, primitive, &skin_attributes);
        } else {
            const auto key = std::make_pair(mesh_index, static_cast<int>(i));
            const auto cached = meshes.find(key);
            // Nodes that share a mesh share the built primitive. A null result is cached as well,
            // so a primitive that failed is not built again for the next node.
            built = cached != meshes.end() ? cached->second
                                           : (meshes[key] = build_gltf_primitive(model, gltf, primitive, nullptr));
        }
        if (!built) {
            continue;
        }
        ModelPart part;
        part.name = part_name(node, mesh);
        part.mesh = built;
        if (skinned) {
            ModelSkinBinding binding;
            // The part is appended only at the end of this pass, so the current size is the index
            // it will get. Nothing may add or skip a part in between.
            binding.part = static_cast<int>(model.parts.size());
            binding.skin = static_cast<int>(skin);
            binding.joints = std::move(skin_attributes.joints);
            binding.weights = std::move(skin_attributes.weights);
            model.skin_bindings.push_back(std::move(binding));
            part.skin_binding = static_cast<int>(model.skin_bindings.size() - 1);
        } else {
            // Only rigid parts take the node's transform and bounds; in glTF the joints place a
            // skinned mesh, not the node that holds it.
            part.transform = world;
            part.node = node_index;
            set_bounds(part, gltf, attributes, world);
        }
        const Json& materials = detail::member_or(gltf.document, "materials", detail::empty_json_array());
        // Without a valid material index the part keeps its default Material.
        if (const Json* material =
                detail::array_entry(materials, detail::saturating_member<std::int64_t>(primitive, "material", -1))) {
            detail::apply_gltf_material(gltf, *material, part.material, images);
        }
        model.parts.push_back(std::move(part));
    }
}

} // namespace

// Walks depth first, passing the accumulated transform down. A node reachable by two paths is
// visited once for each and yields parts for each, while the mesh cache lets its rigid primitives
// share meshes.
void visit_gltf_node(Model& model, Gltf& gltf, int node_index, const glm::mat4& parent, int depth,
                     GltfMeshCache& meshes, GltfImageCache& images) {
    const Json& nodes = detail::member_or(gltf.document, "nodes", detail::empty_json_array());
    const Json* node = detail::array_entry(nodes, node_index);
    // The visit is spent last, so a bad index or excessive depth costs nothing from the budget.
    if (depth > max_node_depth || !node || !spend_visit(gltf)) {
        return;
    }
    // The parent goes on the left, so the local matrix applies first: a child moved by 2 under a
    // parent moved by 5 on the same axis ends at 7.
    const glm::mat4 world = parent * node_matrix(*node);
    // Must precede the member lookups, since find_member throws on a non-object.
    if (!node->is_object()) {
        return;
    }
    if (const Json* mesh_member = detail::find_member(*node, "mesh")) {
        const int mesh_index = detail::saturating_integer<int>(*mesh_member);
        const Json& mesh_list = detail::member_or(gltf.document, "meshes", detail::empty_json_array());
        // An index outside the mesh list only skips the mesh; the children are still visited.
        if (const Json* mesh = detail::array_entry(mesh_list, mesh_index)) {
            add_primitive_parts(model, gltf, node_index, *node, mesh_index, *mesh, world, meshes, images);
        }
    }
    for (const Json& child : detail::member_or(*node, "children", detail::empty_json_array())) {
        visit_gltf_node(model, gltf, detail::saturating_integer<int>(child), world, depth + 1, meshes, images);
    }
}

} // namespace ov
