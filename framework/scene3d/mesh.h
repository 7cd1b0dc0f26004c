#pragma once
// Meshes: indexed triangle lists of Vertex3D uploaded once to the renderer and
// drawn many times. Creation fills in tangents when none were given, can keep
// a CPU copy of the data, and can be deferred: inside a DeferredMeshScope a
// loader thread builds meshes without touching the renderer, and the main
// thread uploads them later with detail::upload_deferred_mesh.
//
// Threads: main thread, except where a declaration says otherwise.

#include <cstdint>
#include <vector>

#include "draw2d/bitmap.h"
#include "scene3d/draw_records.h"

namespace ov {

// Owned by the caller; freed only by destroy_mesh. Drawable once `id` is not 0.
struct Mesh {
    std::uint32_t id = 0; // the renderer's mesh id; 0 while waiting for upload
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    // The data as created (tangents filled in), kept when the creating thread
    // asked for it and for a deferred mesh until its upload. Vertex updates
    // never change them, so they keep the rest pose.
    std::vector<Vertex3D> vertices;
    std::vector<std::uint32_t> indices;
    // Display generation whose renderer made `id`.
    int generation = 0;
};

// Null with the last error set when the data is not a valid triangle list or
// the renderer cannot make the mesh. Inside a DeferredMeshScope (any thread)
// the mesh is only queued and comes back with id 0.
Mesh* create_mesh(const std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices);

// Replaces the GPU vertices; the count must equal the mesh's. Tangents are
// generated when none are given and the mesh keeps its CPU indices.
bool update_mesh_vertices(Mesh* mesh, const std::vector<Vertex3D>& vertices);

// Null is ignored. Any thread for a mesh that was never uploaded.
void destroy_mesh(Mesh* mesh);

// The calling thread's keep-CPU-data switch (off by default). Any thread;
// each thread has its own.
bool mesh_cpu_data_retained();
void set_mesh_cpu_data_retained(bool retain);

// A plane in y = 0 facing +y, centred on the origin.
Mesh* create_plane_mesh(float width, float depth, Colour colour);
// A UV sphere: `rings` bands from the +y pole down, `segments` around. Null
// with a message for fewer than 3 segments or 2 rings, or for more vertices or
// indices than a mesh's 32-bit counts hold.
Mesh* create_sphere_mesh(float radius, int segments, int rings, Colour colour);
// An axis-aligned cube of edge `size` centred on the origin, four vertices a face.
Mesh* create_cube_mesh(float size, Colour colour);

namespace detail {

// create_mesh for lists the caller gives up: the mesh record takes them over
// instead of copying them, and tangents are generated in place. The lists are
// left unspecified, also on failure. Any thread inside a DeferredMeshScope.
Mesh* create_mesh_from_owned(std::vector<Vertex3D>&& vertices, std::vector<std::uint32_t>&& indices);

// A mesh queued by create_mesh inside a scope; refers to the mesh without
// owning it.
struct DeferredMesh {
    Mesh* mesh = nullptr;         // CPU copies filled, id 0
    bool retain_cpu_data = false; // the creating thread's switch at creation
};

// While alive, create_mesh on this thread queues into `target` instead of
// using the renderer. Scopes nest; each restores the previous list. Any
// thread; a scope is used only on the thread that made it.
class DeferredMeshScope {
public:
    explicit DeferredMeshScope(std::vector<DeferredMesh>& target);
    ~DeferredMeshScope();
    DeferredMeshScope(const DeferredMeshScope&) = delete;
    DeferredMeshScope& operator=(const DeferredMeshScope&) = delete;

private:
    std::vector<DeferredMesh>* previous_;
};

// Creates a queued mesh on the renderer and stores its id; its CPU copies are
// dropped unless the record asks to keep them. Each record once.
bool upload_deferred_mesh(const DeferredMesh& record);

// The mesh's id for today's renderer: 0 for a mesh made under an earlier
// display (its id may name another mesh now) or not yet uploaded, which every
// back end refuses.
std::uint32_t current_mesh_id(const Mesh& mesh);

} // namespace detail
} // namespace ov
