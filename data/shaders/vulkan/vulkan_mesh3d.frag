#version 450
#extension GL_GOOGLE_include_directive : require
// Mesh shading for vulkan_mesh3d.vert and vulkan_mesh3d_instanced.vert: the
// Vulkan twin of glsl/mesh3d.frag, section for section, with the lighting,
// shadows and fog of glsl/common_lighting.glsl. One program serves every
// draw: each feature the OpenGL back end compiles in or out is tested on the
// values that switch it off, and uShadow.x == 2 renders into a shadow map.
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
layout(set = 2, binding = 0) uniform EnvironmentLights {
    layout(offset = 240) vec4 uLocals[160]; // 16 lights x 4, then 4 shadowed lights x 24
};
layout(set = 3, binding = 0) uniform sampler2D uMaterial; // metallic in b, roughness in g
layout(set = 4, binding = 0) uniform sampler2D uShadowMap;
layout(set = 5, binding = 0) uniform sampler2D uLocalShadowMap;

layout(push_constant) uniform FragmentPush {
    layout(offset = 112) vec4 uLight; // towards the light, ambient
};

layout(location = 0) out vec4 oColour;

#define LOCAL_LIGHT_COUNT uCameraPosition.w
#define OV_LOCAL_SHADOWS 1
#include "common_lighting.glsl"

// The normal with the normal map applied. Bitangent = -w * cross(n, t).
vec3 mapped_normal(vec3 normal) {
    vec3 tangent = vTangent.xyz - normal * dot(normal, vTangent.xyz);
    if (dot(tangent, tangent) > 1e-10 && vTangent.w != 0.0) {
        tangent = normalize(tangent);
        vec3 bitangent = -vTangent.w * cross(normal, tangent);
        vec3 texel_normal = texture(uNormalMap, vUv).xyz;
        // All ones is the white texture bound for "no normal map", not a normal.
        if (any(lessThan(texel_normal, vec3(1.0)))) {
            vec3 m = texel_normal * 2.0 - 1.0;
            return normalize(tangent * m.x + bitangent * m.y + normal * m.z);
        }
    }
    return normal;
}

void main() {
    vec4 texel = texture(uTexture, vUv);
    float alpha = texel.a * vColour.a * (uEmissive.w > 0.0 ? uEmissive.w : 1.0);
    if (alpha < uLightColour.w) discard;

    if (uShadow.x > 1.5) {
        oColour = vec4(encode_depth(gl_FragCoord.z), 1.0);
        return;
    }
    vec3 view_ray = vClip.z * uCameraForward.xyz + vClip.x * uCameraRight.xyz + vClip.y * uCameraUp.xyz;
    vec3 world = uCameraPosition.xyz + view_ray;
    vec3 albedo = texel.rgb * vColour.rgb * vMaterial;
    float occlusion = uPbr.x > 0.5 ? uPbr.w : 1.0;
    vec3 colour = albedo * uLight.w * occlusion;

    if (dot(uLight.xyz, uLight.xyz) > 0.0) {
        vec3 geometric = normalize(vNormal);
        Surface s;
        s.albedo = albedo;
        s.normal = mapped_normal(geometric);
        s.view = dot(view_ray, view_ray) > 0.0 ? -normalize(view_ray) : s.normal;
        s.pbr = uPbr.x > 0.5;
        vec4 metal_rough = texture(uMaterial, vUv);
        s.metallic = clamp(uPbr.y * metal_rough.b, 0.0, 1.0);
        s.roughness = clamp(uPbr.z * metal_rough.g, MIN_ROUGHNESS, 1.0);
        if (!s.pbr) {
            s.view = s.normal;
            s.metallic = 0.0;
            s.roughness = 1.0;
        }
        vec3 direct = reflected(s, uLight.xyz) * uLightColour.rgb;
        direct *= directional_shadow(world, geometric);
        colour += direct;
        colour += local_lighting(s, world);
    }
    colour += max(uEmissive.rgb, vec3(0.0));
    colour = apply_fog(colour);
    oColour = vec4(colour, alpha);
}
