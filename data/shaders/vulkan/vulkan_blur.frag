#version 450
// Bloom blur, as the OpenGL blur.frag: one direction of a separable Gaussian.
// The deviation is `radius` times deviation_per_radius texels; nine taps half
// a deviation apart cover two deviations each side, their weights normalised
// to sum to 1. The sum is formed on premultiplied colour (converted first
// when the source is not premultiplied), scaled by `opacity`, and written
// premultiplied or not.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D source;

layout(push_constant) uniform Parameters {
    layout(offset = 64) vec2 texel; // one texel of the source in texture coordinates
    vec2 direction;                 // (1, 0) horizontal, (0, 1) vertical
    float radius;
    int premultipliedSource;
    float opacity;
    int premultipliedOutput;
};

layout(location = 0) out vec4 fragColour;

const int taps_each_side = 4;
// The bloom hands OpenGL 0.45 of its stored radius and this back end all of
// it; the OpenGL deviation per radius of 4 texels, scaled so, gives the same
// glow for the same settings.
const float deviation_per_radius = 4.0 * 0.45;
const float taps_per_deviation = 2.0;

vec4 premultiplied_texel(vec2 at) {
    vec4 texel_colour = texture(source, at);
    if (premultipliedSource == 0) texel_colour.rgb *= texel_colour.a;
    return texel_colour;
}

void main() {
    float deviation = max(radius, 0.0) * deviation_per_radius;
    vec2 step_between_taps = direction * texel * (deviation / taps_per_deviation);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -taps_each_side; i <= taps_each_side; ++i) {
        float in_deviations = float(i) / taps_per_deviation;
        float weight = exp(-0.5 * in_deviations * in_deviations);
        sum += premultiplied_texel(vTexCoord + step_between_taps * float(i)) * weight;
        total += weight;
    }
    vec4 colour = sum / total * opacity;
    if (premultipliedOutput == 0) colour.rgb = colour.a > 0.0 ? colour.rgb / colour.a : vec3(0.0);
    fragColour = colour;
}
