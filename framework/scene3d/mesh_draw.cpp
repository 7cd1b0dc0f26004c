// Mesh submission, instanced draws and the render queue. Main thread.

#include "scene3d/mesh_draw.h"

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "core/system.h"
#include "draw2d/pixels.h"
#include "scene3d/atmosphere.h"
#include "scene3d/mesh_record.h"
#include "scene3d/shadow_map.h"
#include "scene3d/surface3d.h"

namespace ov {
namespace {

// A normal pointing straight out of the surface.
constexpr Colour flat_normal_colour{128, 128, 255, 255};

// The 1 x 1 flat normal map of draws without their own. It belongs to the
// renderer (and display generation) it was uploaded to: a new display may
// place a new renderer at the same address, so both are compared. An old
// record is freed without renderer calls, since its renderer is gone.
class FlatNormalBitmap {
public:
    FlatNormalBitmap() = default;
    FlatNormalBitmap(const FlatNormalBitmap&) = delete;
    FlatNormalBitmap& operator=(const FlatNormalBitmap&) = delete;
    ~FlatNormalBitmap() { forget(); }

    // Creates the bitmap on first use and again after a change of renderer or generation. If
    // creation fails nothing is kept, so the next call tries again.
    Bitmap* get() {
        detail::Renderer* renderer = detail::active_renderer();
        const int generation = detail::renderer_generation();
        if (bitmap_ && (renderer_ != renderer || generation_ != generation)) {
            forget();
        }
        if (!bitmap_) {
            bitmap_ = create_bitmap(1, 1);
            if (!bitmap_) {
                return nullptr;
            }
            putpixel(bitmap_, 0, 0, flat_normal_colour);
            // Both values are recorded only once a bitmap exists, and get() consults them only
            // while one is held.
            renderer_ = renderer;
            generation_ = generation;
        }
        return bitmap_;
    }

private:
    // Clearing the pointer makes get() build a new bitmap, and leaves the destructor nothing to
    // delete twice.
    void forget() {
        delete bitmap_;
        bitmap_ = nullptr;
    }

