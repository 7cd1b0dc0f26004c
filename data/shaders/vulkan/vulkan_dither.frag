#version 450
#extension GL_GOOGLE_include_directive : require
// Ordered dither: each channel is reduced to `levels` steps with a 4 x 4
// Bayer pattern whose cells are pixelSize pixels (of `resolution`, or of the
// texture when that is 0), counted from the picture's top left.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) vec2 resolution;
    float pixelSize;
    float levels;
};

layout(location = 0) out vec4 fragColour;

#include "vulkan_effect_common.glsl"

const float bayer[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0,
                                  5.0);
const float fewest_levels = 2.0;

void main() {
    vec4 colour = texture(uTexture, vTexCoord);
    ivec2 cell = ivec2(floor(vTexCoord * effect_resolution(resolution) / max(pixelSize, 1.0))) & 3;
    float offset = (bayer[cell.y * 4 + cell.x] + 0.5) / 16.0 - 0.5;
    float steps = max(floor(levels), fewest_levels) - 1.0;
    colour.rgb = clamp(floor(colour.rgb * steps + offset + 0.5) / steps, 0.0, 1.0);
    fragColour = colour;
}
