#version 450
// Mesh draws without instances: the Vulkan twin of glsl/mesh3d.vert. The
// camera basis lives in the fragment-only environment block, so this stage
// hands on clip x, y and w, from which the fragment stage rebuilds the view
// ray and world position exactly (the rebuild is linear in clip space).

layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aTangent;

layout(push_constant) uniform VertexPush {
    mat4 uMvp;           // its depth row gives Vulkan's 0..1 depth
    vec4 uNormalRows[3]; // w: the material colour
};

layout(location = 0) out vec3 vClip; // clip x, y, w
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec4 vTangent;
layout(location = 3) out vec4 vColour;
layout(location = 4) out vec2 vUv;
layout(location = 5) flat out vec3 vMaterial;

vec3 apply_normal_rows(vec3 v) {
    return vec3(dot(uNormalRows[0].xyz, v), dot(uNormalRows[1].xyz, v), dot(uNormalRows[2].xyz, v));
}

void main() {
    vec4 clip = uMvp * vec4(aPosition, 1.0);
    gl_Position = clip;
    vClip = clip.xyw;
    vNormal = apply_normal_rows(aNormal);
    vTangent = vec4(apply_normal_rows(aTangent.xyz), aTangent.w);
    vColour = aColour;
    vUv = aUv;
    vMaterial = vec3(uNormalRows[0].w, uNormalRows[1].w, uNormalRows[2].w);
}
