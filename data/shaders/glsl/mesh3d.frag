#version 430 core
// Mesh shading for mesh3d.vert and mesh3d_instanced.vert: texture, vertex and
// material colour; the directional light with its shadow map; up to 16 local
// point or spot lights, four of them with shadows from the local atlas;
// normal mapping; physically based shading (uPbr.x = 1); emissive; fog (the
// lighting, shadows and fog in common_lighting.glsl).
// With uShadow.x == 2 the draw renders into a shadow map instead.
//
// The vertex colour arrives with the material colour in it.
//
// The back end compiles one variant per set of features a draw uses
// (OV_TEXTURE, OV_ALPHA_TEST, OV_CASTER, OV_LIT, OV_SHADOW, OV_LOCAL_LIGHTS,
// OV_LOCAL_SHADOWS, OV_PBR, OV_MATERIAL_MAP, OV_FOG, OV_NORMAL_MAP,
// OV_EMISSIVE, OV_TRANSLUCENT): a
// feature left out is one whose uniforms say it is off, so every variant
// shades like the full shader would; OV_NORMAL_MAP is also left out for the
// flat one-texel normal map, which stands for the interpolated normal. Inside
// a feature the uniforms are still tested.

in vec3 vWorld;
in vec3 vViewRay;
in vec3 vNormal;
in vec4 vTangent;
in vec4 vColour;
in vec2 vUv;

uniform sampler2D uTexture;
uniform sampler2D uNormalMap;
uniform sampler2D uMaterial; // metallic in b, roughness in g

uniform vec4 uLight;         // towards the light, ambient
uniform vec4 uLightColour;   // w: alpha cutoff
uniform vec4 uPbr;       // on, metallic, roughness, occlusion
uniform vec4 uEmissive;  // w: blended alpha, 0 when opaque

out vec4 oColour;

#include "common_lighting.glsl"

#ifdef OV_NORMAL_MAP
#include "normal_mapping.glsl"
#endif

void main() {
#ifdef OV_TEXTURE
    vec4 texel = texture(uTexture, vUv);
#else
    vec4 texel = vec4(1.0); // the white texture
#endif
#ifdef OV_TRANSLUCENT
    float alpha = texel.a * vColour.a * (uEmissive.w > 0.0 ? uEmissive.w : 1.0);
#else
    float alpha = texel.a * vColour.a; // uEmissive.w is 0: opaque
#endif
#ifdef OV_ALPHA_TEST
    if (alpha < uLightColour.w) discard;
#endif

#ifdef OV_CASTER
    oColour = vec4(encode_depth(gl_FragCoord.z), 1.0);
#else
    vec3 albedo = texel.rgb * vColour.rgb;
#ifdef OV_PBR
    float occlusion = uPbr.x > 0.5 ? uPbr.w : 1.0;
#else
    float occlusion = 1.0; // uPbr.x is off
#endif
    vec3 colour = albedo * uLight.w * occlusion;

#ifdef OV_LIT
    if (dot(uLight.xyz, uLight.xyz) > 0.0) {
        vec3 geometric = normalize(vNormal);
        Surface s;
        s.albedo = albedo;
#ifdef OV_NORMAL_MAP
        s.normal = mapped_normal(geometric);
#else
        s.normal = geometric;
#endif
        s.pbr = false;
        s.view = s.normal;
        s.metallic = 0.0;
        s.roughness = 1.0;
#ifdef OV_PBR
        s.view = dot(vViewRay, vViewRay) > 0.0 ? -normalize(vViewRay) : s.normal;
        s.pbr = uPbr.x > 0.5;
#ifdef OV_MATERIAL_MAP
        vec4 metal_rough = texture(uMaterial, vUv);
#else
        vec4 metal_rough = vec4(1.0); // the white texture
#endif
        s.metallic = clamp(uPbr.y * metal_rough.b, 0.0, 1.0);
        s.roughness = clamp(uPbr.z * metal_rough.g, MIN_ROUGHNESS, 1.0);
#endif
        vec3 direct = reflected(s, uLight.xyz) * uLightColour.rgb;
#ifdef OV_SHADOW
        direct *= directional_shadow(vWorld, geometric);
#endif
        colour += direct;
#ifdef OV_LOCAL_LIGHTS
        colour += local_lighting(s, vWorld);
#endif
    }
#endif
#ifdef OV_EMISSIVE
    colour += max(uEmissive.rgb, vec3(0.0));
#endif
#ifdef OV_FOG
    colour = apply_fog(colour);
#endif
    oColour = vec4(colour, alpha);
#endif
}
