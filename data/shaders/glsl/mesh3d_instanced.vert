#version 430 core
// Instanced mesh draws: as mesh3d.vert, with each instance's model matrix
// applied before uMvp and its colour multiplied into the vertex colour (with
// the material colour).

layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aTangent;
layout(location = 6) in mat4 aModel; // locations 6 to 9
layout(location = 10) in vec4 aInstanceColour;

uniform mat4 uMvp;
uniform vec4 uNormalRows[3];
uniform vec4 uCameraRight;
uniform vec4 uCameraUp;
uniform vec4 uCameraForward;
uniform vec4 uCameraPosition;

out vec3 vWorld;
out vec3 vViewRay;
out vec3 vNormal;
out vec4 vTangent;
out vec4 vColour;
out vec2 vUv;

vec3 apply_normal_rows(vec3 v) {
    return vec3(dot(uNormalRows[0].xyz, v), dot(uNormalRows[1].xyz, v), dot(uNormalRows[2].xyz, v));
}

void main() {
    mat3 model = mat3(aModel);
    vec4 clip = uMvp * (aModel * vec4(aPosition, 1.0));
    gl_Position = clip;
    vViewRay = clip.w * uCameraForward.xyz + clip.x * uCameraRight.xyz + clip.y * uCameraUp.xyz;
    vWorld = uCameraPosition.xyz + vViewRay;
    // The normal matrix transpose(inverse(model)) is the cofactor matrix over
    // the determinant; the fragment shader normalises, so the cofactors with
    // the determinant's sign (which keeps mirrored instances facing out) give
    // the same directions without the inverse.
    mat3 cofactors = mat3(cross(model[1], model[2]), cross(model[2], model[0]), cross(model[0], model[1]));
    float handedness = dot(model[0], cofactors[0]) < 0.0 ? -1.0 : 1.0;
    vNormal = apply_normal_rows(cofactors * (aNormal * handedness));
    vTangent = vec4(apply_normal_rows(model * aTangent.xyz), aTangent.w);
    vColour = aColour * aInstanceColour * vec4(uNormalRows[0].w, uNormalRows[1].w, uNormalRows[2].w, 1.0);
    vUv = aUv;
}
