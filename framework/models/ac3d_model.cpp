// AC3D files as models: the parsed object tree flattened into one part per
// object and material.
#include <map>

#include "core/error.h"
#include "models/ac3d.h"
#include "models/ac3d_parse.h"
#include "models/model_files.h"
#include "models/model_helpers.h"
#include "models/model_textures.h"

namespace ov {

// The geometry of one material within one object while its part is built.
struct SurfaceBucket {
    // The vertices, normal_sums and smooth_sources lists grow together, one entry per surface
    // corner, so one index addresses all three.
    std::vector<Vertex3D> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<glm::vec3> normal_sums; // one per vertex
    // Per vertex: the AC3D vertex a smooth surface made it from, or -1.
    std::vector<std::int32_t> smooth_sources;
    bool two_sided = false;
};

namespace {

// A face normal at most this long (squared) marks a degenerate triangle.
constexpr float degenerate_normal_squared = 1e-20f;

struct AcBuild {
    Model& model;
    const std::vector<AcMaterial>& materials;
    std::filesystem::path folder;
    detail::ModelTextures textures;
    // One zero sum per AC3D vertex of the object being built, for sharing
    // smooth normals; zero again after each use.
    std::vector<glm::vec3> smooth_sums;
};

// Adds one surface to its bucket as a triangle fan around its first corner. Corners are not
// merged, since each may need its own uv and flat normal. Every ref must index into
// object.vertices.
void fill_surface(const AcObject& object, const AcSurface& surface, SurfaceBucket& bucket) {
    // One flagged surface makes the whole bucket two-sided, because the bucket becomes a single
    // part with one cull setting.
    if (surface.flags & ac3d_surface_two_sided) bucket.two_sided = true;
    const bool smooth = (surface.flags & ac3d_surface_smooth) != 0;
    const auto first = static_cast<std::uint32_t>(bucket.vertices.size());
    for (const auto& [index, uv] : surface.refs) {
        Vertex3D vertex;
        vertex.position = object.vertices[static_cast<std::size_t>(index)];
        vertex.colour = glm::vec4(1.0f);
        // V is flipped after repeat and offset: v 0.25 with repeat 2 and offset 0.1 gives 1 - 0.6
        // = 0.4.
        vertex.uv = glm::vec2(object.texture_repeat.x * uv.x + object.texture_offset.x,
                              1.0f - (object.texture_repeat.y * uv.y + object.texture_offset.y));
        bucket.smooth_sources.push_back(smooth ? index : -1);
        bucket.vertices.push_back(vertex);
        bucket.normal_sums.emplace_back(0.0f);
    }
    bool flat_normal_set = false;
    for (std::size_t k = 2; k < surface.refs.size(); ++k) {
        const glm::vec3 p0 = object.vertices[static_cast<std::size_t>(surface.refs[0].first)];
        const glm::vec3 p1 = object.vertices[static_cast<std::size_t>(surface.refs[k - 1].first)];
        const glm::vec3 p2 = object.vertices[static_cast<std::size_t>(surface.refs[k].first)];
        // Left unnormalised, its length is twice the triangle's area, so larger triangles weigh
        // more in a smooth sum.
        const glm::vec3 normal = glm::cross(p1 - p0, p2 - p0);
        const float squared = glm::dot(normal, normal);
        // A degenerate triangle adds neither indices nor a normal, but its vertices stay, since
        // corner numbers count from first.
        if (squared <= degenerate_normal_squared) continue;
        // With first = 10, a four-corner surface yields (10, 11, 12) and (10, 12, 13).
        const std::uint32_t corners[3] = {first, first + static_cast<std::uint32_t>(k - 1),
                                          first + static_cast<std::uint32_t>(k)};
        bucket.indices.insert(bucket.indices.end(), corners, corners + 3);
        if (smooth) {
            for (std::uint32_t corner : corners) bucket.normal_sums[corner] += normal;
        } else if (!flat_normal_set) {
            // The first usable triangle gives the whole flat surface its normal, even when the
            // polygon is not planar. It must be unit length already, because share_smooth_normals
            // passes over these vertices.
            const glm::vec3 unit = normal / std::sqrt(squared);
            for (std::size_t v = first; v < bucket.vertices.size(); ++v) bucket.normal_sums[v] = unit;
            flat_normal_set = true;
        }
    }
}

// Smooth surfaces of one object and material share a normal per AC3D vertex:
// the normalised sum of its vertices' sums, added in vertex order.
void share_smooth_normals(SurfaceBucket& bucket, std::size_t object_vertices, std::vector<glm::vec3>& sums) {
    if (sums.size() < object_vertices) sums.resize(object_vertices, glm::vec3(0.0f));
    const std::vector<std::int32_t>& sources = bucket.smooth_sources;
    for (std::size_t v = 0; v < sources.size(); ++v)
        if (sources[v] >= 0) sums[static_cast<std::size_t>(sources[v])] += bucket.normal_sums[v];
    // A second pass, because a sum is complete only once every vertex has added to it: (0, 0, 2)
    // and (0, 2, 0) give (0, 2, 2), about (0, 0.71, 0.71) for both.
    for (std::size_t v = 0; v < sources.size(); ++v) {
        if (sources[v] < 0) continue;
        const glm::vec3 sum = sums[static_cast<std::size_t>(sources[v])];
        const float squared = glm::dot(sum, sum);
        // Opposing faces can cancel out, leaving no direction to normalise, so +Y stands in and no
        // division by zero occurs.
        bucket.normal_sums[v] =
            squared > degenerate_normal_squared ? sum / std::sqrt(squared) : glm::vec3(0.0f, 1.0f, 0.0f);
    }
    // Clears just the entries touched, after all reads; leftovers would leak into the normals of
    // the next bucket.
    for (const std::int32_t source : sources)
        if (source >= 0) sums[static_cast<std::size_t>(source)] = glm::vec3(0.0f);
}

// Turns a finished bucket into a part. Normals and bounds are settled first, because creating the
// mesh moves the vertex list away.
bool append_bucket(AcBuild& build, const AcObject& object, const glm::mat4& world, int material,
                   SurfaceBucket& bucket) {
    share_smooth_normals(bucket, object.vertices.size(), build.smooth_sums);
    for (std::size_t v = 0; v < bucket.vertices.size(); ++v) bucket.vertices[v].normal = bucket.normal_sums[v];
    ModelPart part;
    part.name = object.name;
    part.transform = world;
    part.bounds_min = glm::vec3(std::numeric_limits<float>::max());
    part.bounds_max = glm::vec3(std::numeric_limits<float>::lowest());
    for (const Vertex3D& vertex : bucket.vertices) {
        // Bounds are taken in the model's space, while the mesh keeps object-local positions and
        // the part carries the transform.
        const glm::vec3 p = glm::vec3(world * glm::vec4(vertex.position, 1.0f));
        part.bounds_min = glm::min(part.bounds_min, p);
        part.bounds_max = glm::max(part.bounds_max, p);
    }
    part.has_bounds = true;
    // The bucket is not read again: the mesh takes its lists over.
    part.mesh = detail::create_mesh_from_owned(std::move(bucket.vertices), std::move(bucket.indices));
    if (!part.mesh) return detail::fail("Unable to create AC3D mesh: " + object.name);
    build.model.meshes.push_back(part.mesh);
    part.material.cull = bucket.two_sided ? 2 : 0;
    // The cast turns a negative index into a huge one, so one test covers both ends; an index
    // outside the list leaves the part its default colour.
    if (static_cast<std::size_t>(material) < build.materials.size())
        part.material.colour = build.materials[static_cast<std::size_t>(material)].colour;
    if (!object.texture.empty())
        part.material.texture = build.textures.file(detail::resolve_model_path(build.folder, object.texture));
    build.model.parts.push_back(std::move(part));
    return true;
}

// Turns the object and its subtree into parts, depth first. The tree's depth
// is bounded by the parser.
bool append_object(AcBuild& build, const AcObject& object, const glm::mat4& parent) {
    // The object's own matrix acts first: moved by (0, 2, 0) under a parent moved by (1, 0, 0),
    // its origin lands at (1, 2, 0).
    const glm::mat4 world = parent * object.matrix;
    std::map<int, SurfaceBucket> buckets; // parts come out by ascending material
    for (const AcSurface& surface : object.surfaces) {
        // Skipped before the material check, so a surface too small for a triangle cannot fail the
        // load over its material.
        if (surface.refs.size() < 3) continue;
        if (!build.materials.empty() && static_cast<std::size_t>(surface.material) >= build.materials.size())
            return detail::fail("AC3D surface references a missing material");
        fill_surface(object, surface, buckets[surface.material]);
    }
    for (auto& [material, bucket] : buckets)
        if (!bucket.indices.empty() && !append_bucket(build, object, world, material, bucket)) return false;
    for (const AcObject& kid : object.kids)
        if (!append_object(build, kid, world)) return false;
    return true;
}

bool is_header(std::string_view line) {
    return line == "AC3Db" || line == "AC3Dc";
}

// Header, materials and the root object; false with the message set.
bool parse_ac3d(const std::vector<std::string_view>& lines, const std::string& path, std::vector<AcMaterial>& materials,
                AcObject& root) {
    std::size_t line = 0;
    while (line < lines.size() && lines[line].empty()) ++line;
    if (line >= lines.size() || !is_header(lines[line])) return detail::fail("Invalid AC3D header: " + path);
    ++line;
    if (line >= lines.size()) return detail::fail("AC3D file contains no root object");
    // The index is in range at each test: the check above covers the first, and the one ending the
    // body covers the next before it advances.
    for (; lines[line].substr(0, 9) == "MATERIAL "; ++line) {
        AcMaterial material;
        if (!parse_material(lines[line], material)) return detail::fail("Invalid AC3D material declaration");
        materials.push_back(std::move(material));
        if (line + 1 >= lines.size()) return detail::fail("AC3D file contains no root object");
    }
    std::string error;
    if (!parse_object(lines, line, root, error)) return detail::fail(error + ": " + path);
    return true;
}

} // namespace

Model* load_ac3d_model(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!read_file(path, bytes)) return detail::fail<Model*>("Unable to open AC3D model: " + path, nullptr);
    // The lines are views, so bytes must stay alive and unchanged until parsing ends.
    const std::vector<std::string_view> lines =
        split_ac3d_lines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::vector<AcMaterial> materials;
    AcObject root;
    if (!parse_ac3d(lines, path, materials, root)) return nullptr;

    // Created only once parsing has succeeded, so earlier failures have no model to free. From
    // here each failing exit must destroy it, along with the parts already appended.
    auto* model = new Model;
    AcBuild build{*model, materials, std::filesystem::path(path).parent_path(), detail::ModelTextures(*model), {}};
    if (!append_object(build, root, glm::mat4(1.0f))) {
        destroy_model(model);
        return nullptr;
    }
    if (model->parts.empty()) {
        destroy_model(model);
        return detail::fail<Model*>("AC3D file contains no drawable polygon surfaces: " + path, nullptr);
    }
    return model;
}

} // namespace ov
