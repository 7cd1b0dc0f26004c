#version 430 core
// Terrain shading: up to eight layers of the albedo texture array blended by
// the per-vertex weights, optional normals from the normal array, a macro
// variation, distance fading to each layer's average colour, and the
// lighting, shadows and fog of mesh shading (common_lighting.glsl); the
// shading itself is in terrain_shading.glsl, which the Vulkan program shares.
//
// uLayers[k]: (array layer, negative for an unused layer; detail tiling: a
//   second sample at this many times the frequency when above 1; world size
//   of one texture repeat; weight exponent, 1 for linear weights).
// uAverage[k]: (average colour of layer k; how far it replaces the texture
//   once faded, 0 to 1).
// uMacro: (array layer of the macro-variation texture, negative for none;
//   its world size; its strength; 1 when uNormals holds normals).
// uTerrain[0]: (eye depth where fading to the averages starts; depth where it
//   is complete, fading off when not beyond the start; normal flattening, 0
//   keeps the normal maps and 1 ignores them; non-PBR specular level).
// uTerrain[1]: reserved.
//
// The back end compiles one variant per set of features a draw uses
// (OV_LIT, OV_SHADOW, OV_LOCAL_LIGHTS, OV_LOCAL_SHADOWS, OV_PBR, OV_FOG,
// OV_TERRAIN_NORMALS); a feature left out is one whose uniforms say it is
// off. Inside a feature the uniforms are still tested.

in vec3 vWorld;
in vec3 vNormal;
in vec4 vWeightsLow;
in vec4 vWeightsHigh;
in vec2 vUv;

uniform sampler2DArray uAlbedo;
uniform sampler2DArray uNormals;

uniform vec4 uTerrain[2];
uniform vec4 uLayers[8];
uniform vec4 uAverage[8];
uniform vec4 uMacro;
uniform vec4 uLight;
uniform vec4 uLightColour;
uniform vec4 uPbr;

out vec4 oColour;

#include "common_lighting.glsl"
#include "terrain_shading.glsl"

void main() {
    oColour = vec4(terrain_colour(uTerrain[0], uCameraPosition.xyz), 1.0);
}
