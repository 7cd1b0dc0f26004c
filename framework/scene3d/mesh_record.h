#pragma once
// The pieces of a mesh draw's record that depend only on their inputs: the
// starting record, normal rows, blend and terrain terms, local-light entries
// and the local shadows' block. Mesh submission puts them together. Pure; any
// thread.

#include "scene3d/draw_records.h"
#include "scene3d/shadow_map.h"

#include <vector>

namespace ov::detail {

// All zero except light_colour (1, 1, 1, 0), pbr (0, 1, 1, 1) and macro (-1, 1, 0).
MeshDrawParams initial_mesh_record();

// Rows of the inverse transpose of the model's 3 x 3 part, with the
// material colour's red, green and blue in w.
void fill_normal_rows(MeshDrawParams& params, const glm::mat4& model, Colour colour);

// The blended or terrain terms of step "blend and terrain" of a draw.
void fill_blend_and_terrain(MeshDrawParams& params, const Material& material);

// One shader entry of a local light; `shadow` is the light's slot in the
// local shadow map (or null when it has none).
struct LocalShadowSlot {
    int slot = -1;
    float near_plane = 0.0f;
    float far_plane = 0.0f;
};
LocalLightGpu local_light_entry(const LocalLight3D& light, const LocalShadowSlot* shadow);

// The local-light entries (at most max_local_lights_3d) and, with a local
// shadow map holding lights, its shadowed-light block. Writes the light count
// into camera_position.w.
void fill_local_lights(MeshDrawParams& params, const std::vector<LocalLight3D>& lights,
                       const LocalShadowMap3D* local_shadow);

// The PBR factors and emissive colour (texture ids are the caller's).
void fill_pbr_terms(MeshDrawParams& params, const Material& material);

} // namespace ov::detail
