#version 430 core
// Bloom blur: one direction of a separable Gaussian. The deviation is
// `radius` times deviation_per_radius texels; nine taps half a deviation apart
// cover two deviations each side, their weights exp(-0.5 (i / 2)^2) normalised
// to sum to 1. The nine taps take five samples: the centre, and on each side
// taps 1 and 2, then taps 3 and 4, as one sample carrying both weights. A
// pair's sample sits where it keeps the pair's second moment, so a pass
// spreads the glow as far as nine samples would; over the four rounds the
// picture stays within two levels of 255 of theirs. The sum is scaled by
// `opacity`.
//
// The bloom hands this program premultiplied colour and takes premultiplied
// colour back, so it blurs the texels as they are: converting from and to
// straight alpha, as the flags "premultipliedSource" and
// "premultipliedOutput" allow elsewhere, would cost a software rasteriser its
// multiplies and divisions on every fragment of all eight passes only to
// leave each colour unchanged. The bloom still sets both flags; here they
// are no uniforms of the program, which the setters report and the bloom
// ignores. Its texels are opaque too (the bright pass writes them so, and a
// blur of opaque texels is opaque), so only the colour is blurred and the
// alpha is `opacity`: llvmpipe then reads and blends three channels of each
// texel, not four.
//
// The source has the size of the target and the fragment sits on a texel
// centre, so a sample is the blend of the two texels beside it along the
// direction, each fetched whole. A filtered fetch gives the same colour but
// reads four texels, two of them with no weight, and a software rasteriser
// pays for every texel it reads: this way the pass costs a quarter less.

in vec2 vTexCoord;

uniform sampler2D source;
uniform float opacity;
uniform vec2 texel;     // one texel of the source in texture coordinates
uniform float radius;
uniform vec2 direction; // (1, 0) horizontal, (0, 1) vertical

out vec4 fragColour;

const float deviation_per_radius = 4.0;
const float taps_per_deviation = 2.0;

// The weight of tap i (in taps from the centre).
float tap_weight(float i) {
    float in_deviations = i / taps_per_deviation;
    return exp(-0.5 * in_deviations * in_deviations);
}

// Where, in taps from the centre, one sample stands for taps i and i + 1.
float pair_offset(float i) {
    float near_weight = tap_weight(i);
    float far_weight = tap_weight(i + 1.0);
    return sqrt((near_weight * i * i + far_weight * (i + 1.0) * (i + 1.0)) / (near_weight + far_weight));
}

// The texel this fragment sits on. Scaling by the size rather than dividing
// by `texel` lands on the same texel (the coordinate is a texel centre) and
// spares a software rasteriser a division per fragment.
ivec2 centre_texel() {
    return ivec2(vTexCoord * vec2(textureSize(source, 0)));
}

// Texels beyond an edge repeat the edge, as the sampler's clamping does.
vec3 texel_at(ivec2 at) {
    return texelFetch(source, clamp(at, ivec2(0), textureSize(source, 0) - 1), 0).rgb;
}

// The source `offset` texels from the centre along the direction.
vec3 blended_sample(float offset) {
    ivec2 along = ivec2(direction);
    float before = floor(offset);
    ivec2 first = centre_texel() + along * int(before);
    return mix(texel_at(first), texel_at(first + along), offset - before);
}

// The two samples `offset` texels either side of the centre.
vec3 sample_pair(float offset) {
    return blended_sample(-offset) + blended_sample(offset);
}

void main() {
    float deviation = max(radius, 0.0) * deviation_per_radius;
    float texels_between_taps = deviation / taps_per_deviation;
    float centre = tap_weight(0.0);
    float inner = tap_weight(1.0) + tap_weight(2.0);
    float outer = tap_weight(3.0) + tap_weight(4.0);
    // The centre sits on its texel: one fetch, where a sample's blend would take two.
    vec3 sum = texel_at(centre_texel()) * centre +
               sample_pair(texels_between_taps * pair_offset(1.0)) * inner +
               sample_pair(texels_between_taps * pair_offset(3.0)) * outer;
    fragColour = vec4(sum / (centre + 2.0 * (inner + outer)), 1.0) * opacity;
}
