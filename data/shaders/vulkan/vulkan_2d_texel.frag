#version 450
// The 2D batch's quads shaded with the texel alone (a run whose vertices are
// all opaque white): vulkan_2d.frag at SHADING 2 without the colour input.
// The software rasteriser sets up every declared input of a triangle, read or
// not, so the colour left out is four interpolants a triangle fewer.
// The texture coordinate comes in as two scalars, as in vulkan_2d.frag.

layout(location = 0, component = 0) in float vTexU;
layout(location = 0, component = 1) in float vTexV;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(location = 0) out vec4 fragColour;

void main() {
    fragColour = texture(uTexture, vec2(vTexU, vTexV));
}
