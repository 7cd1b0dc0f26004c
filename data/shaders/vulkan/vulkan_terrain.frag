#version 450
#extension GL_GOOGLE_include_directive : require
// Terrain shading on Vulkan: the declarations the shading shared with
// OpenGL (glsl/terrain_shading.glsl) reads, in this back end's sets and
// environment block; glsl/terrain.frag's header says what the layer,
// average, macro and terrain vectors mean. One program serves every draw:
// each feature the OpenGL back end compiles in or out is compiled in here
// (the OV_ defines before the includes) and tested on the values that switch
// it off.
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
#define OV_LIT 1
#define OV_SHADOW 1
#define OV_LOCAL_LIGHTS 1
#define OV_LOCAL_SHADOWS 1
#define OV_FOG 1
#define OV_TERRAIN_NORMALS 1
#include "common_lighting.glsl"
#include "terrain_shading.glsl"

void main() {
    oColour = vec4(terrain_colour(vTerrain, vEye), 1.0);
}
