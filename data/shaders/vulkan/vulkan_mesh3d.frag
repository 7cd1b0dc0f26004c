#version 450
#extension GL_GOOGLE_include_directive : require
// Mesh shading for vulkan_mesh3d.vert and vulkan_mesh3d_instanced.vert: the
// Vulkan twin of glsl/mesh3d.frag, section for section, with the lighting,
// shadows and fog of glsl/common_lighting.glsl. Each pipeline specialises
// FEATURES to the features its draws use (the bits of
// framework/backends/shared/shading_features.h), so what a draw leaves off is
// compiled out as the OpenGL variants do; inside a feature the uniforms are
// still tested. The default, every bit, serves any draw.
//
// Sets: 0 texture, 1 normal map, 2 the environment block (a slot of the
// frame's buffer), 3 metallic-roughness, 4 shadow map, 5 local-light
// shadow atlas. Push constants: the light vector at byte 112.

#define OV_VULKAN 1

layout(location = 0) in vec3 vClip;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec4 vTangent;
layout(location = 3) in vec4 vColour;
layout(location = 4) in vec2 vUv;
layout(location = 5) flat in vec3 vMaterial;

layout(set = 0, binding = 0) uniform sampler2D uTexture;
layout(set = 1, binding = 0) uniform sampler2D uNormalMap;
// The environment's header is read as storage and its lights as uniforms:
// lavapipe specialises a program on the uniform values its branches test,
// again at every new binding, while the per-pixel light loops read uniform
// memory faster than storage.
layout(set = 2, binding = 1) readonly buffer Environment {
    vec4 uLightColour; // w: alpha cutoff
    vec4 uFogColour;
    vec4 uFogBeta;
    vec4 uFogView;
    vec4 uPbr;      // on, metallic, roughness, occlusion
    vec4 uEmissive; // w: blended alpha, 0 when opaque
    vec4 uCameraRight;
    vec4 uCameraUp;
    vec4 uCameraForward;
    vec4 uCameraPosition; // w: local-light count
    vec4 uShadow;         // mode, bias, world texel size, shadowed-light count
    mat4 uShadowMatrix;
};
// The header values that no branch tests are read again as uniforms: each
// storage load costs every pixel, and a uniform that decides no branch is
// never specialised on.
layout(set = 2, binding = 0) uniform EnvironmentLights {
    vec4 uLightColourValue;                  // uLightColour
    layout(offset = 64) vec4 uPbrValue;      // uPbr
    layout(offset = 80) vec4 uEmissiveValue; // uEmissive
    layout(offset = 240) vec4 uLocals[160];  // 16 lights x 4, then 4 shadowed lights x 24
};
layout(set = 3, binding = 0) uniform sampler2D uMaterial; // metallic in b, roughness in g
layout(set = 4, binding = 0) uniform sampler2D uShadowMap;
layout(set = 5, binding = 0) uniform sampler2D uLocalShadowMap;

layout(push_constant) uniform FragmentPush {
    layout(offset = 112) vec4 uLight; // towards the light, ambient
};

layout(location = 0) out vec4 oColour;

layout(constant_id = 0) const uint FEATURES = 0xFFFFFFFFu;
const bool HAS_TEXTURE = (FEATURES & 1u) != 0u;
const bool HAS_ALPHA_TEST = (FEATURES & 2u) != 0u;
const bool HAS_CASTER = (FEATURES & 4u) != 0u;
const bool HAS_LIT = (FEATURES & 8u) != 0u;
const bool HAS_SHADOW = (FEATURES & 16u) != 0u;
const bool HAS_LOCAL_LIGHTS = (FEATURES & 32u) != 0u;
const bool HAS_LOCAL_SHADOWS = (FEATURES & 64u) != 0u;
const bool HAS_PBR = (FEATURES & 128u) != 0u;
const bool HAS_MATERIAL_MAP = (FEATURES & 256u) != 0u;
const bool HAS_FOG = (FEATURES & 512u) != 0u;
const bool HAS_NORMAL_MAP = (FEATURES & 2048u) != 0u;
const bool HAS_EMISSIVE = (FEATURES & 4096u) != 0u;
const bool HAS_TRANSLUCENT = (FEATURES & 8192u) != 0u;

#define LOCAL_LIGHT_COUNT uCameraPosition.w
#define OV_LOCAL_SHADOWS 1
#define LOCAL_SHADOWS_ON HAS_LOCAL_SHADOWS
#include "common_lighting.glsl"
#include "normal_mapping.glsl"

void main() {
    vec4 texel = HAS_TEXTURE ? texture(uTexture, vUv) : vec4(1.0); // else the white texture
    float alpha = texel.a * vColour.a * (HAS_TRANSLUCENT && uEmissiveValue.w > 0.0 ? uEmissiveValue.w : 1.0);
    if (HAS_ALPHA_TEST && alpha < uLightColour.w) discard;

    if (HAS_CASTER && uShadow.x > 1.5) {
        oColour = vec4(encode_depth(gl_FragCoord.z), 1.0);
        return;
    }
    vec3 view_ray = vClip.z * uCameraForward.xyz + vClip.x * uCameraRight.xyz + vClip.y * uCameraUp.xyz;
    vec3 world = uCameraPosition.xyz + view_ray;
    vec3 albedo = texel.rgb * vColour.rgb * vMaterial;
    // Without the PBR feature uPbr.x is off: no storage load every pixel.
    float occlusion = HAS_PBR && uPbr.x > 0.5 ? uPbrValue.w : 1.0;
    vec3 colour = albedo * uLight.w * occlusion;

    if (HAS_LIT && dot(uLight.xyz, uLight.xyz) > 0.0) {
        vec3 geometric = normalize(vNormal);
        Surface s;
        s.albedo = albedo;
        s.normal = HAS_NORMAL_MAP ? mapped_normal(geometric) : geometric;
        s.view = s.normal;
        s.pbr = false;
        s.metallic = 0.0;
        s.roughness = 1.0;
        if (HAS_PBR && uPbr.x > 0.5) {
            s.view = dot(view_ray, view_ray) > 0.0 ? -normalize(view_ray) : s.normal;
            s.pbr = true;
            vec4 metal_rough = HAS_MATERIAL_MAP ? texture(uMaterial, vUv) : vec4(1.0);
            s.metallic = clamp(uPbr.y * metal_rough.b, 0.0, 1.0);
            s.roughness = clamp(uPbr.z * metal_rough.g, MIN_ROUGHNESS, 1.0);
        }
        vec3 direct = reflected(s, uLight.xyz) * uLightColourValue.rgb;
        if (HAS_SHADOW) direct *= directional_shadow(world, geometric);
        colour += direct;
        if (HAS_LOCAL_LIGHTS) colour += local_lighting(s, world);
    }
    if (HAS_EMISSIVE) colour += max(uEmissiveValue.rgb, vec3(0.0));
    if (HAS_FOG) colour = apply_fog(colour);
    oColour = vec4(colour, alpha);
}
