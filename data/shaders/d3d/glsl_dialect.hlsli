// Lets an HLSL program include the GLSL files whose code both dialects read
// (glsl/sky_shading.glsl, glsl/lighting_model.glsl): GLSL's names for the
// types and functions they use. Those files keep clear of what the dialects
// spell apart in other ways: vectors made from one value, words HLSL reserves
// ("point"), matrices, textures and the stage's inputs and outputs.

#define OV_HLSL 1

#define vec2 float2
#define vec3 float3
#define vec4 float4
#define fract frac
#define mix lerp

// A global constant is static in HLSL; without it, it is a constant-buffer
// value whose initialiser is ignored.
#define const static const
