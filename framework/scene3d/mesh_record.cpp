// Record terms of a mesh draw that depend only on their inputs.

#include "scene3d/mesh_record.h"

#include "draw2d/colour_floats.h"

#include <algorithm>
#include <cmath>

namespace ov::detail {
namespace {

// Local lights: the smallest range, the widest spot cone (degrees), the
// cosine sent for a point light, and the cone term where the cone's soft
// edge is narrower than the shader can divide by.
constexpr float min_light_range = 0.001f;
// Stops the cone short of a half-space: cos(89 degrees) is about 0.017, so a spot's outer cosine
// stays above 0.
constexpr float max_spot_degrees = 89.0f;
// The lowest value a cosine can take, so no direction lies outside a point light's cone.
constexpr float point_light_cos_outer = -1.0f;
constexpr float min_cone_width = 0.001f;
constexpr float narrow_cone_term = 1.0f / min_cone_width; // 999.99994 in single precision
// Real slots count from 0, so a negative one marks a light without a shadow.
constexpr float no_shadow_slot = -1.0f;

// A blended draw's alpha never reaches 0, so the shaders can tell it is blended.
constexpr float min_blended_alpha = 0.0001f;
// Goes into normal_rows[0].w, which holds the material's red for other draws.
constexpr float terrain_marker = -1.0f;

// Terrain layer floors.
constexpr float min_layer_count = 1.0f;
constexpr float min_layer_scale = 0.001f;

const glm::vec4 initial_light_colour{1.0f, 1.0f, 1.0f, 0.0f};
// x is the PBR switch: 0 here, 1 once fill_pbr_terms has run.
const glm::vec4 initial_pbr{0.0f, 1.0f, 1.0f, 1.0f};
const glm::vec3 initial_macro{-1.0f, 1.0f, 0.0f};

float clamp01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

// Integers are sent as floats because they share vectors with float terms. A layer_int_a of 0
// becomes 1 and a layer_scale of 0 becomes 0.001. The floor is the first argument of std::max, so
// a NaN scale also ends at the floor.
void fill_terrain_layers(MeshDrawParams& params, const TerrainLayers& layers) {
    params.terrain_albedo = layers.albedo_array;
    params.terrain_normals = layers.normal_array;
    for (int k = 0; k < terrain_layer_count; ++k) {
        params.layers[k] = glm::vec4(static_cast<float>(layers.layer_index[k]),
                                     std::max(min_layer_count, static_cast<float>(layers.layer_int_a[k])),
                                     std::max(min_layer_scale, layers.layer_scale[k]),
                                     std::max(min_layer_count, static_cast<float>(layers.layer_int_b[k])));
        params.average[k] = glm::vec4(layers.average_colour[k], layers.average_weight[k]);
    }
    params.macro = glm::vec3(static_cast<float>(layers.macro_int), std::max(min_layer_scale, layers.macro_scale),
                             layers.macro_term);
}

// Shadowed lights the map really holds: never more than the record has room for.
int usable_shadowed_lights(const LocalShadowMap3D& map) {
    return std::clamp(map.light_count, 0, max_shadowed_lights_3d);
}

} // namespace

MeshDrawParams initial_mesh_record() {
    MeshDrawParams params{};
    params.light_colour = initial_light_colour;
    params.pbr = initial_pbr;
    params.macro = initial_macro;
    return params;
}

void fill_normal_rows(MeshDrawParams& params, const glm::mat4& model, Colour colour) {
    // Row i of the inverse transpose is column i of the inverse.
    const glm::mat3 inverse = glm::inverse(glm::mat3(model));
    // Only the 3 x 3 part is inverted, so translation has no effect on normals. A model that
    // scales x by 2 gives row 0 = (0.5, 0, 0), with the colour's red in w.
    const glm::vec4 channels = colour_floats(colour);
    for (int i = 0; i < 3; ++i) {
        params.normal_rows[i] = glm::vec4(inverse[i], channels[i]);
    }
}

void fill_blend_and_terrain(MeshDrawParams& params, const Material& material) {
    if (!material.terrain) {
        // A blend mode that is neither opaque nor additive is sent as alpha blending. The
        // material's alpha travels in emissive.w, so an alpha of 0 is stored as 0.0001, while
        // opaque draws leave it at 0.
        if (material.blend != blend_opaque) {
            params.blend = material.blend == blend_additive ? blend_additive : blend_alpha;
            params.emissive.w = std::max(min_blended_alpha, colour_floats(material.colour).a);
        }
        return;
    }
    const float* terms = material.terrain_terms;
    // Terrain reuses the three normal rows for its marker and the first seven terrain terms,
    // overwriting what fill_normal_rows stored.
    params.normal_rows[0] = glm::vec4(0.0f, 0.0f, 0.0f, terrain_marker);
    params.normal_rows[1] = glm::vec4(terms[0], terms[1], terms[2], terms[3]);
    params.normal_rows[2] = glm::vec4(terms[4], terms[5], terms[6], 0.0f);
    // Terrain is opaque whatever blend mode the material names.
    params.blend = blend_opaque;
    // Without an albedo array the layer fields stay zero and macro keeps its starting -1 in x.
    if (material.terrain_layers && material.terrain_layers->albedo_array != 0) {
        fill_terrain_layers(params, *material.terrain_layers);
    }
}

LocalLightGpu local_light_entry(const LocalLight3D& light, const LocalShadowSlot* shadow) {
    LocalLightGpu entry;
    entry.position_range = glm::vec4(light.position, std::max(min_light_range, light.range));
    float cos_outer = point_light_cos_outer;
    if (is_spot_light(light)) {
        // The inner angle is limited to this capped outer angle further down, so the inner cosine
        // is not the smaller one and the width does not go negative.
        const float outer = std::min(light.outer_degrees, max_spot_degrees);
        cos_outer = std::cos(glm::radians(outer));
        const float cos_inner =
            light.inner_degrees < 0.0f ? 1.0f : std::cos(glm::radians(std::min(light.inner_degrees, outer)));
        // The reciprocal turns a cosine difference into a 0 to 1 ramp across the soft edge. An
        // outer angle of 60 degrees and a negative inner one give 1 - 0.5 = 0.5 and a term of 2;
        // equal angles give width 0 and take the narrow term.
        const float width = cos_inner - cos_outer;
        entry.axis_cone =
            glm::vec4(glm::normalize(light.direction), width >= min_cone_width ? 1.0f / width : narrow_cone_term);
    }
    // A negative intensity counts as 0, so a light cannot subtract colour.
    entry.colour_cos_outer = glm::vec4(light.colour * std::max(0.0f, light.intensity), cos_outer);
    entry.shadow_terms = shadow
                             ? glm::vec4(static_cast<float>(shadow->slot), shadow->near_plane, shadow->far_plane, 0.0f)
                             : glm::vec4(no_shadow_slot, 0.0f, 0.0f, 0.0f);
    return entry;
}

void fill_local_lights(MeshDrawParams& params, const std::vector<LocalLight3D>& lights,
                       const LocalShadowMap3D* local_shadow) {
    // Lights beyond the limit are dropped, so the order of the list decides which ones are kept.
    const int light_count = static_cast<int>(std::min(lights.size(), static_cast<std::size_t>(max_local_lights_3d)));
    // Zero also stands for a null map, which is why the tests on `shadowed` below guard each use
    // of the pointer.
    const int shadowed = local_shadow ? usable_shadowed_lights(*local_shadow) : 0;
    params.camera_position.w = static_cast<float>(light_count);
    for (int i = 0; i < light_count; ++i) {
        // light_slot is indexed by light, the planes by slot: if light 3 has slot 0, its planes
        // are near_plane[0] and far_plane[0]. A slot outside 0 to shadowed - 1 leaves the light
        // lit but unshadowed.
        LocalShadowSlot slot;
        const bool has_slot =
            shadowed > 0 && local_shadow->light_slot[i] >= 0 && local_shadow->light_slot[i] < shadowed;
        if (has_slot) {
            slot.slot = local_shadow->light_slot[i];
            slot.near_plane = local_shadow->near_plane[slot.slot];
            slot.far_plane = local_shadow->far_plane[slot.slot];
        }
        params.locals[i] = local_light_entry(lights[static_cast<std::size_t>(i)], has_slot ? &slot : nullptr);
    }
    if (shadowed == 0) {
        return;
    }
    params.shadow.w = static_cast<float>(shadowed);
    params.local_shadow_map = local_shadow->atlas ? local_shadow->atlas->texture : 0;
    for (int s = 0; s < shadowed; ++s) {
        // Limits the copy to the room in the record. Matrices past the light's face count keep the
        // values they had.
        const int faces = std::clamp(local_shadow->face_count[s], 0, shadow_faces_per_light_3d);
        std::copy_n(local_shadow->face_matrices[s], faces, params.shadowed[s].faces);
    }
}

void fill_pbr_terms(MeshDrawParams& params, const Material& material) {
    params.pbr = glm::vec4(1.0f, clamp01(material.metallic), clamp01(material.roughness), clamp01(material.occlusion));
    // Emissive has no upper limit, only a floor of 0. w is carried over because
    // fill_blend_and_terrain has stored a blended draw's alpha there.
    params.emissive = glm::vec4(glm::max(material.emissive, glm::vec3(0.0f)), params.emissive.w);
}

} // namespace ov::detail
