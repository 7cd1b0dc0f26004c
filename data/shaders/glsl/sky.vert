#version 430 core
// The sky: one triangle that covers the screen, on the far plane, made from
// the vertex index alone (no vertex attributes).

out vec2 vNdc;

void main() {
    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vNdc = corner;
    gl_Position = vec4(corner, 1.0, 1.0);
}
