#version 450
// The 2D batch's quads shaded with the texel alone (a run whose vertices are
// all opaque white): vulkan_2d.frag at SHADING 2 without the colour input.
// The software rasteriser sets up every declared input of a triangle, read or
// not, so the colour left out is four interpolants a triangle fewer.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(location = 0) out vec4 fragColour;

void main() {
    fragColour = texture(uTexture, vTexCoord);
}
