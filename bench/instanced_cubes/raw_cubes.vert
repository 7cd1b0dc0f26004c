#version 450
// The raw Vulkan program's vertex stage: the raw OpenGL one in Vulkan's
// dialect, the view-projection and the light in push constants.

layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in mat4 aModel; // locations 2 to 5
layout(location = 6) in vec4 aColour;

layout(push_constant) uniform Frame {
    mat4 uViewProjection;
    vec4 uLight; // towards the light, ambient
};

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec4 vColour;

void main() {
    gl_Position = uViewProjection * (aModel * vec4(aPosition, 1.0));
    vNormal = mat3(aModel) * aNormal; // rotations only
    vColour = aColour;
}
