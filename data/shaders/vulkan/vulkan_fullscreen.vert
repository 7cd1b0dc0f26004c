#version 450
// The vertex stage of the effect programs: 2D batch vertices in pixels of the
// drawing area, mapped by uProjection (the vertex push range, bytes 0..64);
// the texture coordinate passes through.

layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;

layout(push_constant) uniform Projection {
    mat4 uProjection;
};

layout(location = 0) out vec2 vTexCoord;

void main() {
    vTexCoord = aTexCoord;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
