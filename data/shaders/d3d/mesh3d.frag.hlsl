// Mesh shading for mesh3d.vert.hlsl and mesh3d_instanced.vert.hlsl: texture,
// vertex and material colour; the directional light with its shadow map; up
// to 16 local point or spot lights, four of them with shadows from the local
// atlas; normal mapping; physically based shading (pbr.x = 1); emissive; fog.
// With shadow.x == 2 the draw renders into a shadow map instead.
//
// The back end compiles one variant per set of features its draws use, with
// the defines of the OpenGL program's variants (OV_TEXTURE, OV_ALPHA_TEST,
// OV_CASTER, OV_LIT, OV_SHADOW, OV_LOCAL_LIGHTS, OV_LOCAL_SHADOWS, OV_PBR,
// OV_MATERIAL_MAP, OV_FOG, OV_NORMAL_MAP, OV_EMISSIVE, OV_TRANSLUCENT): a
// software rasteriser runs every instruction it is given, so what a draw
// leaves off is compiled out. A feature left out is one whose values say it
// is off, so every variant shades like the one with all of them; inside a
// feature the values are still tested. Textures a draw lacks are bound as the
// white texture.
#include "mesh3d_lighting.hlsli"

Texture2D albedo_texture : register(t0);
SamplerState albedo_sampler : register(s0);
Texture2D normal_map : register(t1);
SamplerState normal_sampler : register(s1);
Texture2D material_map : register(t2); // metallic in b, roughness in g
SamplerState material_sampler : register(s2);

static const float SHADOW_CASTER_MODE = 1.5; // shadow.x above it: draw into a shadow map
static const float3 FLAT_NORMAL_BYTES = float3(128.0, 128.0, 255.0);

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

float4 main(MeshVaryings input) : SV_Target {
    // Sampled up front, outside any branch, so derivatives stay defined.
#ifdef OV_TEXTURE
    float4 texel = albedo_texture.Sample(albedo_sampler, input.uv);
#else
    float4 texel = float4(1.0, 1.0, 1.0, 1.0); // the white texture
#endif
#ifdef OV_NORMAL_MAP
    float3 texel_normal = normal_map.Sample(normal_sampler, input.uv).xyz;
#endif
#ifdef OV_MATERIAL_MAP
    float4 metal_rough = material_map.Sample(material_sampler, input.uv);
#else
    float4 metal_rough = float4(1.0, 1.0, 1.0, 1.0); // the white texture
#endif

#ifdef OV_TRANSLUCENT
    float alpha = texel.a * input.colour.a * (emissive.w > 0.0 ? emissive.w : 1.0);
#else
    float alpha = texel.a * input.colour.a; // emissive.w is 0: opaque
#endif
#ifdef OV_ALPHA_TEST
    if (light_colour.w > 0.0 && alpha < light_colour.w) discard;
#endif

#ifdef OV_CASTER
    if (shadow.x > SHADOW_CASTER_MODE) {
        return float4(encode_depth((input.clip.z / input.clip.w) * 0.5 + 0.5), 1.0);
    }
#endif
    float3 material = float3(normal_rows[0].w, normal_rows[1].w, normal_rows[2].w);
    float3 albedo = texel.rgb * input.colour.rgb * material;
#ifdef OV_PBR
    float occlusion = pbr.x > 0.5 ? pbr.w : 1.0;
#else
    float occlusion = 1.0; // pbr.x is off
#endif
    float3 colour = albedo * light.w * occlusion;

#ifdef OV_LIT
    if (dot(light.xyz, light.xyz) > 0.0) {
        float3 view_ray = input.clip.w * camera_forward.xyz + input.clip.x * camera_right.xyz +
                          input.clip.y * camera_up.xyz;
        float3 world = camera_position.xyz + view_ray;
        float3 geometric = normalize(input.normal);
        Surface s;
        s.albedo = albedo;
#ifdef OV_NORMAL_MAP
        s.normal = mapped_normal(geometric, input.tangent, texel_normal);
#else
        s.normal = geometric;
#endif
        s.view = s.normal;
        s.pbr = false;
        s.metallic = 0.0;
        s.roughness = 1.0;
#ifdef OV_PBR
        s.view = dot(view_ray, view_ray) > 0.0 ? -normalize(view_ray) : s.normal;
        s.pbr = pbr.x > 0.5;
        s.metallic = clamp(pbr.y * metal_rough.b, 0.0, 1.0);
        s.roughness = clamp(pbr.z * metal_rough.g, MIN_ROUGHNESS, 1.0);
#endif
        float3 direct = reflected(s, light.xyz) * light_colour.rgb;
#ifdef OV_SHADOW
        direct *= directional_shadow(world, geometric);
#endif
        colour += direct;
#ifdef OV_LOCAL_LIGHTS
        colour += local_lighting(s, world);
#endif
    }
#endif
#ifdef OV_EMISSIVE
    colour += max(emissive.rgb, float3(0.0, 0.0, 0.0));
#endif
#ifdef OV_FOG
    colour = apply_fog(colour, input.clip);
#endif
    return float4(colour, alpha);
}
