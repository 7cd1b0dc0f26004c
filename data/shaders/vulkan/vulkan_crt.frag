#version 450
#extension GL_GOOGLE_include_directive : require
// CRT screen: the picture bends as on a curved tube (`curvature`; outside the
// bent picture is black), and every pixelSize pixel rows (of `resolution`,
// or of the texture when that is 0) darken towards a scanline by
// scanlineStrength.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) vec2 resolution;
    float pixelSize;
    float scanlineStrength;
    float curvature;
};

layout(location = 0) out vec4 fragColour;

#include "vulkan_effect_common.glsl"

const float two_pi = 6.28318530718;

void main() {
    vec2 from_centre = vTexCoord - vec2(0.5);
    vec2 bent = vTexCoord + from_centre * dot(from_centre, from_centre) * curvature;
    if (any(lessThan(bent, vec2(0.0))) || any(greaterThan(bent, vec2(1.0)))) {
        fragColour = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec4 colour = texture(uTexture, bent);
    float row = bent.y * effect_resolution(resolution).y / max(pixelSize, 1.0);
    float between_lines = 0.5 + 0.5 * cos(row * two_pi);
    colour.rgb *= 1.0 - clamp(scanlineStrength, 0.0, 1.0) * (1.0 - between_lines);
    fragColour = colour;
}
