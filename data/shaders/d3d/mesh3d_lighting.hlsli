// Lighting, shadows and fog of the mesh pixel program (mesh3d.frag.hlsl), as
// the GLSL programs' common_lighting.glsl: the lights block and the shadow
// maps, the shared lighting of glsl/lighting_model.glsl and what Direct3D
// does its own way (the texture reads, the rows of the shadow maps, fog from
// the clip position). OV_LOCAL_SHADOWS, defined before this file, lets the
// local lights read the atlas.
//
// Shadow maps are RGBA8 colour targets: window depth is packed into rgb as a
// 24-bit number with alpha 1 (so copies into the atlas are exact under any
// blend) and read back unfiltered. A white clear decodes to the far plane.
// Direct3D keeps texel rows top down: row 0 is the top of what was rendered
// (y = +1 in clip space), in the shadow maps and in the atlas tiles alike.

#include "mesh3d_interface.hlsli"

// Only the bytes in use are filled: the local lights up to their count, the
// shadowed lights only when the draw has a local shadow map.
cbuffer Lights : register(b1) {
    float4 pbr;             // 0: on, metallic, roughness, occlusion
    float4 emissive;        // 16: w blended alpha, 0 when opaque
    float4 camera_right;    // 32: right * tan * aspect
    float4 camera_up;       // 48: up * tan
    float4 camera_forward;  // 64
    float4 camera_position; // 80: w local-light count
    float4 shadow;          // 96: mode, bias, world texel size, shadowed-light count
    float4x4 shadow_matrix; // 112: world to directional light clip
    float4 uLocals[160];    // 176: 16 lights x 4, then from 1200 4 shadowed lights x 24
};

Texture2D shadow_map : register(t3);
Texture2D local_shadow_map : register(t4);

// The shared lighting reads the names of the GLSL programs.
#define LOCAL_LIGHT_COUNT camera_position.w
#include "glsl_dialect.hlsli"
#include "../glsl/lighting_model.glsl"

int2 texture_size(Texture2D map) {
    uint width;
    uint height;
    uint levels;
    map.GetDimensions(0, width, height, levels);
    return int2(width, height);
}

// The matrix of columns c0..c3 (four consecutive vectors of `uLocals`) times
// (p, 1).
float4 apply_columns(int first, float3 p) {
    return uLocals[first] * p.x + uLocals[first + 1] * p.y + uLocals[first + 2] * p.z + uLocals[first + 3];
}

// The fraction of a 3 x 3 texel neighbourhood of the directional shadow map
// that does not occlude this point.
float directional_shadow(float3 world, float3 normal) {
    if (shadow.x < 0.5 || shadow.x > 1.5) return 1.0;
    float4 clip = mul(shadow_matrix, float4(world + normal * (shadow.z * NORMAL_OFFSET_TEXELS), 1.0));
    float3 coord = (clip.xyz / clip.w) * 0.5 + 0.5;
    if (any(coord < 0.0) || any(coord > 1.0)) return 1.0;
    int2 size = texture_size(shadow_map);
    int2 centre = int2(float2(coord.x, 1.0 - coord.y) * float2(size));
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            int2 texel = clamp(centre + int2(x, y), int2(0, 0), size - 1);
            float stored = decode_depth(shadow_map.Load(int3(texel, 0)).rgb);
            lit += coord.z - shadow.y <= stored ? 1.0 : 0.0;
        }
    }
    return lit / 9.0;
}

#ifdef OV_LOCAL_SHADOWS
// Shadow of local light `light_index` from its tiles in the atlas: one face
// for a spot light, for a point light the face along the major axis (+x, -x,
// +y, -y, +z, -z); face j of slot s is tile (j % 3, 2 s + j / 3) from the top
// left. The atlas is checked before the face matrices are read: they are in
// the lights block only when the draw has a local shadow map.
float local_shadow(int light_index, float3 world, bool spot) {
    float4 terms = uLocals[light_index * LOCAL_VECTORS + 3]; // slot, near, far
    int shadowed = clamp(int(shadow.w), 0, MAX_SHADOWED_LIGHTS);
    int slot = int(terms.x);
    if (terms.x < -0.5 || slot >= shadowed) return 1.0;
    int2 atlas = texture_size(local_shadow_map);
    int tile = atlas.x / ATLAS_COLUMNS;
    if (tile <= 0) return 1.0;
    float3 offset = world - uLocals[light_index * LOCAL_VECTORS].xyz;
    int face = 0;
    if (!spot) {
        float3 a = abs(offset);
        if (a.x >= a.y && a.x >= a.z) {
            face = offset.x >= 0.0 ? 0 : 1;
        } else if (a.y >= a.z) {
            face = offset.y >= 0.0 ? 2 : 3;
        } else {
            face = offset.z >= 0.0 ? 4 : 5;
        }
    }
    float4 clip = apply_columns(SHADOWED_FIRST + slot * SHADOWED_VECTORS + face * FACE_VECTORS, world);
    if (clip.w <= 0.0) return 1.0;
    float3 ndc = clip.xyz / clip.w;
    if (any(abs(ndc) > 1.0)) return 1.0;

    int2 origin = int2((face % ATLAS_COLUMNS) * tile, (2 * slot + face / ATLAS_COLUMNS) * tile);
    int2 centre = int2(float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * float(tile));
    float current = linear_depth(ndc.z, terms.y, terms.z);
    float bias = max(0.05, current * 0.02);
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            int2 texel = origin + clamp(centre + int2(x, y), int2(0, 0), int2(tile - 1, tile - 1));
            float stored = decode_depth(local_shadow_map.Load(int3(texel, 0)).rgb);
            lit += current <= linear_depth(stored * 2.0 - 1.0, terms.y, terms.z) + bias ? 1.0 : 0.0;
        }
    }
    return lit / 9.0;
}
#endif

// The distance along the view ray from the clip position: the same as the
// window position over its w, without depending on how the rasteriser
// reports either.
float3 apply_fog(float3 colour, float4 clip) {
    if (fog_beta.x + fog_beta.y + fog_beta.z <= 0.0) return colour;
    float2 ndc = clip.xy / clip.w;
    float distance = length(float3(ndc * fog_view.xy, 1.0)) * clip.w;
    float3 transmittance = exp(-fog_beta.xyz * distance);
    return colour * transmittance + fog_colour.rgb * (1.0 - transmittance);
}
