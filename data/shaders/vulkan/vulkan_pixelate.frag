#version 450
#extension GL_GOOGLE_include_directive : require
// Pixelation: each cell of pixelSize pixels (of `resolution`, or of the
// texture when that is 0) shows the texel at its centre.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) vec2 resolution;
    vec2 pixelSize;
};

layout(location = 0) out vec4 fragColour;

#include "vulkan_effect_common.glsl"

void main() {
    vec2 cell = max(pixelSize, vec2(1.0)) / effect_resolution(resolution);
    vec2 centre = (floor(vTexCoord / cell) + 0.5) * cell;
    fragColour = texture(uTexture, centre);
}
