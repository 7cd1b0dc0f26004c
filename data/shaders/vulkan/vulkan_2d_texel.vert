#version 450
// The 2D batch's quads drawn from corners without a colour, for the runs that
// vulkan_2d.frag shades with the texel alone (SHADING 2, which never reads
// the colour): vulkan_2d.vert with one vertex input fewer to fetch.

layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;

layout(push_constant) uniform Projection {
    mat4 uProjection;
};

layout(location = 0) out vec2 vTexCoord;
layout(location = 1) out vec4 vColour;

void main() {
    vTexCoord = aTexCoord;
    vColour = vec4(1.0);
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
