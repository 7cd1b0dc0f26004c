// The lighting both shading languages read: the constants, the depth packing
// of the shadow maps, the reflection models and the local lights' sum. The
// GLSL programs take it through common_lighting.glsl, the HLSL mesh program
// (d3d/mesh3d.frag.hlsl) through d3d/glsl_dialect.hlsli, so it is written in
// what both dialects share. The includer first declares uLocals (16 lights x
// 4 vectors, then the shadowed lights) and LOCAL_LIGHT_COUNT, and, with
// OV_LOCAL_SHADOWS defined, defines local_shadow after this file.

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

// Eye distance of a perspective depth in -1..1.
float linear_depth(float ndc_z, float near_plane, float far_plane) {
    return 2.0 * near_plane * far_plane / (far_plane + near_plane - ndc_z * (far_plane - near_plane));
}

#ifdef OV_LOCAL_SHADOWS
#ifndef LOCAL_SHADOWS_ON
#define LOCAL_SHADOWS_ON true
#endif
// The lit fraction of local light `index` at `world` (common_lighting.glsl).
float local_shadow(int index, vec3 world, bool spot);
#endif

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
    vec3 f0 = mix(vec3(DIELECTRIC_F0, DIELECTRIC_F0, DIELECTRIC_F0), s.albedo, s.metallic);
    vec3 f = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, s.view), 0.0), 5.0);
    vec3 specular = d * g * f / max(4.0 * n_dot_l * n_dot_v, 1e-4);
    vec3 diffuse = (1.0 - f) * (1.0 - s.metallic) * s.albedo / PI;
    return (diffuse + specular) * n_dot_l * PI;
}

vec3 local_lighting(Surface s, vec3 world) {
    vec3 total = vec3(0.0, 0.0, 0.0);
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
