#version 450
// The 2D batch: positions in virtual-screen pixels, mapped by uProjection
// (the vertex push range, bytes 0..64). Points are one pixel: the point-list
// pipelines need the size written.

layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
layout(location = 2) in vec4 aColour;

layout(push_constant) uniform Projection {
    mat4 uProjection;
};

// The texture coordinate goes out as two scalars (see vulkan_2d.frag).
layout(location = 0, component = 0) out float vTexU;
layout(location = 0, component = 1) out float vTexV;
layout(location = 1) out vec4 vColour;

void main() {
    vTexU = aTexCoord.x;
    vTexV = aTexCoord.y;
    vColour = aColour;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
    gl_PointSize = 1.0;
}
