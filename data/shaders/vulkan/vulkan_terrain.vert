#version 450
// Terrain draws (the Vulkan twin of glsl/terrain.vert). Terrain meshes are
// given in world space, so positions and normals pass through. The fragment
// stage also needs the eye position and the first terrain vector, which on
// Vulkan reach only this stage: the eye is the point whose clip x, y and w
// are all zero, solved from uMvp's rows once per vertex.

layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec2 aUv;
layout(location = 5) in vec4 aExtra;

layout(push_constant) uniform VertexPush {
    mat4 uMvp;
    vec4 uNormalRows[3]; // (0, 0, 0, -1), then the two terrain vectors
};

layout(location = 0) out vec3 vWorld;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec4 vWeightsLow;  // layers 0..3
layout(location = 3) out vec4 vWeightsHigh; // layers 4..7
layout(location = 4) out vec2 vUv;
layout(location = 5) flat out vec3 vEye;
layout(location = 6) flat out vec4 vTerrain;

void main() {
    gl_Position = uMvp * vec4(aPosition, 1.0);
    vWorld = aPosition;
    vNormal = aNormal;
    vWeightsLow = aColour;
    vWeightsHigh = aExtra;
    vUv = aUv;
    mat4 rows = transpose(uMvp);
    mat3 system = transpose(mat3(rows[0].xyz, rows[1].xyz, rows[3].xyz));
    vEye = inverse(system) * -vec3(rows[0].w, rows[1].w, rows[3].w);
    vTerrain = uNormalRows[1];
}
