// The terrain shading the OpenGL and Vulkan terrain programs share
// (terrain.frag, whose header says what it does and what its vectors mean,
// and vulkan/vulkan_terrain.frag), included after their own declarations
// and common_lighting.glsl.
//
// The including program declares vWorld, vNormal, vWeightsLow, vWeightsHigh,
// uAlbedo, uNormals, uLayers, uAverage, uMacro, uLight, uLightColour and
// uPbr. OV_LIT, OV_SHADOW, OV_LOCAL_LIGHTS, OV_FOG and OV_TERRAIN_NORMALS
// compile their features in; a program that defines none of them shades
// with neither light nor fog.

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

// The shaded colour of this fragment; `terrain` is the first terrain vector
// and `eye` the camera position.
vec3 terrain_colour(vec4 terrain, vec3 eye) {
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
    float fade = terrain.y > terrain.x
                     ? clamp((depth - terrain.x) / (terrain.y - terrain.x), 0.0, 1.0)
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
#ifdef OV_TERRAIN_NORMALS
        if (uMacro.w > 0.5) mapped += w * (layer_sample(uNormals, k) * 2.0 - 1.0);
#endif
    }
    if (uMacro.x >= 0.0) {
        vec3 variation = texture(uAlbedo, vec3(vWorld.xz / max(uMacro.y, 0.001), uMacro.x)).rgb * MACRO_NEUTRAL;
        albedo *= mix(vec3(1.0), variation, clamp(uMacro.z, 0.0, 1.0));
    }
    vec3 normal = geometric;
    if (uMacro.w > 0.5 && dot(mapped, mapped) > 1e-8) {
        vec3 from_map = normalize(tangent * mapped.x + bitangent * mapped.y + geometric * mapped.z);
        normal = normalize(mix(from_map, geometric, clamp(terrain.z, 0.0, 1.0)));
    }

    Surface s;
    s.albedo = albedo;
    s.normal = normal;
    vec3 to_eye = eye - vWorld;
    s.view = dot(to_eye, to_eye) > 0.0 ? normalize(to_eye) : normal;
    s.pbr = uPbr.x > 0.5;
    s.metallic = clamp(uPbr.y, 0.0, 1.0);
    s.roughness = clamp(uPbr.z, MIN_ROUGHNESS, 1.0);
    float occlusion = s.pbr ? uPbr.w : 1.0;

    vec3 colour = albedo * uLight.w * occlusion;
#ifdef OV_LIT
    if (dot(uLight.xyz, uLight.xyz) > 0.0) {
        vec3 direct = uLightColour.rgb;
#ifdef OV_SHADOW
        direct *= directional_shadow(vWorld, geometric);
#endif
        colour += reflected(s, uLight.xyz) * direct;
        if (!s.pbr && terrain.w > 0.0) {
            vec3 half_vector = normalize(uLight.xyz + s.view);
            colour += terrain.w * pow(max(dot(normal, half_vector), 0.0), SPECULAR_POWER) * direct;
        }
#ifdef OV_LOCAL_LIGHTS
        colour += local_lighting(s, vWorld);
#endif
    }
#endif
#ifdef OV_FOG
    colour = apply_fog(colour);
#endif
    return colour;
}
