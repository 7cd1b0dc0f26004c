#version 450
// The raw Vulkan program's fragment stage: the raw OpenGL one's lighting.

layout(push_constant) uniform Frame {
    mat4 uViewProjection;
    vec4 uLight; // towards the light, ambient
};

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec4 vColour;
layout(location = 0) out vec4 oColour;

void main() {
    float diffuse = max(dot(normalize(vNormal), uLight.xyz), 0.0);
    oColour = vec4(vColour.rgb * (uLight.w + diffuse), 1.0);
}
