#version 430 core
// Bloom blur: one direction of a separable Gaussian. The deviation is
// `radius` times deviation_per_radius texels; nine taps half a deviation apart
// cover two deviations each side, their weights normalised to sum to 1. The
// sum is formed on premultiplied colour (converted first when the source is
// not premultiplied), scaled by `opacity`, and written premultiplied or not.

in vec2 vTexCoord;

uniform sampler2D source;
uniform int premultipliedSource;
uniform int premultipliedOutput;
uniform float opacity;
uniform vec2 texel;     // one texel of the source in texture coordinates
uniform float radius;
uniform vec2 direction; // (1, 0) horizontal, (0, 1) vertical

out vec4 fragColour;

const int taps_each_side = 4;
const float deviation_per_radius = 4.0;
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
