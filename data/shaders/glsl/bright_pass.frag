#version 430 core
// Bloom bright pass: keeps the part of each colour above the threshold. The
// brightest channel decides; the weight ramps from 0 at the threshold to 1 at
// full brightness, so the glow fades in rather than switching on. The output
// is opaque, which reads the same premultiplied or not.

in vec2 vTexCoord;

uniform sampler2D source;
uniform float threshold;

out vec4 fragColour;

// Keeps the ramp finite for a threshold of 1 (which lets nothing through).
const float smallest_ramp = 1.0e-4;

void main() {
    vec3 colour = texture(source, vTexCoord).rgb;
    float peak = max(colour.r, max(colour.g, colour.b));
    float weight = clamp((peak - threshold) / max(1.0 - threshold, smallest_ramp), 0.0, 1.0);
    fragColour = vec4(colour * weight, 1.0);
}
