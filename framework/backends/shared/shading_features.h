#pragma once
// The shading features of the built-in mesh and terrain programs that a draw
// record turns on. A software rasteriser runs every instruction of a shader
// whatever its uniforms say, so each back end compiles a feature a draw
// leaves off out of that draw's program (OpenGL with a define per feature,
// Vulkan with a specialisation constant) instead of skipping it by a uniform
// branch. Pure functions of the record; any thread.

#include "core/renderer_records.h"

#include <array>
#include <cstdint>

namespace ov::detail {

// A bit off means the draw certainly does not use the feature; a bit on
// keeps the shader's own test of its uniforms.
namespace feature_3d {
inline constexpr std::uint32_t texture = 1u << 0;          // a colour texture is bound
inline constexpr std::uint32_t alpha_test = 1u << 1;       // an alpha cutoff above 0
inline constexpr std::uint32_t caster = 1u << 2;           // the draw renders into a shadow map
inline constexpr std::uint32_t lit = 1u << 3;              // a light direction is given
inline constexpr std::uint32_t shadow = 1u << 4;           // the directional shadow map is read
inline constexpr std::uint32_t local_lights = 1u << 5;     // at least one local light
inline constexpr std::uint32_t local_shadows = 1u << 6;    // at least one shadowed local light
inline constexpr std::uint32_t pbr = 1u << 7;              // physically based shading
inline constexpr std::uint32_t material_map = 1u << 8;     // a metallic-roughness texture is bound
inline constexpr std::uint32_t fog = 1u << 9;              // any fog coefficient
inline constexpr std::uint32_t terrain_normals = 1u << 10; // a terrain normal array is bound
inline constexpr std::uint32_t normal_map = 1u << 11;      // a normal map that is not flat is bound
inline constexpr std::uint32_t emissive = 1u << 12;        // an emissive colour above 0
inline constexpr std::uint32_t translucent = 1u << 13;     // a blended draw's alpha (the emissive w above 0)
} // namespace feature_3d

// The preprocessor name that turns each feature on in the programs' sources:
// the same in the GLSL and HLSL programs.
struct FeatureDefine {
    std::uint32_t bit;
    const char* name;
};
inline constexpr std::array<FeatureDefine, 14> feature_3d_defines{{
    {feature_3d::texture, "OV_TEXTURE"},
    {feature_3d::alpha_test, "OV_ALPHA_TEST"},
    {feature_3d::caster, "OV_CASTER"},
    {feature_3d::lit, "OV_LIT"},
    {feature_3d::shadow, "OV_SHADOW"},
    {feature_3d::local_lights, "OV_LOCAL_LIGHTS"},
    {feature_3d::local_shadows, "OV_LOCAL_SHADOWS"},
    {feature_3d::pbr, "OV_PBR"},
    {feature_3d::material_map, "OV_MATERIAL_MAP"},
    {feature_3d::fog, "OV_FOG"},
    {feature_3d::terrain_normals, "OV_TERRAIN_NORMALS"},
    {feature_3d::normal_map, "OV_NORMAL_MAP"},
    {feature_3d::emissive, "OV_EMISSIVE"},
    {feature_3d::translucent, "OV_TRANSLUCENT"},
}};

// The features a mesh or terrain draw of `params` needs. `flat_normal_map`
// says the draw's normal map is one texel of the straight-out normal, which
// shades like the interpolated normal, so normal mapping is left out.
std::uint32_t mesh_features(const MeshDrawParams& params, bool flat_normal_map = false);
std::uint32_t terrain_features(const MeshDrawParams& params);

// True when `rgba` (`width` x `height` texels) is one texel of the flat
// normal, the normal map that stands for the interpolated normal; alpha is
// not read.
bool is_flat_normal_texel(std::int32_t width, std::int32_t height, const std::uint8_t* rgba);

} // namespace ov::detail
