// Directional and local shadow maps and their passes. Main thread.

#include "scene3d/shadow_map.h"

#include "core/display.h"
#include "core/error.h"
#include "draw2d/sprite.h"

#include <algorithm>
#include <cmath>

namespace ov {
namespace {

// A looking direction this close to the y axis takes +x as its up vector.
constexpr float vertical_look_limit = 0.99f;
const glm::vec3 default_up{0.0f, 1.0f, 0.0f};
const glm::vec3 vertical_look_up{1.0f, 0.0f, 0.0f};

// The directional light's eye sits this many extents behind the centre, and
// the depth range covers this many extents from the eye.
constexpr float light_eye_distance_extents = 2.0f;
constexpr float light_depth_range_extents = 4.0f;

// Local shadow projections: the near plane is a fraction of the light's
// range, never below a floor, and the far plane at least twice the near one.
constexpr float local_near_per_range = 0.004f;
constexpr float local_near_floor = 0.05f;
constexpr float local_far_floor_at_near_floor = 0.1f;
constexpr float local_far_per_near = 2.0f;

// A spot face covers the cone with a margin, within these limits (degrees).
constexpr float spot_fov_margin_degrees = 6.0f;
constexpr float spot_fov_min_degrees = 20.0f;
constexpr float spot_fov_max_degrees = 170.0f;
// 1 / tan(47 degrees): a 94-degree cube face, so neighbouring faces overlap.
constexpr float point_face_focal = 0.9325151f;

const glm::vec3 point_face_directions[shadow_faces_per_light_3d] = {
    {1.0f, 0.0f, 0.0f},  {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
    {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f},  {0.0f, 0.0f, -1.0f},
};

constexpr std::uint8_t atlas_clear_byte = 255;
// Shadow surfaces clear to the farthest depth.
constexpr float shadow_clear_value = 1.0f;

// The local map render_local_shadows_3d is drawing, and whether the caster
// function destroyed it meanwhile: the map is then freed once its faces end,
// since the render still reads it.
struct RenderingLocalMap {
    LocalShadowMap3D* map = nullptr;
    bool destroy_requested = false;
};
RenderingLocalMap rendering_local_map;

ShadowMap3D* current_shadow_map() {
    return const_cast<ShadowMap3D*>(detail::lighting_3d().shadow);
}

glm::vec3 up_for_look(const glm::vec3& look) {
    return std::fabs(look.y) > vertical_look_limit ? vertical_look_up : default_up;
}

// The directional light's view: a look-at along the light whose x and y
// translations are whole texels, so the shadow does not shimmer as the centre moves.
glm::mat4 snapped_light_view(const glm::vec3& d, const glm::vec3& centre, float extent, float texel) {
    const glm::vec3 s = glm::normalize(glm::cross(d, up_for_look(d)));
    const glm::vec3 u = glm::cross(s, d);
    glm::mat4 view(1.0f);
    for (int column = 0; column < 3; ++column) {
        view[column][0] = s[column];
        view[column][1] = u[column];
        view[column][2] = -d[column];
    }
    view[3][0] = -std::round(glm::dot(s, centre) / texel) * texel;
    view[3][1] = -std::round(glm::dot(u, centre) / texel) * texel;
    view[3][2] = glm::dot(d, centre) - light_eye_distance_extents * extent;
    return view;
}

glm::mat4 light_orthographic(float extent) {
    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f / extent;
    projection[1][1] = 1.0f / extent;
    projection[2][2] = -2.0f / (light_depth_range_extents * extent);
    projection[3][2] = -1.0f;
    projection[3][3] = 1.0f;
    return projection;
}

void end_directional_pass() {
    detail::active_surface_3d().shadow_pass = nullptr;
    detail::deactivate_surface_3d();
}

// Hands out slots to the first shadow-casting local lights.
void assign_light_slots(LocalShadowMap3D& map) {
    map.light_count = 0;
    std::fill(std::begin(map.light_slot), std::end(map.light_slot), -1);
    const std::vector<LocalLight3D>& lights = detail::lighting_3d().local_lights;
    for (std::size_t i = 0; i < lights.size() && i < std::size(map.light_slot); ++i) {
        if (lights[i].casts_shadow && map.light_count < map.max_lights) {
            map.light_slot[i] = map.light_count++;
        }
    }
}

bool clear_atlas(Bitmap* atlas) {
    if (!begin_render_target(atlas)) {
        return false;
    }
    clear_render_target(Colour(atlas_clear_byte, atlas_clear_byte, atlas_clear_byte, atlas_clear_byte));
    end_render_target();
    return true;
}

// Fills the slot's projection range and face matrices from the light.
void prepare_light_faces(LocalShadowMap3D& map, int slot, const LocalLight3D& light) {
    float near_plane = local_near_per_range * light.range;
    float far_floor = local_far_per_near * near_plane;
    if (near_plane <= local_near_floor) {
        near_plane = local_near_floor;
        far_floor = local_far_floor_at_near_floor;
    }
    const float far_plane = std::max(far_floor, light.range);
    const bool spot = detail::is_spot_light(light);
    map.face_count[slot] = spot ? 1 : shadow_faces_per_light_3d;
    map.near_plane[slot] = near_plane;
    map.far_plane[slot] = far_plane;

    float focal = point_face_focal;
    if (spot) {
        const float fov = std::clamp(2.0f * light.outer_degrees + spot_fov_margin_degrees, spot_fov_min_degrees,
                                     spot_fov_max_degrees);
        focal = 1.0f / std::tan(glm::radians(fov) / 2.0f);
    }
    const glm::mat4 projection = detail::square_perspective(focal, near_plane, far_plane);
    for (int face = 0; face < map.face_count[slot]; ++face) {
        const glm::vec3 look = spot ? glm::normalize(light.direction) : point_face_directions[face];
        map.face_matrices[slot][face] =
            projection * detail::look_at_view(light.position, light.position + look, up_for_look(look));
    }
}

// Draws the casters into the face surface, then copies it into its atlas tile.
bool render_face(LocalShadowMap3D& map, int slot, int face, const std::function<void()>& draw_casters) {
    if (!begin_render_target(map.surface->bitmap)) {
        return false;
    }
    detail::activate_surface_3d(map.surface, Camera{}, map.face_matrices[slot][face]);
    detail::active_surface_3d().local_shadow_pass = true;
    detail::clear_bound_3d(shadow_clear_value, shadow_clear_value, shadow_clear_value, shadow_clear_value);
    draw_casters();
    detail::active_surface_3d().local_shadow_pass = false;
    detail::deactivate_surface_3d();

    if (!begin_render_target(map.atlas)) {
        return false;
    }
    const float x = static_cast<float>((face % shadow_atlas_columns) * map.face_size);
    const float y =
        static_cast<float>((shadow_atlas_rows_per_light * slot + face / shadow_atlas_columns) * map.face_size);
    draw_sprite(map.surface->bitmap, x, y);
    end_render_target();
    return true;
}

// Every face of each shadow-casting light, after the atlas is cleared.
bool render_every_face(LocalShadowMap3D& map, const std::function<void()>& draw_casters) {
    assign_light_slots(map);
    if (!clear_atlas(map.atlas)) {
        return false;
    }
    const std::vector<LocalLight3D> lights = detail::lighting_3d().local_lights;
    for (std::size_t i = 0; i < lights.size() && i < std::size(map.light_slot); ++i) {
        const int slot = map.light_slot[i];
        if (slot < 0) {
            continue;
        }
        prepare_light_faces(map, slot, lights[i]);
        for (int face = 0; face < map.face_count[slot]; ++face) {
            if (!render_face(map, slot, face, draw_casters) || rendering_local_map.destroy_requested) {
                return false;
            }
        }
    }
    return true;
}

void free_local_shadow_map(LocalShadowMap3D* map) {
    if (detail::lighting_3d().local_shadow == map) {
        detail::lighting_3d().local_shadow = nullptr;
    }
    destroy_surface_3d(map->surface);
    destroy_bitmap(map->atlas);
    delete map;
}

} // namespace

ShadowMap3D* create_shadow_map_3d(int size) {
    if (size < min_shadow_map_size) {
        return detail::fail("Shadow map size must be at least 64", static_cast<ShadowMap3D*>(nullptr));
    }
    Surface3D* surface = create_surface_3d(size, size, 1);
    if (!surface) {
        return nullptr;
    }
    auto* map = new ShadowMap3D{};
    map->surface = surface;
    map->size = size;
    return map;
}

void destroy_shadow_map_3d(ShadowMap3D* map) {
    if (!map) {
        return;
    }
    if (current_shadow_map() == map) {
        detail::lighting_3d().shadow = nullptr;
    }
    if (detail::active_surface_3d().shadow_pass == map) {
        end_directional_pass();
    }
    destroy_surface_3d(map->surface);
    delete map;
}

bool begin_shadow_pass_3d(ShadowMap3D* map, const glm::vec3& centre, float extent) {
    // A NaN or infinite extent would make every matrix of the pass NaN.
    if (!map || !map->surface || !(extent > 0.0f) || !std::isfinite(extent) || detail::active_surface_3d().surface) {
        return detail::fail("Invalid shadow pass state");
    }
    const glm::vec3 d = glm::normalize(detail::lighting_3d().light.direction);
    const float texel = 2.0f * extent / static_cast<float>(map->size);
    map->light_matrix = light_orthographic(extent) * snapped_light_view(d, centre, extent, texel);
    map->texel_size = texel;
    if (!begin_render_target(map->surface->bitmap)) {
        return false;
    }
    detail::activate_surface_3d(map->surface, Camera{}, map->light_matrix);
    detail::active_surface_3d().shadow_pass = map;
    detail::clear_bound_3d(shadow_clear_value, shadow_clear_value, shadow_clear_value, shadow_clear_value);
    return true;
}

void end_shadow_pass_3d() {
    if (detail::active_surface_3d().shadow_pass) {
        end_directional_pass();
    }
}

void set_shadow_map_3d(const ShadowMap3D* map, float bias) {
    detail::lighting_3d().shadow = map;
    detail::lighting_3d().shadow_bias = bias;
}

ShadowMap3D* get_shadow_map_3d(float* bias) {
    if (bias) {
        *bias = detail::lighting_3d().shadow_bias;
    }
    return current_shadow_map();
}

LocalShadowMap3D* create_local_shadow_map_3d(int face_size, int max_lights) {
    if (face_size < min_shadow_map_size) {
        return detail::fail("Local shadow face size must be at least 64", static_cast<LocalShadowMap3D*>(nullptr));
    }
    Surface3D* surface = create_surface_3d(face_size, face_size, 1);
    if (!surface) {
        return nullptr;
    }
    const int lights = std::clamp(max_lights, 1, max_shadowed_lights_3d);
    Bitmap* atlas =
        create_render_target(shadow_atlas_columns * face_size, shadow_atlas_rows_per_light * face_size * lights);
    if (!atlas) {
        destroy_surface_3d(surface);
        return nullptr;
    }
    auto* map = new LocalShadowMap3D{};
    map->surface = surface;
    map->atlas = atlas;
    map->face_size = face_size;
    map->max_lights = lights;
    return map;
}

void destroy_local_shadow_map_3d(LocalShadowMap3D* map) {
    if (!map) {
        return;
    }
    if (map == rendering_local_map.map) {
        rendering_local_map.destroy_requested = true;
        return;
    }
    free_local_shadow_map(map);
}

bool render_local_shadows_3d(LocalShadowMap3D* map, const std::function<void()>& draw_casters) {
    if (!map || !map->surface || !map->atlas || !draw_casters || !detail::active_renderer() ||
        detail::active_surface_3d().surface) {
        return detail::fail("Invalid local shadow pass state");
    }
    rendering_local_map = {map, false};
    const bool rendered = render_every_face(*map, draw_casters);
    const bool destroyed = rendering_local_map.destroy_requested;
    rendering_local_map = {};
    if (destroyed) {
        free_local_shadow_map(map);
        return detail::fail("The local shadow map was destroyed while its shadows rendered");
    }
    return rendered;
}

void set_local_shadow_map_3d(const LocalShadowMap3D* map) {
    detail::lighting_3d().local_shadow = map;
}

LocalShadowMap3D* get_local_shadow_map_3d() {
    return const_cast<LocalShadowMap3D*>(detail::lighting_3d().local_shadow);
}

} // namespace ov
