#version 430 core
// Mesh shading for mesh3d.vert and mesh3d_instanced.vert: texture, vertex and
// material colour; the directional light with its shadow map; up to 16 local
// point or spot lights, four of them with shadows from the local atlas;
// normal mapping; physically based shading (uPbr.x = 1); emissive; fog (the
// lighting, shadows and fog in common_lighting.glsl).
// With uShadow.x == 2 the draw renders into a shadow map instead.

in vec3 vWorld;
in vec3 vViewRay;
in vec3 vNormal;
in vec4 vTangent;
in vec4 vColour;
in vec2 vUv;

uniform sampler2D uTexture;
uniform sampler2D uNormalMap;
uniform sampler2D uMaterial; // metallic in b, roughness in g

uniform vec4 uNormalRows[3]; // w: material colour
uniform vec4 uLight;         // towards the light, ambient
uniform vec4 uLightColour;   // w: alpha cutoff
uniform vec4 uPbr;       // on, metallic, roughness, occlusion
uniform vec4 uEmissive;  // w: blended alpha, 0 when opaque

out vec4 oColour;

#include "common_lighting.glsl"

void main() {
    vec4 texel = texture(uTexture, vUv);
    vec3 material = vec3(uNormalRows[0].w, uNormalRows[1].w, uNormalRows[2].w);
    float alpha = texel.a * vColour.a * (uEmissive.w > 0.0 ? uEmissive.w : 1.0);
    if (alpha < uLightColour.w) discard;

    if (uShadow.x > 1.5) {
        oColour = vec4(encode_depth(gl_FragCoord.z), 1.0);
        return;
    }

    bool lit = dot(uLight.xyz, uLight.xyz) > 0.0;
    vec3 geometric = normalize(vNormal);
    vec3 normal = geometric;
    if (lit) {
        // Bitangent = -w * cross(n, t): the handedness convention of the
        // generated tangents.
        vec3 tangent = vTangent.xyz - normal * dot(normal, vTangent.xyz);
        if (dot(tangent, tangent) > 1e-10 && vTangent.w != 0.0) {
            tangent = normalize(tangent);
            vec3 bitangent = -vTangent.w * cross(normal, tangent);
            vec3 texel_normal = texture(uNormalMap, vUv).xyz;
            // All ones is the white texture bound for "no normal map", not a normal.
            if (any(lessThan(texel_normal, vec3(1.0)))) {
                vec3 m = texel_normal * 2.0 - 1.0;
                normal = normalize(tangent * m.x + bitangent * m.y + normal * m.z);
            }
        }
    }

    Surface s;
    s.albedo = texel.rgb * vColour.rgb * material;
    s.normal = normal;
    s.view = dot(vViewRay, vViewRay) > 0.0 ? -normalize(vViewRay) : normal;
    s.pbr = uPbr.x > 0.5;
    vec4 metal_rough = texture(uMaterial, vUv);
    s.metallic = clamp(uPbr.y * metal_rough.b, 0.0, 1.0);
    s.roughness = clamp(uPbr.z * metal_rough.g, MIN_ROUGHNESS, 1.0);
    float occlusion = s.pbr ? uPbr.w : 1.0;

    vec3 colour = s.albedo * uLight.w * occlusion;
    if (lit) {
        colour += reflected(s, uLight.xyz) * uLightColour.rgb * directional_shadow(vWorld, geometric);
        colour += local_lighting(s, vWorld);
    }
    colour += max(uEmissive.rgb, vec3(0.0));
    oColour = vec4(apply_fog(colour), alpha);
}
