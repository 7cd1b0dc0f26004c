// Lighting, shadows and fog shared by mesh shading (mesh3d.frag) and terrain
// shading (terrain.frag), included by both after their own declarations: the
// directional light with its shadow map, up to 16 local point or spot lights,
// four of them with shadows from the local atlas, Lambertian or physically
// based reflection, and fog.
//
// Shadow maps are RGBA8 colour targets: window depth is packed into rgb as a
// 24-bit number with alpha 1 (so copies into the atlas are exact under any
// blend) and read back unfiltered with texelFetch. A white clear decodes to
// the far plane.
//
// OV_LOCAL_SHADOWS (defined by the back end when a draw has shadowed local
// lights) compiles the atlas lookups in; a program may define
// LOCAL_SHADOWS_ON as the constant they are made under (the Vulkan programs'
// specialisation constant). The constants, depth packing and reflection
// models are in lighting_model.glsl, which the HLSL mesh program reads too.
//
// The Vulkan programs (data/shaders/vulkan) include this file too, with
// OV_VULKAN defined: they declare the names below in their own descriptor
// sets and environment block (whose layouts differ between mesh and terrain)
// and define LOCAL_LIGHT_COUNT, and their render targets hold row 0 at the
// top, so the shadow lookups count rows the other way.

#ifndef OV_VULKAN
uniform sampler2D uShadowMap;
uniform sampler2D uLocalShadowMap;

uniform vec4 uFogColour;
uniform vec4 uFogBeta;
uniform vec4 uFogView;
uniform vec4 uCameraPosition; // w: local-light count
uniform vec4 uLocals[160];    // 16 lights x 4, then 4 shadowed lights x 24
uniform mat4 uShadowMatrix;
uniform vec4 uShadow; // mode, bias, world texel size, shadowed-light count

#define LOCAL_LIGHT_COUNT uCameraPosition.w
#endif

#include "lighting_model.glsl"

// The texel row at height `up` (0 the bottom of the light's view, 1 the top)
// of a map `rows` texels high, and the first row of atlas tile row `tile_row`
// (counted from the top) of tiles `tile` texels high.
#ifdef OV_VULKAN
int map_row(float up, int rows) {
    return int((1.0 - up) * float(rows));
}
int atlas_tile_row(int tile_row, int rows, int tile) {
    return tile_row * tile;
}
#else
// Texel rows run bottom up, tiles are placed from the top.
int map_row(float up, int rows) {
    return int(up * float(rows));
}
int atlas_tile_row(int tile_row, int rows, int tile) {
    return rows - (tile_row + 1) * tile;
}
#endif

// The fraction of a 3 x 3 texel neighbourhood of the directional shadow map
// that does not occlude this point.
float directional_shadow(vec3 world, vec3 normal) {
    if (uShadow.x < 0.5 || uShadow.x > 1.5) return 1.0;
    vec4 clip = uShadowMatrix * vec4(world + normal * (uShadow.z * NORMAL_OFFSET_TEXELS), 1.0);
    vec3 coord = (clip.xyz / clip.w) * 0.5 + 0.5;
    if (any(lessThan(coord, vec3(0.0))) || any(greaterThan(coord, vec3(1.0)))) return 1.0;
    ivec2 size = textureSize(uShadowMap, 0);
    ivec2 centre = ivec2(int(coord.x * float(size.x)), map_row(coord.y, size.y));
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            ivec2 texel = clamp(centre + ivec2(x, y), ivec2(0), size - 1);
            float stored = decode_depth(texelFetch(uShadowMap, texel, 0).rgb);
            lit += coord.z - uShadow.y <= stored ? 1.0 : 0.0;
        }
    }
    return lit / 9.0;
}

// Shadow of local light `light` from its tiles in the atlas: one face for a
// spot light, for a point light the face along the major axis (+x, -x, +y,
// -y, +z, -z); face j of slot s is tile (j % 3, 2 s + j / 3) from the top left.
float local_shadow(int light, vec3 world, bool spot) {
    vec4 terms = uLocals[light * LOCAL_VECTORS + 3]; // slot, near, far
    int shadowed = clamp(int(uShadow.w), 0, MAX_SHADOWED_LIGHTS);
    int slot = int(terms.x);
    if (terms.x < -0.5 || slot >= shadowed) return 1.0;
    vec3 offset = world - uLocals[light * LOCAL_VECTORS].xyz;
    int face = 0;
    if (!spot) {
        vec3 a = abs(offset);
        if (a.x >= a.y && a.x >= a.z) {
            face = offset.x >= 0.0 ? 0 : 1;
        } else if (a.y >= a.z) {
            face = offset.y >= 0.0 ? 2 : 3;
        } else {
            face = offset.z >= 0.0 ? 4 : 5;
        }
    }
    int base = SHADOWED_FIRST + slot * SHADOWED_VECTORS + face * FACE_VECTORS;
    mat4 face_matrix = mat4(uLocals[base], uLocals[base + 1], uLocals[base + 2], uLocals[base + 3]);
    vec4 clip = face_matrix * vec4(world, 1.0);
    if (clip.w <= 0.0) return 1.0;
    vec3 ndc = clip.xyz / clip.w;
    if (any(greaterThan(abs(ndc), vec3(1.0)))) return 1.0;

    ivec2 atlas = textureSize(uLocalShadowMap, 0);
    int tile = atlas.x / ATLAS_COLUMNS;
    if (tile <= 0) return 1.0;
    ivec2 origin = ivec2((face % ATLAS_COLUMNS) * tile, atlas_tile_row(2 * slot + face / ATLAS_COLUMNS, atlas.y, tile));
    vec2 within = ndc.xy * 0.5 + 0.5;
    ivec2 centre = ivec2(int(within.x * float(tile)), map_row(within.y, tile));
    float current = linear_depth(ndc.z, terms.y, terms.z);
    float bias = max(0.05, current * 0.02);
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            ivec2 texel = origin + clamp(centre + ivec2(x, y), ivec2(0), ivec2(tile - 1));
            float stored = decode_depth(texelFetch(uLocalShadowMap, texel, 0).rgb);
            lit += current <= linear_depth(stored * 2.0 - 1.0, terms.y, terms.z) + bias ? 1.0 : 0.0;
        }
    }
    return lit / 9.0;
}

vec3 apply_fog(vec3 colour) {
    if (uFogBeta.x + uFogBeta.y + uFogBeta.z <= 0.0) return colour;
    vec2 ndc = gl_FragCoord.xy * uFogView.zw * 2.0 - 1.0;
    float distance = length(vec3(ndc * uFogView.xy, 1.0)) / gl_FragCoord.w;
    vec3 transmittance = exp(-uFogBeta.xyz * distance);
    return colour * transmittance + uFogColour.rgb * (1.0 - transmittance);
}
