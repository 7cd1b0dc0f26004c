// glTF nodes (local matrices, poses, parents) and skins.

#include "models/gltf.h"

#include "models/gltf_numbers.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace ov {
namespace {

using detail::Json;

constexpr std::size_t matrix_entries = 16;

// glm takes w first, so this is w = 1 with no imaginary part, the rotation that turns nothing.
const glm::quat identity_rotation(1.0f, 0.0f, 0.0f, 0.0f);

// The node's "matrix" when it is an array of exactly 16 entries, column by column.
std::optional<glm::mat4> node_fixed_matrix(const Json& node) {
    const Json* matrix = detail::find_member(node, "matrix");
    // Any other shape counts as no matrix, so the callers fall back to separate translation,
    // rotation and scale.
    if (!matrix || !matrix->is_array() || matrix->size() != matrix_entries) {
        return std::nullopt;
    }
    glm::mat4 out(1.0f);
    for (std::size_t i = 0; i < matrix_entries; ++i) {
        // glm indexes by column, then row, so entry 13 lands in column 3, row 1, the y
        // translation. An entry that is not a number makes json_float throw; it does not turn the
        // matrix into nullopt.
        out[static_cast<int>(i / 4)][static_cast<int>(i % 4)] = detail::json_float((*matrix)[i]);
    }
    return out;
}

// glTF stores x, y, z, w; glm takes w first.
glm::quat quat_from_xyzw(const glm::vec4& q) {
    return glm::quat(q.w, q.x, q.y, q.z);
}

glm::quat normalised_or_identity(const glm::quat& q) {
    const float length = glm::length(q);
    // A zero quaternion has no direction to divide out. A NaN length also fails the comparison, so
    // both give the identity.
    return length > 0.0f ? q / length : identity_rotation;
}

// The pose a fixed matrix stands for.
void decompose_into(ModelNode& node, const glm::mat4& matrix) {
    node.translation = glm::vec3(matrix[3]);
    glm::mat3 basis(matrix);
    // Each column of the upper 3x3 is a rotated axis times its scale, so the column's length is
    // the size of that scale.
    glm::vec3 scale(glm::length(basis[0]), glm::length(basis[1]), glm::length(basis[2]));
    // Lengths lose the sign, and a quaternion cannot hold a mirror. Putting the flip on x makes
    // the remaining basis a proper rotation: the diagonal (-1, 1, 1) gives scale (-1, 1, 1), and
    // dividing column 0 by -1 leaves the identity.
    if (glm::determinant(basis) < 0.0f) {
        scale.x = -scale.x;
    }
    for (int c = 0; c < 3; ++c) {
        // A column of zero length stays zero, as dividing it would put NaN into the rotation.
        if (scale[c] != 0.0f) {
            basis[c] /= scale[c];
        }
    }
    node.scale = scale;
    node.rotation = normalised_or_identity(glm::quat_cast(basis));
}

void read_pose(ModelNode& node, const Json& entry) {
    // A matrix wins over separate members, which are then not read. The pose is still filled from
    // it, so code that reads translation, rotation and scale finds values either way.
    if (const std::optional<glm::mat4> matrix = node_fixed_matrix(entry)) {
        node.has_matrix = true;
        node.matrix = *matrix;
        decompose_into(node, *matrix);
    } else {
        // A member that is missing or has the wrong shape leaves the field at its ModelNode
        // default.
        if (const auto translation = detail::number_array<3>(entry, "translation")) node.translation = *translation;
        if (const auto scale = detail::number_array<3>(entry, "scale")) node.scale = *scale;
        if (const auto rotation = detail::number_array<4>(entry, "rotation")) {
            node.rotation = normalised_or_identity(quat_from_xyzw(*rotation));
        }
    }
    // Taken after both branches, so the rest pose equals the pose just read, whichever form the
    // node used.
    node.rest_translation = node.translation;
    node.rest_rotation = node.rotation;
    node.rest_scale = node.scale;
}

} // namespace

