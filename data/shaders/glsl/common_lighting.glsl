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
// specialisation constant).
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

#ifndef LOCAL_SHADOWS_ON
#define LOCAL_SHADOWS_ON true
#endif

const float PI = 3.14159265;
const int MAX_LOCAL_LIGHTS = 16;
const int MAX_SHADOWED_LIGHTS = 4;
const int LOCAL_VECTORS = 4;
const int SHADOWED_FIRST = 64;
const int SHADOWED_VECTORS = 24;
const int FACE_VECTORS = 4;
const int ATLAS_COLUMNS = 3;
const float DEPTH_STEPS = 16777215.0; // 2^24 - 1
const float MIN_ROUGHNESS = 0.04;
const float DIELECTRIC_F0 = 0.04;
const float NORMAL_OFFSET_TEXELS = 1.5;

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

vec3 encode_depth(float depth) {
    float v = floor(clamp(depth, 0.0, 1.0) * DEPTH_STEPS + 0.5);
    float r = floor(v / 65536.0);
    float g = floor((v - r * 65536.0) / 256.0);
    float b = v - r * 65536.0 - g * 256.0;
    return vec3(r, g, b) / 255.0;
}

float decode_depth(vec3 colour) {
    vec3 bytes = floor(colour * 255.0 + 0.5);
    return (bytes.r * 65536.0 + bytes.g * 256.0 + bytes.b) / DEPTH_STEPS;
}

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

// Eye distance of a perspective depth in -1..1.
float linear_depth(float ndc_z, float near_plane, float far_plane) {
    return 2.0 * near_plane * far_plane / (far_plane + near_plane - ndc_z * (far_plane - near_plane));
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

struct Surface {
    vec3 albedo;
    vec3 normal;
    vec3 view; // towards the eye
    bool pbr;
    float metallic;
    float roughness;
};

// Light reflected towards the eye per unit of incoming radiance, scaled so
// that a white Lambertian surface facing the light returns 1 in both models.
vec3 reflected(Surface s, vec3 to_light) {
    float n_dot_l = max(dot(s.normal, to_light), 0.0);
    if (!s.pbr) return s.albedo * n_dot_l;
    vec3 h = normalize(to_light + s.view);
    float n_dot_v = max(dot(s.normal, s.view), 1e-4);
    float n_dot_h = max(dot(s.normal, h), 0.0);
    float a = s.roughness * s.roughness;
    float a2 = a * a;
    float d = a2 / (PI * pow(n_dot_h * n_dot_h * (a2 - 1.0) + 1.0, 2.0));
    float k = (s.roughness + 1.0) * (s.roughness + 1.0) / 8.0;
    float g = (n_dot_l / (n_dot_l * (1.0 - k) + k)) * (n_dot_v / (n_dot_v * (1.0 - k) + k));
    vec3 f0 = mix(vec3(DIELECTRIC_F0), s.albedo, s.metallic);
    vec3 f = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, s.view), 0.0), 5.0);
    vec3 specular = d * g * f / max(4.0 * n_dot_l * n_dot_v, 1e-4);
    vec3 diffuse = (1.0 - f) * (1.0 - s.metallic) * s.albedo / PI;
    return (diffuse + specular) * n_dot_l * PI;
}

vec3 local_lighting(Surface s, vec3 world) {
    vec3 total = vec3(0.0);
    int count = clamp(int(LOCAL_LIGHT_COUNT), 0, MAX_LOCAL_LIGHTS);
    for (int i = 0; i < count; ++i) {
        vec4 position_range = uLocals[i * LOCAL_VECTORS];
        vec4 colour_cone = uLocals[i * LOCAL_VECTORS + 1];
        vec4 axis_scale = uLocals[i * LOCAL_VECTORS + 2];
        vec3 to_light = position_range.xyz - world;
        float distance = length(to_light);
        if (distance >= position_range.w) continue;
        to_light /= max(distance, 1e-4);
        float fall = clamp(1.0 - distance * distance / (position_range.w * position_range.w), 0.0, 1.0);
        float attenuation = fall * fall;
        bool spot = colour_cone.w > -0.5; // a point light sends -1
        if (spot) {
            float cone = clamp((dot(-to_light, axis_scale.xyz) - colour_cone.w) * axis_scale.w, 0.0, 1.0);
            attenuation *= cone * cone * (3.0 - 2.0 * cone);
        }
        if (attenuation <= 0.0) continue;
#ifdef OV_LOCAL_SHADOWS
        if (LOCAL_SHADOWS_ON) attenuation *= local_shadow(i, world, spot);
#endif
        total += reflected(s, to_light) * colour_cone.rgb * attenuation;
    }
    return total;
}

vec3 apply_fog(vec3 colour) {
    if (uFogBeta.x + uFogBeta.y + uFogBeta.z <= 0.0) return colour;
    vec2 ndc = gl_FragCoord.xy * uFogView.zw * 2.0 - 1.0;
    float distance = length(vec3(ndc * uFogView.xy, 1.0)) / gl_FragCoord.w;
    vec3 transmittance = exp(-uFogBeta.xyz * distance);
    return colour * transmittance + uFogColour.rgb * (1.0 - transmittance);
}
