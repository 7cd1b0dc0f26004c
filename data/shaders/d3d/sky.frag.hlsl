// Sky colour for each view direction: the simple zenith-horizon gradient with
// a sun glow, or single Rayleigh and Mie scattering over a spherical planet;
// then the sun disc and up to four cloud layers, farthest first.
//
// uSky (the 448-byte block, handed over unchanged): 0 (right, aspect * tan)
// 1 (up, tan) 2 (forward, physical) 3 (towards the sun, intensity) 4 (world
// up, viewer altitude) 5 (zenith colour, cosine of the sun's angular radius or
// 2 for no disc) 6 (horizon colour, Mie g) 7 (Rayleigh scattering, Rayleigh
// scale height) 8 (Mie scattering, Mie scale height, planet radius,
// atmosphere height) 9 (world offset) 10 (ground albedo) 11 (sun colour);
// 12 + 4k .. 15 + 4k cloud layer k:
//   (altitude, coverage, density, scale) (softness, wind offset x, wind
//   offset z, thickness) (extinction per thickness, ambient share, billowy
//   1 or 3, wind angle) (stretch along the wind, frequency, detail, coverage
//   bias). A layer of scale 0 is empty.

cbuffer Sky : register(b0) {
    float4 uSky[28]; // named as in the GLSL programs, whose code this one shares
};

struct PixelIn {
    float4 position : SV_Position;
    float2 ndc : TEXCOORD0;
};

#include "glsl_dialect.hlsli"
#include "../glsl/sky_shading.glsl"

float4 main(PixelIn input) : SV_Target {
    return float4(sky_colour(input.ndc), 1.0);
}
