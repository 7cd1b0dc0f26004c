#version 430 core
// Mesh draws without instances. Positions and normals are in object space;
// uMvp carries them to clip space and uNormalRows holds the rows of the normal
// matrix (their w: the material colour, multiplied into the vertex colour
// here, once a vertex: a software rasteriser pays for each uniform a pixel
// reads). The world position is rebuilt from clip space with the camera basis
// (right and up scaled by the field of view), which the front end sets
// whenever lighting needs positions.

layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aTangent;

uniform mat4 uMvp;
uniform vec4 uNormalRows[3];
uniform vec4 uCameraRight;
uniform vec4 uCameraUp;
uniform vec4 uCameraForward;
uniform vec4 uCameraPosition;

out vec3 vWorld;    // world position (valid when the camera basis is set)
out vec3 vViewRay;  // camera to this vertex, world space
out vec3 vNormal;   // world normal
out vec4 vTangent;  // world tangent, handedness in w
out vec4 vColour;   // vertex colour times the material colour
out vec2 vUv;

vec3 apply_normal_rows(vec3 v) {
    return vec3(dot(uNormalRows[0].xyz, v), dot(uNormalRows[1].xyz, v), dot(uNormalRows[2].xyz, v));
}

void main() {
    vec4 clip = uMvp * vec4(aPosition, 1.0);
    gl_Position = clip;
    vViewRay = clip.w * uCameraForward.xyz + clip.x * uCameraRight.xyz + clip.y * uCameraUp.xyz;
    vWorld = uCameraPosition.xyz + vViewRay;
    vNormal = apply_normal_rows(aNormal);
    vTangent = vec4(apply_normal_rows(aTangent.xyz), aTangent.w);
    vColour = aColour * vec4(uNormalRows[0].w, uNormalRows[1].w, uNormalRows[2].w, 1.0);
    vUv = aUv;
}
