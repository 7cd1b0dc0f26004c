// Normal mapping shared by the OpenGL and Vulkan mesh programs (mesh3d.frag,
// vulkan/vulkan_mesh3d.frag), which declare vTangent, vUv and uNormalMap.

// The normal with the normal map applied. Bitangent = -w * cross(n, t): the
// handedness convention of the generated tangents.
vec3 mapped_normal(vec3 normal) {
    vec3 tangent = vTangent.xyz - normal * dot(normal, vTangent.xyz);
    if (dot(tangent, tangent) > 1e-10 && vTangent.w != 0.0) {
        tangent = normalize(tangent);
        vec3 bitangent = -vTangent.w * cross(normal, tangent);
        vec3 texel_normal = texture(uNormalMap, vUv).xyz;
        // All ones is the white texture bound for "no normal map", not a normal.
        if (any(lessThan(texel_normal, vec3(1.0)))) {
            vec3 m = texel_normal * 2.0 - 1.0;
            return normalize(tangent * m.x + bitangent * m.y + normal * m.z);
        }
    }
    return normal;
}
