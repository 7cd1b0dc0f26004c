// One glTF triangle-list primitive as a mesh: vertices, indices, skin data.

#include "models/gltf.h"

#include "core/error.h"
#include "models/gltf_numbers.h"
#include "models/model_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov {
namespace {

using detail::Json;

constexpr int mode_triangles = 4;
constexpr std::uint32_t index_types[] = {5121, 5123, 5125};
constexpr double joint_limit = 4294967296.0; // 2^32
// Marks a joint number that cannot be represented; it is the largest 32-bit value.
constexpr std::uint32_t no_joint = std::numeric_limits<std::uint32_t>::max();
// Caps a weight so that an infinite one cannot turn the division by the sum into NaN. Four capped
// weights still add up to a finite double.
constexpr double largest_weight = std::numeric_limits<float>::max();

// An attribute accessor's values.
struct Attribute {
    // Flat storage: component k of element i is at i * components + k. Empty means the attribute
    // was not read, which build_vertices uses to keep its defaults.
    std::vector<double> values;
    int components = 0;
};

// Reads attribute `name` when present. False when present but unreadable,
// or with a component count `accept` refuses, or without exactly n elements.
template <typename Accept>
bool read_attribute(const Gltf& gltf, const Json& attributes, const char* name, std::size_t n, Accept accept,
                    Attribute& out, bool& present) {
    const Json* index = detail::find_member(attributes, name);
    present = index != nullptr;
    if (!present) {
        // Absence is a success and leaves `out` untouched, so a caller that requires the attribute
        // must test `present` as well.
        return true;
    }
    // The order matters: the component count is meaningful only once read_accessor has succeeded.
    // The exact size check is what lets later loops index n elements without testing bounds.
    return read_accessor(gltf, detail::saturating_integer<int>(*index), out.values, out.components) &&
           accept(out.components) && out.values.size() == n * static_cast<std::size_t>(out.components);
}

bool is_index_accessor(const Json& accessor) {
    const std::uint32_t type = detail::saturating_member<std::uint32_t>(accessor, "componentType", 0);
    return detail::scalar_member<std::string>(accessor, "type", "") == "SCALAR" &&
           std::find(std::begin(index_types), std::end(index_types), type) != std::end(index_types) &&
           !detail::scalar_member<bool>(accessor, "normalized", false);
}

// The primitive's indices; false (with a message or, for an empty list,
// without) when unusable.
bool read_indices(const Gltf& gltf, const Json& primitive, std::size_t n, std::vector<std::uint32_t>& indices) {
    const Json* member = detail::find_member(primitive, "indices");
    if (!member) {
        // Without an index list the vertices are used in stored order, 0 to n - 1.
        indices.resize(n);
        for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<std::uint32_t>(i);
        return n > 0;
    }
    const int index = detail::saturating_integer<int>(*member);
    const Json& accessors = detail::member_or(gltf.document, "accessors", detail::empty_json_array());
    const Json* accessor = detail::array_entry(accessors, index);
    if (!accessor) {
        return detail::fail("glTF index accessor is out of range");
    }
    // Checked on the accessor's JSON before reading, because read_accessor hands back plain
    // doubles that no longer show the stored type.
    if (!is_index_accessor(*accessor)) {
        return detail::fail("Invalid glTF index accessor type");
    }
    std::vector<double> values;
    int components = 0;
    if (!read_accessor(gltf, index, values, components)) {
        return false;
    }
    indices.reserve(values.size());
    for (const double v : values) {
        // Written as a negated conjunction so that NaN fails too. With n = 3, 2.0 passes while
        // 3.0, -1.0 and 1.5 are refused. This keeps the cast below exact and each index inside the
        // vertex list.
        if (!(v >= 0.0 && v < static_cast<double>(n) && v == std::floor(v))) {
            return detail::fail("glTF index is out of range");
        }
        indices.push_back(static_cast<std::uint32_t>(v));
    }
    return !indices.empty();
}

std::uint32_t joint_index(double v) {
    // NaN needs its own test, as it compares false with the limit and would reach a cast that is
    // undefined for it.
    if (std::isnan(v) || v >= joint_limit) return no_joint; // skinning ignores it as out of range
    return v < 0.0 ? 0u : static_cast<std::uint32_t>(v);
}

// Fills one set of four joints and four weights per vertex, in vertex order. Both attributes are
// required here, hence the extra tests of `present`, which read_attribute alone would let pass.
bool read_skin(const Gltf& gltf, const Json& attributes, std::size_t n, SkinAttributes& skin) {
    Attribute joints;
    Attribute weights;
    const auto four = [](int c) { return c == 4; };
    bool present = false;
    if (!read_attribute(gltf, attributes, "JOINTS_0", n, four, joints, present) || !present ||
        !read_attribute(gltf, attributes, "WEIGHTS_0", n, four, weights, present) || !present) {
        return detail::fail("Invalid glTF JOINTS_0 or WEIGHTS_0 accessor");
    }
    skin.joints.resize(n);
    skin.weights.resize(n);
    for (std::size_t v = 0; v < n; ++v) {
        double w[4];
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            skin.joints[v][k] = joint_index(joints.values[v * 4 + k]);
            const double weight = weights.values[v * 4 + k];
            // Negative and NaN weights fail the comparison and count as zero.
            w[k] = weight > 0.0 ? std::min(weight, largest_weight) : 0.0;
            sum += w[k];
        }
        for (int k = 0; k < 4; ++k) {
            // Scales the weights to add up to 1: 2, 1, 1, 0 becomes 0.5, 0.25, 0.25, 0. A vertex
            // without any positive weight keeps four zeros, which avoids dividing by zero.
            skin.weights[v][k] = sum > 0.0 ? static_cast<float>(w[k] / sum) : 0.0f;
        }
    }
    return true;
}

