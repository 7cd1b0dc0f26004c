#version 430 core
// Bloom blur: one direction of a separable Gaussian, its taps as
// blur_taps.glsl lays them out, the sum scaled by `opacity`.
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
#include "blur_taps.glsl"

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
    BlurTaps taps = blur_taps(radius);
    // The centre sits on its texel: one fetch, where a sample's blend would take two.
    vec3 sum = texel_at(centre_texel()) * taps.centre + sample_pair(taps.inner_offset) * taps.inner +
               sample_pair(taps.outer_offset) * taps.outer;
    fragColour = vec4(sum / taps.total, 1.0) * opacity;
}
