#pragma once
// Shadow maps: the directional light's map, rendered in a shadow pass, and the
// local lights' maps, rendered face by face into one atlas.
//
// A pass binds the map's own surface in the active-surface slot with the
// light's view-projection in place of the camera's; mesh draws made meanwhile
// become shadow-caster draws. Maps are owned by the caller; the current maps
// (set_shadow_map_3d, set_local_shadow_map_3d) are read by every later lit
// draw. Everything here is main-thread only.

#include "scene3d/surface3d.h"

#include <functional>

namespace ov {

// Smallest edge of a shadow map or of one local shadow face, in pixels.
inline constexpr int min_shadow_map_size = 64;

struct ShadowMap3D {
    Surface3D* surface = nullptr; // owned, single-sample, size x size
    std::int32_t size = 0;        // at least min_shadow_map_size
    glm::mat4 light_matrix{1.0f}; // view-projection of the last pass
    float texel_size = 0.0f;      // world size of one texel in the last pass
};

// Faces of slot s lie in the atlas at x = (face % 3) * face_size,
// y = (2 * s + face / 3) * face_size.
inline constexpr int shadow_atlas_columns = 3;
inline constexpr int shadow_atlas_rows_per_light = 2;

struct LocalShadowMap3D {
    Surface3D* surface = nullptr; // owned, single-sample, face_size x face_size; one face at a time
    Bitmap* atlas = nullptr;      // owned render target, 3 x face_size by 2 x face_size x max_lights
    std::int32_t face_size = 0;
    std::int32_t max_lights = 1;  // 1 to max_shadowed_lights_3d
    std::int32_t light_count = 0; // shadowed lights of the last render
    // Per local light (index into the local-light list): its slot, or -1.
    std::int32_t light_slot[max_local_lights_3d] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t face_count[max_shadowed_lights_3d] = {}; // 1 spot, 6 point
    float near_plane[max_shadowed_lights_3d] = {};
    float far_plane[max_shadowed_lights_3d] = {};
    glm::mat4 face_matrices[max_shadowed_lights_3d][shadow_faces_per_light_3d] = {};
};

// Null with the reason in the last error for a size below 64.
ShadowMap3D* create_shadow_map_3d(int size);
// Ends its running pass and stops it being current first; null is ignored.
void destroy_shadow_map_3d(ShadowMap3D* map);
// Begins a pass covering a cube of half-size `extent` around `centre`, seen
// along the current light; the view moves only in whole texels. Refused for
// an extent that is not a positive finite number.
bool begin_shadow_pass_3d(ShadowMap3D* map, const glm::vec3& centre, float extent);
void end_shadow_pass_3d();
// The map later lit draws receive shadows from (null: none) and its depth bias.
void set_shadow_map_3d(const ShadowMap3D* map, float bias);
// The current map; writes the bias through a non-null pointer.
ShadowMap3D* get_shadow_map_3d(float* bias);

// `max_lights` is clamped to 1..4; null with the reason in the last error.
LocalShadowMap3D* create_local_shadow_map_3d(int face_size, int max_lights);
// Null is ignored. Called by the casters of the map's own render, it frees
// the map once the face being drawn ends, and that render returns false.
void destroy_local_shadow_map_3d(LocalShadowMap3D* map);
// Gives the first shadow-casting local lights slots and renders every face of
// each into the atlas, calling `draw_casters` once per face: it must draw all
// shadow casters each time.
bool render_local_shadows_3d(LocalShadowMap3D* map, const std::function<void()>& draw_casters);
void set_local_shadow_map_3d(const LocalShadowMap3D* map);
LocalShadowMap3D* get_local_shadow_map_3d();

} // namespace ov
