#version 450
// The 2D batch's quads drawn from corners without a colour, for the runs
// shaded with the texel alone (vulkan_2d_texel.frag): vulkan_2d.vert with one
// vertex input and one output fewer.

layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;

layout(push_constant) uniform Projection {
    mat4 uProjection;
};

layout(location = 0, component = 0) out float vTexU;
layout(location = 0, component = 1) out float vTexV;

void main() {
    vTexU = aTexCoord.x;
    vTexV = aTexCoord.y;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
