#version 450
// Instanced mesh draws: as vulkan_mesh3d.vert, with each instance's model
// matrix applied before uMvp and its colour multiplied into the vertex
// colour (the Vulkan twin of glsl/mesh3d_instanced.vert).

layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aTangent;
layout(location = 6) in mat4 aModel; // locations 6 to 9
layout(location = 10) in vec4 aInstanceColour;

layout(push_constant) uniform VertexPush {
    mat4 uMvp;
    vec4 uNormalRows[3];
};

layout(location = 0) out vec3 vClip;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec4 vTangent;
layout(location = 3) out vec4 vColour;
layout(location = 4) out vec2 vUv;
layout(location = 5) flat out vec3 vMaterial;

vec3 apply_normal_rows(vec3 v) {
    return vec3(dot(uNormalRows[0].xyz, v), dot(uNormalRows[1].xyz, v), dot(uNormalRows[2].xyz, v));
}

void main() {
    mat3 model = mat3(aModel);
    vec4 clip = uMvp * (aModel * vec4(aPosition, 1.0));
    gl_Position = clip;
    vClip = clip.xyw;
    // The cofactors with the determinant's sign stand for the normal matrix
    // (see glsl/mesh3d_instanced.vert).
    mat3 cofactors = mat3(cross(model[1], model[2]), cross(model[2], model[0]), cross(model[0], model[1]));
    float handedness = dot(model[0], cofactors[0]) < 0.0 ? -1.0 : 1.0;
    vNormal = apply_normal_rows(cofactors * (aNormal * handedness));
    vTangent = vec4(apply_normal_rows(model * aTangent.xyz), aTangent.w);
    vColour = aColour * aInstanceColour;
    vUv = aUv;
    vMaterial = vec3(uNormalRows[0].w, uNormalRows[1].w, uNormalRows[2].w);
}