// Needs attributes that are either empty or exactly n elements long, as read_attribute ensures;
// nothing is checked again here.
std::vector<Vertex3D> build_vertices(std::size_t n, const Attribute& position, const Attribute& normal,
                                     const Attribute& uv, const Attribute& colour, const Attribute& tangent) {
    std::vector<Vertex3D> vertices(n);
    for (std::size_t i = 0; i < n; ++i) {
        Vertex3D& v = vertices[i];
        // Defaults for absent attributes: a normal pointing up y, and opaque white.
        v.normal = glm::vec3(0.0f, 1.0f, 0.0f);
        v.colour = glm::vec4(1.0f);
        for (int k = 0; k < 3; ++k) v.position[k] = detail::narrow_float(position.values[i * 3 + k]);
        if (!normal.values.empty())
            for (int k = 0; k < 3; ++k) v.normal[k] = detail::narrow_float(normal.values[i * 3 + k]);
        if (!uv.values.empty())
            for (int k = 0; k < 2; ++k) v.uv[k] = detail::narrow_float(uv.values[i * 2 + k]);
        if (!tangent.values.empty())
            for (int k = 0; k < 4; ++k) v.tangent[k] = detail::narrow_float(tangent.values[i * 4 + k]);
        // Colours have 3 or 4 components. With 3, the loop stops before alpha, which stays 1.
        const std::size_t c = static_cast<std::size_t>(colour.components);
        for (std::size_t k = 0; k < c && !colour.values.empty(); ++k)
            v.colour[static_cast<int>(k)] = detail::narrow_float(colour.values[i * c + k]);
    }
    return vertices;
}

Mesh* create_primitive_mesh(Model& model, const std::vector<Vertex3D>& vertices,
                            const std::vector<std::uint32_t>& indices, bool skinned) {
    // The retention setting is shared beyond this mesh, so it is saved, switched on only for a
    // skinned mesh, and put back right after creation. Otherwise later meshes would inherit it.
    const bool retained = mesh_cpu_data_retained();
    if (skinned) set_mesh_cpu_data_retained(true); // skinning reads the CPU vertices
    Mesh* mesh = create_mesh(vertices, indices);
    set_mesh_cpu_data_retained(retained);
    // A failed creation returns null and adds nothing to the model's mesh list.
    if (mesh) model.meshes.push_back(mesh);
    return mesh;
}

} // namespace

// Returns null whenever the primitive cannot be used. A non-null `skin` asks for a skinned mesh:
// the joints and weights are written there and become mandatory.
Mesh* build_gltf_primitive(Model& model, const Gltf& gltf, const Json& primitive, SkinAttributes* skin) {
    // A missing mode counts as triangles; other modes are skipped without a message.
    if (!primitive.is_object() || detail::saturating_member<int>(primitive, "mode", mode_triangles) != mode_triangles) {
        return nullptr;
    }
    const Json* attributes = detail::find_member(primitive, "attributes");
    if (!attributes || !attributes->is_object() || !detail::find_member(*attributes, "POSITION")) {
        return nullptr;
    }
    Attribute position;
    if (!read_accessor(gltf, detail::saturating_integer<int>(*detail::find_member(*attributes, "POSITION")),
                       position.values, position.components) ||
        position.components != 3) {
        return nullptr;
    }
    // The position count sets n, and each other attribute must match it exactly.
    const std::size_t n = position.values.size() / 3;
    Attribute normal, uv, colour, tangent;
    bool has_normal = false;
    bool present = false;
    if (!read_attribute(
            gltf, *attributes, "NORMAL", n, [](int c) { return c == 3; }, normal, has_normal)) {
        return detail::fail<Mesh*>("Invalid glTF NORMAL accessor", nullptr);
    }
    if (!read_attribute(
            gltf, *attributes, "TEXCOORD_0", n, [](int c) { return c == 2; }, uv, present)) {
        return detail::fail<Mesh*>("Invalid glTF TEXCOORD_0 accessor", nullptr);
    }
    if (!read_attribute(
            gltf, *attributes, "COLOR_0", n, [](int c) { return c == 3 || c == 4; }, colour, present)) {
        return detail::fail<Mesh*>("Invalid glTF COLOR_0 accessor", nullptr);
    }
    if (!read_attribute(
            gltf, *attributes, "TANGENT", n, [](int c) { return c == 4; }, tangent, present)) {
        return detail::fail<Mesh*>("Invalid glTF TANGENT accessor", nullptr);
    }
    std::vector<Vertex3D> vertices = build_vertices(n, position, normal, uv, colour, tangent);
    std::vector<std::uint32_t> indices;
    // This also stops an empty primitive: with n = 0 there is either no index to generate or none
    // that passes the range check.
    if (!read_indices(gltf, primitive, n, indices)) {
        return nullptr;
    }
    // Three indices make a triangle, so 7 would leave one over and the whole primitive is refused.
    if (indices.size() % 3 != 0) {
        return detail::fail<Mesh*>("glTF triangle primitive has an incomplete triangle", nullptr);
    }
    if (skin && !read_skin(gltf, *attributes, n, *skin)) {
        return nullptr;
    }
    // The flags are all true or all false, since a NORMAL accessor covers either all vertices or
    // none. This runs before the mesh is created, so the mesh receives the final vertices.
    generate_missing_normals(vertices, indices, std::vector<bool>(n, has_normal));
    return create_primitive_mesh(model, vertices, indices, skin != nullptr);
}

} // namespace ov
