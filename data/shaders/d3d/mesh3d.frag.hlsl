// Mesh shading for mesh3d.vert.hlsl and mesh3d_instanced.vert.hlsl: texture,
// vertex and material colour; the directional light with its shadow map; up
// to 16 local point or spot lights, four of them with shadows from the local
// atlas; normal mapping; physically based shading (pbr.x = 1); emissive; fog.
// With shadow.x == 2 the draw renders into a shadow map instead.
//
// One shader serves every draw: each feature is tested on the values that say
// whether it is on, as the OpenGL back end's variants are chosen, so both
// shade alike. Textures a draw lacks are bound as the white texture.
//
// Shadow maps are RGBA8 colour targets: window depth is packed into rgb as a
// 24-bit number with alpha 1 (so copies into the atlas are exact under any
// blend) and read back unfiltered. A white clear decodes to the far plane.
// Direct3D keeps texel rows top down: row 0 is the top of what was rendered
// (y = +1 in clip space), in the shadow maps and in the atlas tiles alike.

cbuffer DrawConstants : register(b0) {
    float4x4 mvp;          // root constants 0-15, column by column
    float4 normal_rows[3]; // 16-27: w the material colour
    float4 light;          // 28-31: towards the light, ambient
    float4 light_colour;   // 32-35: w alpha cutoff
    float4 fog_colour;     // 36-39
    float4 fog_beta;       // 40-43: extinction per channel
    float4 fog_view;       // 44-47: aspect * tan, tan, 1 / width, 1 / height
};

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
    float4 locals[160];     // 176: 16 lights x 4, then from 1200 4 shadowed lights x 24
};

Texture2D albedo_texture : register(t0);
SamplerState albedo_sampler : register(s0);
Texture2D normal_map : register(t1);
SamplerState normal_sampler : register(s1);
Texture2D material_map : register(t2); // metallic in b, roughness in g
SamplerState material_sampler : register(s2);
Texture2D shadow_map : register(t3);
Texture2D local_shadow_map : register(t4);

struct PixelIn {
    float4 position : SV_Position;
    float4 clip : TEXCOORD0;    // clip position with the front end's depth range
    float3 normal : TEXCOORD1;  // world normal
    float4 tangent : TEXCOORD2; // world tangent, handedness in w
    float4 colour : COLOR0;
    float2 uv : TEXCOORD3;
};

static const float PI = 3.14159265;
static const int MAX_LOCAL_LIGHTS = 16;
static const int MAX_SHADOWED_LIGHTS = 4;
static const int LOCAL_VECTORS = 4;
static const int SHADOWED_FIRST = 64;
static const int SHADOWED_VECTORS = 24;
static const int FACE_VECTORS = 4;
static const int ATLAS_COLUMNS = 3;
static const float DEPTH_STEPS = 16777215.0; // 2^24 - 1
static const float MIN_ROUGHNESS = 0.04;
static const float DIELECTRIC_F0 = 0.04;
static const float NORMAL_OFFSET_TEXELS = 1.5;
static const float SHADOW_CASTER_MODE = 1.5; // shadow.x above it: draw into a shadow map
static const float3 FLAT_NORMAL_BYTES = float3(128.0, 128.0, 255.0);

// ---- lighting, shadows and fog (as the OpenGL back end's common lighting)

float3 encode_depth(float depth) {
    float v = floor(clamp(depth, 0.0, 1.0) * DEPTH_STEPS + 0.5);
    float r = floor(v / 65536.0);
    float g = floor((v - r * 65536.0) / 256.0);
    float b = v - r * 65536.0 - g * 256.0;
    return float3(r, g, b) / 255.0;
}

float decode_depth(float3 colour) {
    float3 bytes = floor(colour * 255.0 + 0.5);
    return (bytes.r * 65536.0 + bytes.g * 256.0 + bytes.b) / DEPTH_STEPS;
}

int2 texture_size(Texture2D map) {
    uint width;
    uint height;
    uint levels;
    map.GetDimensions(0, width, height, levels);
    return int2(width, height);
}

// The matrix of columns c0..c3 (four consecutive vectors of `locals`) times
// (p, 1).
float4 apply_columns(int first, float3 p) {
    return locals[first] * p.x + locals[first + 1] * p.y + locals[first + 2] * p.z + locals[first + 3];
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

// Eye distance of a perspective depth in -1..1.
float linear_depth(float ndc_z, float near_plane, float far_plane) {
    return 2.0 * near_plane * far_plane / (far_plane + near_plane - ndc_z * (far_plane - near_plane));
}

// Shadow of local light `light_index` from its tiles in the atlas: one face
// for a spot light, for a point light the face along the major axis (+x, -x,
// +y, -y, +z, -z); face j of slot s is tile (j % 3, 2 s + j / 3) from the top
// left. The atlas is checked before the face matrices are read: they are in
// the lights block only when the draw has a local shadow map.
float local_shadow(int light_index, float3 world, bool spot) {
    float4 terms = locals[light_index * LOCAL_VECTORS + 3]; // slot, near, far
    int shadowed = clamp(int(shadow.w), 0, MAX_SHADOWED_LIGHTS);
    int slot = int(terms.x);
    if (terms.x < -0.5 || slot >= shadowed) return 1.0;
    int2 atlas = texture_size(local_shadow_map);
    int tile = atlas.x / ATLAS_COLUMNS;
    if (tile <= 0) return 1.0;
    float3 offset = world - locals[light_index * LOCAL_VECTORS].xyz;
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

struct Surface {
    float3 albedo;
    float3 normal;
    float3 view; // towards the eye
    bool pbr;
    float metallic;
    float roughness;
};

// Light reflected towards the eye per unit of incoming radiance, scaled so
// that a white Lambertian surface facing the light returns 1 in both models.
float3 reflected(Surface s, float3 to_light) {
    float n_dot_l = max(dot(s.normal, to_light), 0.0);
    if (!s.pbr) return s.albedo * n_dot_l;
    float3 h = normalize(to_light + s.view);
    float n_dot_v = max(dot(s.normal, s.view), 1e-4);
    float n_dot_h = max(dot(s.normal, h), 0.0);
    float a = s.roughness * s.roughness;
    float a2 = a * a;
    float base = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
    float d = a2 / (PI * base * base);
    float k = (s.roughness + 1.0) * (s.roughness + 1.0) / 8.0;
    float g = (n_dot_l / (n_dot_l * (1.0 - k) + k)) * (n_dot_v / (n_dot_v * (1.0 - k) + k));
    float3 f0 = lerp(float3(DIELECTRIC_F0, DIELECTRIC_F0, DIELECTRIC_F0), s.albedo, s.metallic);
    float3 f = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, s.view), 0.0), 5.0);
    float3 specular = d * g * f / max(4.0 * n_dot_l * n_dot_v, 1e-4);
    float3 diffuse = (1.0 - f) * (1.0 - s.metallic) * s.albedo / PI;
    return (diffuse + specular) * n_dot_l * PI;
}

