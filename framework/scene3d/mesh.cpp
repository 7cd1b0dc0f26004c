#include "scene3d/mesh.h"

#include "core/display.h"
#include "core/error.h"
#include "core/loader_thread.h"
#include "core/renderer.h"
#include "scene3d/mesh_tangents.h"

namespace ov {
namespace {

constexpr const char* invalid_triangles_message = "Mesh needs vertices and a whole number of triangles";
constexpr const char* index_range_message = "Mesh index is out of range";
constexpr const char* create_failed_message = "Unable to create mesh on the active graphics backend";
constexpr const char* update_count_message = "Mesh update needs the same vertex count as the mesh";
constexpr const char* update_failed_message = "Unable to update mesh on the active graphics backend";

constexpr std::size_t indices_per_triangle = 3;
constexpr std::size_t max_count = UINT32_MAX;

thread_local bool g_retain_mesh_cpu_data = false;
thread_local std::vector<detail::DeferredMesh>* g_deferred_meshes = nullptr;

// Creates the renderer's mesh; 0 when there is no renderer or it refuses.
// Loader threads never reach the renderer, even outside a scope.
std::uint32_t create_on_renderer(const std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices) {
    detail::Renderer* renderer = detail::active_renderer();
    if (renderer == nullptr || detail::is_loader_thread()) {
        return 0;
    }
    std::uint32_t id = 0;
    if (!renderer->create_mesh(vertices.data(), vertices.size(), indices.data(), indices.size(), id)) {
        return 0;
    }
    return id;
}

// The vertices to hand on: `vertices` itself, or when they carry no tangents
// a copy in `filled` (left empty otherwise) with generated ones. Tangents are
// generated once, on the copy: the caller's vectors stay as given.
const std::vector<Vertex3D>& with_tangents(const std::vector<Vertex3D>& vertices,
                                           const std::vector<std::uint32_t>& indices, std::vector<Vertex3D>& filled) {
    if (!detail::tangents_missing(vertices)) {
        return vertices;
    }
    filled = vertices;
    detail::generate_tangents(filled, indices);
    return filled;
}

// False with the message set unless the lists describe triangles the
// renderer can take. Mesh counts are 32-bit, so larger lists cannot be
// described.
bool valid_triangles(const std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices) {
    if (vertices.empty() || indices.empty() || indices.size() % indices_per_triangle != 0 ||
        vertices.size() > max_count || indices.size() > max_count) {
        return detail::fail(invalid_triangles_message);
    }
    for (const std::uint32_t index : indices) {
        if (index >= vertices.size()) {
            return detail::fail(index_range_message);
        }
    }
    return true;
}

// The mesh for valid triangles whose tangents are filled in: queued inside a
// deferred scope, otherwise made on the renderer. `keep` stores the data in
// the record when the record holds it (queued, or CPU data retained); it may
// move from the lists, since they are not read after it.
template <typename Keep>
Mesh* finish_mesh(const std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices, Keep keep) {
    auto mesh = new Mesh;
    mesh->vertex_count = static_cast<std::uint32_t>(vertices.size());
    mesh->index_count = static_cast<std::uint32_t>(indices.size());

    if (g_deferred_meshes != nullptr) {
        keep(*mesh);
        g_deferred_meshes->push_back({mesh, g_retain_mesh_cpu_data});
        return mesh;
    }

    const std::uint64_t reported = detail::reported_errors();
    mesh->id = create_on_renderer(vertices, indices);
    if (mesh->id == 0) {
        delete mesh;
        return detail::fail_unless_reported<Mesh*>(reported, create_failed_message, nullptr);
    }
    mesh->generation = detail::renderer_generation();
    if (g_retain_mesh_cpu_data) {
        keep(*mesh);
    }
    return mesh;
}

} // namespace

Mesh* create_mesh(const std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices) {
    if (!valid_triangles(vertices, indices)) {
        return nullptr;
    }
    std::vector<Vertex3D> filled;
    const std::vector<Vertex3D>& used = with_tangents(vertices, indices, filled);
    return finish_mesh(used, indices, [&](Mesh& mesh) {
        mesh.vertices = filled.empty() ? vertices : std::move(filled);
        mesh.indices = indices;
    });
}

bool update_mesh_vertices(Mesh* mesh, const std::vector<Vertex3D>& vertices) {
    detail::Renderer* renderer = detail::active_renderer();
    if (mesh == nullptr || renderer == nullptr || vertices.size() != mesh->vertex_count) {
        return detail::fail(update_count_message);
    }

    // Tangents can be generated only while the mesh keeps its indices.
    std::vector<Vertex3D> filled;
    const std::vector<Vertex3D>& used =
        mesh->indices.size() == mesh->index_count ? with_tangents(vertices, mesh->indices, filled) : vertices;

    if (!renderer->update_mesh_vertices(detail::current_mesh_id(*mesh), used.data(), used.size())) {
        return detail::fail(update_failed_message);
    }
    return true;
}

void destroy_mesh(Mesh* mesh) {
    if (mesh == nullptr) {
        return;
    }
    // An id of an earlier display means nothing to today's renderer (it may
    // even name another mesh there), so only the record is freed then.
    detail::Renderer* renderer = detail::active_renderer();
    if (const std::uint32_t id = detail::current_mesh_id(*mesh); id != 0 && renderer != nullptr) {
        renderer->destroy_mesh(id);
    }
    delete mesh;
}

bool mesh_cpu_data_retained() {
    return g_retain_mesh_cpu_data;
}

void set_mesh_cpu_data_retained(bool retain) {
    g_retain_mesh_cpu_data = retain;
}

namespace detail {

Mesh* create_mesh_from_owned(std::vector<Vertex3D>&& vertices, std::vector<std::uint32_t>&& indices) {
    if (!valid_triangles(vertices, indices)) {
        return nullptr;
    }
    if (tangents_missing(vertices)) {
        generate_tangents(vertices, indices);
    }
    return finish_mesh(vertices, indices, [&](Mesh& mesh) {
        mesh.vertices = std::move(vertices);
        mesh.indices = std::move(indices);
    });
}

DeferredMeshScope::DeferredMeshScope(std::vector<DeferredMesh>& target) : previous_(g_deferred_meshes) {
    g_deferred_meshes = &target;
}

DeferredMeshScope::~DeferredMeshScope() {
    g_deferred_meshes = previous_;
}

std::uint32_t current_mesh_id(const Mesh& mesh) {
    return id_of_current_renderer(mesh.generation, mesh.id);
}

bool upload_deferred_mesh(const DeferredMesh& record) {
    Mesh* mesh = record.mesh;
    if (mesh == nullptr) {
        return fail(create_failed_message);
    }
    // A record whose copies were already dropped has no data left to upload.
    const std::uint64_t reported = reported_errors();
    const std::uint32_t id = mesh->vertices.empty() ? 0 : create_on_renderer(mesh->vertices, mesh->indices);
    if (id == 0) {
        return fail_unless_reported(reported, create_failed_message);
    }
    mesh->id = id;
    mesh->generation = renderer_generation();
    if (!record.retain_cpu_data) {
        std::vector<Vertex3D>().swap(mesh->vertices);
        std::vector<std::uint32_t>().swap(mesh->indices);
    }
    return true;
}

} // namespace detail
} // namespace ov