// Works from the JSON entry, not from ModelNode. The object check comes first because find_member
// throws on anything else.
glm::mat4 node_matrix(const Json& node) {
    if (!node.is_object()) {
        return glm::mat4(1.0f);
    }
    if (const std::optional<glm::mat4> matrix = node_fixed_matrix(node)) {
        return *matrix;
    }
    // Each step multiplies on the right, giving translation * rotation * scale, so a point is
    // scaled first. With scale 2 and translation 5 on x, x = 1 becomes 7; the reverse order would
    // give 12.
    glm::mat4 result(1.0f);
    if (const auto translation = detail::number_array<3>(node, "translation")) {
        result = glm::translate(result, *translation);
    }
    if (const auto rotation = detail::number_array<4>(node, "rotation")) {
        result *= glm::mat4(glm::mat3_cast(quat_from_xyzw(*rotation)));
    }
    if (const auto scale = detail::number_array<3>(node, "scale")) {
        result = glm::scale(result, *scale);
    }
    return result;
}

void build_gltf_nodes(Model& model, const Gltf& gltf) {
    const Json& nodes = detail::member_or(gltf.document, "nodes", detail::empty_json_array());
    // One ModelNode per document entry, in the same order, so document node indices can be used
    // directly on model.nodes.
    model.nodes.assign(nodes.size(), ModelNode{});
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        model.nodes[i].name = detail::scalar_member<std::string>(nodes[i], "name", "");
        read_pose(model.nodes[i], nodes[i]);
    }
    // The first node that lists a child becomes its parent.
    for (std::size_t parent = 0; parent < nodes.size(); ++parent) {
        for (const Json& child : detail::member_or(nodes[parent], "children", detail::empty_json_array())) {
            const std::int64_t index = detail::saturating_integer<std::int64_t>(child);
            if (index < 0 || static_cast<std::uint64_t>(index) >= nodes.size() ||
                static_cast<std::size_t>(index) == parent) {
                continue;
            }
            ModelNode& node = model.nodes[static_cast<std::size_t>(index)];
            // A negative parent means the node is still unclaimed. If nodes 0 and 1 both list node
            // 2, its parent stays 0.
            if (node.parent < 0) {
                node.parent = static_cast<int>(parent);
            }
        }
    }
}

// Run this after build_gltf_nodes: joint indices are checked against model.nodes, so with no nodes
// loaded each of them would count as invalid.
void load_gltf_skins(Model& model, const Gltf& gltf) {
    for (const Json& entry : detail::member_or(gltf.document, "skins", detail::empty_json_array())) {
        ModelSkin skin;
        skin.name = detail::scalar_member<std::string>(entry, "name", "");
        for (const Json& joint : detail::member_or(entry, "joints", detail::empty_json_array())) {
            const std::int64_t index = detail::saturating_integer<std::int64_t>(joint);
            const bool valid = index >= 0 && static_cast<std::uint64_t>(index) < model.nodes.size();
            // An invalid joint is replaced, not dropped, because vertex joint numbers and inverse
            // bind matrices refer to positions in this list.
            skin.joints.push_back(valid ? static_cast<int>(index) : 0);
        }
        // The identities remain when the accessor is absent, unreadable, not made of 16 components
        // or shorter than the joint list. Surplus matrices are ignored.
        skin.inverse_bind_matrices.assign(skin.joints.size(), glm::mat4(1.0f));
        if (const Json* accessor = detail::find_member(entry, "inverseBindMatrices")) {
            std::vector<double> values;
            int components = 0;
            const std::size_t joints = skin.joints.size();
            if (read_accessor(gltf, detail::saturating_integer<int>(*accessor), values, components) &&
                components == 16 && joints > 0 && values.size() / 16 >= joints) {
                for (std::size_t j = 0; j < joints; ++j) {
                    for (int k = 0; k < 16; ++k) {
                        // Values are flat and column by column: for joint 2, k = 13 reads value 45
                        // into column 3, row 1.
                        skin.inverse_bind_matrices[j][k / 4][k % 4] = detail::narrow_float(values[j * 16 + k]);
                    }
                }
            }
        }
        model.skins.push_back(std::move(skin));
    }
}

} // namespace ov
