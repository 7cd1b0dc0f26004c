#version 430 core
// Terrain draws. Terrain meshes are given in world space (the model matrix is
// the identity), so positions and normals pass through unchanged. The vertex
// colour holds the weights of terrain layers 0 to 3 and the extra attribute
// those of layers 4 to 7.

layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec2 aUv;
layout(location = 5) in vec4 aExtra;

uniform mat4 uMvp;

out vec3 vWorld;
out vec3 vNormal;
out vec4 vWeightsLow;  // layers 0..3
out vec4 vWeightsHigh; // layers 4..7
out vec2 vUv;

void main() {
    gl_Position = uMvp * vec4(aPosition, 1.0);
    vWorld = aPosition;
    vNormal = aNormal;
    vWeightsLow = aColour;
    vWeightsHigh = aExtra;
    vUv = aUv;
}
