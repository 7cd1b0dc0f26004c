#pragma once
// Mesh submission: every 3D draw becomes one per-draw record, built from the
// active surface's camera, the lights and shadow maps, the environment's fog
// and the material, and handed to the renderer. During a shadow pass the same
// calls draw shadow casters instead (only opaque, lit, non-terrain materials;
// the others draw nothing and succeed).
//
// All draws need an active 3D surface (begin_surface_3d or a shadow pass).
// Each accepted draw is counted in the frame statistics. Main thread only.

#include "scene3d/draw_records.h"
#include "scene3d/instance_pool.h"
#include "scene3d/mesh.h"

#include <vector>

namespace ov {

// One mesh with a model matrix.
bool draw_mesh(const Mesh* mesh, const glm::mat4& model, const Material& material);
// Every instance the buffer holds, in one draw; an empty buffer draws nothing
// and succeeds.
bool draw_mesh_instanced(const Mesh* mesh, const InstanceBuffer* instances, const Material& material);
// The instances through a transient buffer of this frame's pool: each such
// draw takes its own buffer until the frame ends. An empty list succeeds.
bool draw_mesh_instanced(const Mesh* mesh, const std::vector<InstanceData3D>& instances, const Material& material);

// Draws recorded for later submission, in recording order. Refers to meshes
// and instance buffers without owning them: they must outlive the submission.
struct RenderQueue3D {
    struct Entry {
        const Mesh* mesh = nullptr;
        glm::mat4 model{1.0f};
        Material material{};
        const InstanceBuffer* instances = nullptr; // null: a single draw with `model`
    };

    std::vector<Entry> entries;

    void draw_mesh(const Mesh* mesh, const glm::mat4& model, const Material& material);
    // Records the buffer with the identity matrix; a null buffer draws the mesh once.
    void draw_mesh_instanced(const Mesh* mesh, const InstanceBuffer* instances, const Material& material);
};

// Draws every entry in order, also after a failed one; true when none failed.
// The queue is neither sorted nor emptied.
bool submit_render_queue(const RenderQueue3D& queue);

} // namespace ov
