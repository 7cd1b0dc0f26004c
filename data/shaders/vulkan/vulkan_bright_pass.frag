#version 450
// Bloom bright pass, as the OpenGL bright_pass.frag: keeps the part of each
// colour above the threshold. The brightest channel decides; the weight
// ramps from 0 at the threshold to 1 at full brightness, so the glow fades in
// rather than switching on. The output is opaque, which reads the same
// premultiplied or not.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D source;

layout(push_constant) uniform Parameters {
    layout(offset = 64) float threshold;
};

layout(location = 0) out vec4 fragColour;

// Keeps the ramp finite for a threshold of 1 (which lets nothing through).
const float smallest_ramp = 1.0e-4;

void main() {
    vec3 colour = texture(source, vTexCoord).rgb;
    float peak = max(colour.r, max(colour.g, colour.b));
    float weight = clamp((peak - threshold) / max(1.0 - threshold, smallest_ramp), 0.0, 1.0);
    fragColour = vec4(colour * weight, 1.0);
}
