#version 450
// The sky: one triangle that covers the target, on the far plane, made from
// the vertex index alone (the Vulkan twin of glsl/sky.vert).

layout(location = 0) out vec2 vNdc;

void main() {
    vec2 corner = vec2(gl_VertexIndex == 1 ? 3.0 : -1.0, gl_VertexIndex == 2 ? 3.0 : -1.0);
    vNdc = corner;
    gl_Position = vec4(corner, 1.0, 1.0);
}
