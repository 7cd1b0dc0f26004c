#version 450
#extension GL_GOOGLE_include_directive : require
// Terrain shading: the Vulkan twin of glsl/terrain.frag (whose header says
// what the layer, average, macro and terrain vectors mean), section for
// section, with the lighting, shadows and fog of glsl/common_lighting.glsl.
// One program serves every draw: each feature the OpenGL back end compiles
// in or out is tested on the values that switch it off.
//
// Sets: 0 albedo array, 1 normal array (the albedo array when there is
// none), 2 the terrain environment block, 4 shadow map, 5 local-light shadow
// atlas; set 3 is not used. Push constants: the light vector at byte 112.

#define OV_VULKAN 1

layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec4 vWeightsLow;
layout(location = 3) in vec4 vWeightsHigh;
layout(location = 4) in vec2 vUv;
layout(location = 5) flat in vec3 vEye;
layout(location = 6) flat in vec4 vTerrain; // the first terrain vector

layout(set = 0, binding = 0) uniform sampler2DArray uAlbedo;
layout(set = 1, binding = 0) uniform sampler2DArray uNormals;
// Header as storage, lights as uniforms, for the reason vulkan_mesh3d.frag gives.
layout(set = 2, binding = 1) readonly buffer Environment {
    vec4 uLightColour;
    vec4 uFogColour;
    vec4 uFogBeta;
    vec4 uFogView;
    vec4 uLayers[8];
    vec4 uAverage[8];
    vec4 uMacro;        // w: 1 when uNormals holds normals
    vec4 uTerrainCount; // xyz: the first terrain vector; w: local-light count
    vec4 uShadow;
    mat4 uShadowMatrix;
    vec4 uPbr;
};
layout(set = 2, binding = 0) uniform EnvironmentLights {
    layout(offset = 448) vec4 uLocals[160];
};
layout(set = 4, binding = 0) uniform sampler2D uShadowMap;
layout(set = 5, binding = 0) uniform sampler2D uLocalShadowMap;

layout(push_constant) uniform FragmentPush {
    layout(offset = 112) vec4 uLight;
};

layout(location = 0) out vec4 oColour;

#define LOCAL_LIGHT_COUNT uTerrainCount.w
#define OV_LOCAL_SHADOWS 1
#include "common_lighting.glsl"

const int LAYERS = 8;
const float SPECULAR_POWER = 32.0;
const float MACRO_NEUTRAL = 2.0; // a mid-grey macro texel leaves the colour unchanged

vec2 layer_uv(int k) {
    return vWorld.xz / max(uLayers[k].z, 0.001);
}

vec3 layer_sample(sampler2DArray array, int k) {
    vec2 uv = layer_uv(k);
    vec3 value = texture(array, vec3(uv, uLayers[k].x)).rgb;
    if (uLayers[k].y > 1.5) value = 0.5 * (value + texture(array, vec3(uv * uLayers[k].y, uLayers[k].x)).rgb);
    return value;
}

void main() {
    float weights[LAYERS];
    float sum = 0.0;
    for (int k = 0; k < LAYERS; ++k) {
        float w = k < 4 ? vWeightsLow[k] : vWeightsHigh[k - 4];
        w = uLayers[k].x < 0.0 ? 0.0 : pow(max(w, 0.0), max(uLayers[k].w, 1.0));
        weights[k] = w;
        sum += w;
    }
    if (sum <= 1e-5) {
        weights[0] = 1.0;
        sum = 1.0;
    }

    float depth = 1.0 / gl_FragCoord.w;
    float fade = vTerrain.y > vTerrain.x
                     ? clamp((depth - vTerrain.x) / (vTerrain.y - vTerrain.x), 0.0, 1.0)
                     : 0.0;
    vec3 geometric = normalize(vNormal);
    // Texture u runs along world x and v along world z.
    vec3 tangent = vec3(1.0, 0.0, 0.0) - geometric * geometric.x;
    tangent = dot(tangent, tangent) > 1e-8 ? normalize(tangent) : vec3(0.0, 0.0, -1.0);
    vec3 bitangent = cross(tangent, geometric);
    vec3 albedo = vec3(0.0);
    vec3 mapped = vec3(0.0);
    for (int k = 0; k < LAYERS; ++k) {
        float w = weights[k] / sum;
        if (w <= 0.0) continue;
        albedo += w * mix(layer_sample(uAlbedo, k), uAverage[k].rgb, fade * clamp(uAverage[k].w, 0.0, 1.0));
        if (uMacro.w > 0.5) mapped += w * (layer_sample(uNormals, k) * 2.0 - 1.0);
    }
    if (uMacro.x >= 0.0) {
        vec3 variation = texture(uAlbedo, vec3(vWorld.xz / max(uMacro.y, 0.001), uMacro.x)).rgb * MACRO_NEUTRAL;
        albedo *= mix(vec3(1.0), variation, clamp(uMacro.z, 0.0, 1.0));
    }
    vec3 normal = geometric;
    if (uMacro.w > 0.5 && dot(mapped, mapped) > 1e-8) {
        vec3 from_map = normalize(tangent * mapped.x + bitangent * mapped.y + geometric * mapped.z);
        normal = normalize(mix(from_map, geometric, clamp(vTerrain.z, 0.0, 1.0)));
    }

    Surface s;
    s.albedo = albedo;
    s.normal = normal;
    vec3 to_eye = vEye - vWorld;
    s.view = dot(to_eye, to_eye) > 0.0 ? normalize(to_eye) : normal;
    s.pbr = uPbr.x > 0.5;
    s.metallic = clamp(uPbr.y, 0.0, 1.0);
    s.roughness = clamp(uPbr.z, MIN_ROUGHNESS, 1.0);
    float occlusion = s.pbr ? uPbr.w : 1.0;

    vec3 colour = albedo * uLight.w * occlusion;
    if (dot(uLight.xyz, uLight.xyz) > 0.0) {
        vec3 direct = uLightColour.rgb;
        direct *= directional_shadow(vWorld, geometric);
        colour += reflected(s, uLight.xyz) * direct;
        if (!s.pbr && vTerrain.w > 0.0) {
            vec3 half_vector = normalize(uLight.xyz + s.view);
            colour += vTerrain.w * pow(max(dot(normal, half_vector), 0.0), SPECULAR_POWER) * direct;
        }
        colour += local_lighting(s, vWorld);
    }
    colour = apply_fog(colour);
    oColour = vec4(colour, 1.0);
}