float3 local_lighting(Surface s, float3 world) {
    float3 total = float3(0.0, 0.0, 0.0);
    int count = clamp(int(camera_position.w), 0, MAX_LOCAL_LIGHTS);
    for (int i = 0; i < count; ++i) {
        float4 position_range = locals[i * LOCAL_VECTORS];
        float4 colour_cone = locals[i * LOCAL_VECTORS + 1];
        float4 axis_scale = locals[i * LOCAL_VECTORS + 2];
        float3 to_light = position_range.xyz - world;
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
        attenuation *= local_shadow(i, world, spot);
        total += reflected(s, to_light) * colour_cone.rgb * attenuation;
    }
    return total;
}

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

// ---- mesh shading

// True for the 1 x 1 flat normal map (128, 128, 255) that draws without their
// own map get: it stands for the interpolated normal.
bool flat_normal_map(float3 texel_normal) {
    int2 size = texture_size(normal_map);
    return size.x == 1 && size.y == 1 && all(floor(texel_normal * 255.0 + 0.5) == FLAT_NORMAL_BYTES);
}

// The normal with the normal map applied. Bitangent = -w * cross(n, t): the
// handedness convention of the generated tangents.
float3 mapped_normal(float3 normal, float4 tangent_in, float3 texel_normal) {
    float3 tangent = tangent_in.xyz - normal * dot(normal, tangent_in.xyz);
    // All ones is the white texture bound for "no normal map", not a normal.
    if (dot(tangent, tangent) > 1e-10 && tangent_in.w != 0.0 && any(texel_normal < 1.0) &&
        !flat_normal_map(texel_normal)) {
        tangent = normalize(tangent);
        float3 bitangent = -tangent_in.w * cross(normal, tangent);
        float3 m = texel_normal * 2.0 - 1.0;
        return normalize(tangent * m.x + bitangent * m.y + normal * m.z);
    }
    return normal;
}

float4 main(PixelIn input) : SV_Target {
    // Sampled up front, outside any branch, so derivatives stay defined.
    float4 texel = albedo_texture.Sample(albedo_sampler, input.uv);
    float3 texel_normal = normal_map.Sample(normal_sampler, input.uv).xyz;
    float4 metal_rough = material_map.Sample(material_sampler, input.uv);

    float alpha = texel.a * input.colour.a * (emissive.w > 0.0 ? emissive.w : 1.0);
    if (light_colour.w > 0.0 && alpha < light_colour.w) discard;

    if (shadow.x > SHADOW_CASTER_MODE) {
        return float4(encode_depth((input.clip.z / input.clip.w) * 0.5 + 0.5), 1.0);
    }
    float3 material = float3(normal_rows[0].w, normal_rows[1].w, normal_rows[2].w);
    float3 albedo = texel.rgb * input.colour.rgb * material;
    float occlusion = pbr.x > 0.5 ? pbr.w : 1.0;
    float3 colour = albedo * light.w * occlusion;

    if (dot(light.xyz, light.xyz) > 0.0) {
        float3 view_ray = input.clip.w * camera_forward.xyz + input.clip.x * camera_right.xyz +
                          input.clip.y * camera_up.xyz;
        float3 world = camera_position.xyz + view_ray;
        float3 geometric = normalize(input.normal);
        Surface s;
        s.albedo = albedo;
        s.normal = mapped_normal(geometric, input.tangent, texel_normal);
        s.view = dot(view_ray, view_ray) > 0.0 ? -normalize(view_ray) : s.normal;
        s.pbr = pbr.x > 0.5;
        s.metallic = clamp(pbr.y * metal_rough.b, 0.0, 1.0);
        s.roughness = clamp(pbr.z * metal_rough.g, MIN_ROUGHNESS, 1.0);
        float3 direct = reflected(s, light.xyz) * light_colour.rgb;
        direct *= directional_shadow(world, geometric);
        colour += direct;
        colour += local_lighting(s, world);
    }
    colour += max(emissive.rgb, float3(0.0, 0.0, 0.0));
    colour = apply_fog(colour, input.clip);
    return float4(colour, alpha);
}
