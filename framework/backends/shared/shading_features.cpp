#include "backends/shared/shading_features.h"

#include <algorithm>
#include <array>

namespace ov::detail {
namespace {

// The texel of a normal pointing straight out of the surface.
constexpr std::array<std::uint8_t, 3> flat_normal_rgb{128, 128, 255};

bool any_xyz(const glm::vec4& v) {
    return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}

// The shaders add max(emissive, 0): only a channel above 0 (or NaN) adds.
bool any_xyz_above_zero(const glm::vec4& v) {
    return !(v.x <= 0.0f && v.y <= 0.0f && v.z <= 0.0f);
}

// The shaders truncate counts to whole numbers, so only 1 or more counts.
bool counts_one(float count) {
    return count >= 1.0f;
}

// Each test mirrors the shader's own test of the same uniform, so a feature
// left out here is one the shader would have skipped anyway.
std::uint32_t lighting_features(const MeshDrawParams& params) {
    std::uint32_t features = 0;
    if (any_xyz(params.light)) {
        features |= feature_3d::lit;
        if (params.shadow.x >= 0.5f && params.shadow.x <= 1.5f) features |= feature_3d::shadow;
        if (counts_one(params.camera_position.w)) {
            features |= feature_3d::local_lights;
            if (counts_one(params.shadow.w)) features |= feature_3d::local_shadows;
        }
    }
    if (params.pbr.x > 0.5f) {
        features |= feature_3d::pbr;
        if (params.material_map != 0) features |= feature_3d::material_map;
    }
    if (any_xyz(params.fog_beta)) features |= feature_3d::fog;
    return features;
}

} // namespace

std::uint32_t mesh_features(const MeshDrawParams& params, bool flat_normal_map) {
    std::uint32_t features = 0;
    if (params.texture != 0) features |= feature_3d::texture;
    if (!(params.light_colour.w <= 0.0f)) features |= feature_3d::alpha_test;
    if (params.emissive.w > 0.0f) features |= feature_3d::translucent;
    // A caster writes only its depth: no lighting, fog or material terms.
    if (params.shadow.x > 1.5f) return features | feature_3d::caster;
    features |= lighting_features(params);
    if (any_xyz_above_zero(params.emissive)) features |= feature_3d::emissive;
    // Id 0 binds the white texture, which the shader already reads as none.
    const bool mapped = params.normal_map != 0 && !flat_normal_map;
    if ((features & feature_3d::lit) != 0 && mapped) features |= feature_3d::normal_map;
    return features;
}

std::uint32_t terrain_features(const MeshDrawParams& params) {
    std::uint32_t features = lighting_features(params);
    if (params.terrain_normals != 0) features |= feature_3d::terrain_normals;
    return features;
}

bool is_flat_normal_texel(std::int32_t width, std::int32_t height, const std::uint8_t* rgba) {
    return width == 1 && height == 1 && rgba != nullptr &&
           std::equal(flat_normal_rgb.begin(), flat_normal_rgb.end(), rgba);
}

} // namespace ov::detail