    Bitmap* bitmap_ = nullptr;
    // Used only for comparison and never dereferenced, since the renderer it names may be gone.
    const detail::Renderer* renderer_ = nullptr;
    int generation_ = 0;
};

Bitmap* flat_normal_bitmap() {
    static FlatNormalBitmap flat;
    return flat.get();
}

// The texture id is read after the upload has succeeded, and `id` keeps its old value on failure.
// Callers pass the record's field directly, so a failed upload does not alter the record.
bool upload_texture_id(Bitmap* bitmap, std::uint32_t& id) {
    if (!upload_bitmap(bitmap)) {
        return false;
    }
    id = bitmap->texture;
    return true;
}

// An instance buffer of an earlier display goes on as id 0, which every back
// end refuses, as a mesh of an earlier display does.
bool hand_to_renderer(detail::Renderer& renderer, const Mesh& mesh, const detail::MeshDrawParams& params,
                      const InstanceBuffer* instances) {
    const std::uint32_t id = detail::current_mesh_id(mesh);
    return instances ? renderer.draw_mesh_instanced(id, params, detail::current_instance_buffer_id(*instances),
                                                    instances->count)
                     : renderer.draw_mesh(id, params);
}

// The lit-only terms: directional shadow, local lights and PBR. False only
// when the metallic-roughness texture cannot be uploaded.
bool fill_lit_terms(detail::MeshDrawParams& params, const Material& material) {
    const detail::Lighting3D& lighting = detail::lighting_3d();
    const detail::ActiveSurface3D& active = detail::active_surface_3d();
    const bool directional_shadow = lighting.shadow && lighting.shadow->surface;
    const bool local_lights = !lighting.local_lights.empty();
    // Without these three features the record keeps its starting values and the draw needs no
    // camera terms.
    if (!directional_shadow && !local_lights && !material.pbr) {
        return true;
    }
    // A false result skips shadows, local lights and PBR but is not an error: the mesh is still
    // drawn with the directional light alone.
    if (!detail::apply_pbr_camera(params)) {
        return true;
    }
    if (directional_shadow) {
        const ShadowMap3D& map = *lighting.shadow;
        // x is the mode, y the bias and z the texel size. w is carried over because it belongs to
        // the local lights, which store their shadowed-light count there.
        params.shadow = glm::vec4(detail::shadow_mode_receive, lighting.shadow_bias, map.texel_size, params.shadow.w);
        params.shadow_map = map.surface->bitmap ? map.surface->bitmap->texture : 0;
        params.shadow_matrix = map.light_matrix;
        params.camera_position = glm::vec4(active.camera.position, params.camera_position.w);
    }
    if (local_lights) {
        // Repeated from the branch above because either branch may run alone. fill_local_lights
        // then writes the light count into w, so this assignment has to come first.
        params.camera_position = glm::vec4(active.camera.position, params.camera_position.w);
        detail::fill_local_lights(params, lighting.local_lights, lighting.local_shadow);
    }
    if (material.pbr) {
        // Only the texture id is set here, as fill_pbr_terms leaves the ids alone. A failure ends
        // the draw before the renderer sees the record.
        if (material.metallic_roughness && !upload_texture_id(material.metallic_roughness, params.material_map)) {
            return detail::fail("Unable to upload mesh metallic-roughness texture");
        }
        detail::fill_pbr_terms(params, material);
    }
    return true;
}

// Called after the renderer has accepted a draw. One instanced draw of 100 instances adds 1 to
// instanced_draws and 100 to instances, and leaves mesh_draws unchanged. Terrain does not count as
// blended, because its record is forced to opaque.
void count_draw(const detail::MeshDrawParams& params, const InstanceBuffer* instances) {
    detail::FrameCounters& counters = detail::frame_counters();
    if (instances) {
        ++counters.instanced_draws;
        counters.instances += static_cast<std::uint32_t>(instances->count);
    } else {
        ++counters.mesh_draws;
    }
    if (params.blend != detail::blend_opaque) {
        ++counters.blended_draws;
    }
}

// Every 3D draw ends here; the draw is instanced when `instances` is not null.
bool submit(const Mesh* mesh, const glm::mat4& model, const Material& material, const InstanceBuffer* instances) {
    detail::Renderer* renderer = detail::active_renderer();
    const detail::ActiveSurface3D& active = detail::active_surface_3d();
    if (!mesh || !renderer || !active.surface) {
        return detail::fail("draw_mesh requires a mesh and an active 3D surface");
    }
    // Tested before the caster rule, so instanced terrain fails during a shadow pass too, where
    // single terrain draws are skipped successfully.
    if (instances && material.terrain) {
        return detail::fail("Terrain shading cannot be drawn with draw_mesh_instanced");
    }
    const bool caster = detail::shadow_pass_running();
    if (caster && (material.blend != detail::blend_opaque || !material.lit || material.terrain)) {
        return true; // only opaque lit surfaces cast shadows
    }

    // Starting from the default record gives the fields that later steps skip a defined value.
    detail::MeshDrawParams params = detail::initial_mesh_record();
    params.mvp = active.view_projection * model;
    // Has to precede fill_blend_and_terrain, which replaces these rows with terrain terms for a
    // terrain material.
    detail::fill_normal_rows(params, model, material.colour);
    if (material.texture && !upload_texture_id(material.texture, params.texture)) {
        return detail::fail("Unable to upload mesh texture");
    }
    // Unlit materials get the flat map even when they name a normal map of their own, so the
    // record holds a normal map in both cases.
    Bitmap* normal_map = material.lit && material.normal_map ? material.normal_map : flat_normal_bitmap();
    if (!normal_map || !upload_texture_id(normal_map, params.normal_map)) {
        return detail::fail("Unable to upload mesh normal map");
    }
    params.cull = material.cull;
    detail::fill_blend_and_terrain(params, material);
    if (material.lit) {
        const Light3D& light = detail::lighting_3d().light;
        // The light's direction is negated, so the record holds the unit vector pointing towards
        // the light, with the ambient level in w.
        params.light = glm::vec4(-glm::normalize(light.direction), light.ambient);
        params.light_colour = glm::vec4(light.colour, params.light_colour.w);
    } else {
        // Unlit: no light direction and an ambient level of 1, while light_colour keeps its
        // starting white.
        params.light = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // Set after the branch because the cutoff applies to lit and unlit materials alike.
    params.light_colour.w = material.alpha_cutoff;

    // Casters leave here, without fog, lit terms or frame statistics. Culling is switched off
    // whatever the material asks for, so both sides of a surface reach the shadow map.
    if (caster) {
        params.shadow.x = detail::shadow_mode_caster;
        params.cull = detail::cull_none;
        if (!hand_to_renderer(*renderer, *mesh, params, instances)) {
            return detail::fail("Backend failed to draw the shadow caster");
        }
        return true;
    }

    detail::apply_environment(params, material.fog);
    if (material.lit && !fill_lit_terms(params, material)) {
        return false;
    }
    if (!hand_to_renderer(*renderer, *mesh, params, instances)) {
        return detail::fail("Unable to draw mesh on the active graphics backend");
    }
    count_draw(params, instances);
    return true;
}

} // namespace

bool draw_mesh(const Mesh* mesh, const glm::mat4& model, const Material& material) {
    return submit(mesh, model, material, nullptr);
}

// An empty buffer returns before submit checks anything, so it succeeds even without a mesh or an
// active surface. The model matrix is the identity, which leaves mvp as the plain view-projection.
bool draw_mesh_instanced(const Mesh* mesh, const InstanceBuffer* instances, const Material& material) {
    if (!instances) {
        return detail::fail("draw_mesh_instanced requires an instance buffer");
    }
    if (instances->count == 0) {
        return true;
    }
    return submit(mesh, glm::mat4(1.0f), material, instances);
}

// The empty test comes first so that an empty list takes no buffer from the pool. Otherwise the
// list is written to the transient buffer, which then goes through the overload above.
bool draw_mesh_instanced(const Mesh* mesh, const std::vector<InstanceData3D>& instances, const Material& material) {
    if (instances.empty()) {
        return true;
    }
    InstanceBuffer* buffer = detail::acquire_transient_instance_buffer(instances.size());
    if (!buffer || !update_instance_buffer(buffer, instances)) {
        return false;
    }
    return draw_mesh_instanced(mesh, buffer, material);
}

// The matrix and material are stored by value, so later changes to the caller's copies do not
// reach the entry. Nothing is checked until submission.
void RenderQueue3D::draw_mesh(const Mesh* mesh, const glm::mat4& model, const Material& material) {
    entries.push_back({mesh, model, material, nullptr});
}

void RenderQueue3D::draw_mesh_instanced(const Mesh* mesh, const InstanceBuffer* instances, const Material& material) {
    entries.push_back({mesh, glm::mat4(1.0f), material, instances});
}

bool submit_render_queue(const RenderQueue3D& queue) {
    bool all_drawn = true;
    for (const RenderQueue3D::Entry& entry : queue.entries) {
        // The count is read now, not when the entry was recorded, so a buffer filled in between is
        // drawn with its current contents.
        if (entry.instances && entry.instances->count == 0) {
            continue;
        }
        const bool drawn = entry.instances ? submit(entry.mesh, glm::mat4(1.0f), entry.material, entry.instances)
                                           : submit(entry.mesh, entry.model, entry.material, nullptr);
        // The draw has already run in its own statement; calling submit to the right of && would
        // skip the entries after a failure.
        all_drawn = all_drawn && drawn;
    }
    return all_drawn;
}

} // namespace ov
