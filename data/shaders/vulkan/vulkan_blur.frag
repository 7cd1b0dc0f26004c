#version 450
#extension GL_GOOGLE_include_directive : require
// Bloom blur, as the OpenGL blur.frag: one direction of a separable
// Gaussian, its taps as glsl/blur_taps.glsl lays them out. The sum is formed
// on premultiplied colour (converted first when the source is not
// premultiplied), scaled by `opacity`, and written premultiplied or not.
//
// The source has the size of the target and the fragment sits on a texel
// centre, so a sample is the blend of the two texels beside it along the
// direction, each fetched whole: a filtered fetch reads four texels, two of
// them with no weight, and a software rasteriser pays for every texel read.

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

// The bloom hands OpenGL 0.45 of its stored radius and this back end all of
// it; the OpenGL deviation per radius of 4 texels, scaled so, gives the same
// glow for the same settings.
const float deviation_per_radius = 4.0 * 0.45;
#include "blur_taps.glsl"

// Texels beyond an edge repeat the edge, as the sampler's clamping does.
vec4 texel_at(ivec2 at) {
    return texelFetch(source, clamp(at, ivec2(0), textureSize(source, 0) - 1), 0);
}

vec4 premultiplied(vec4 colour) {
    if (premultipliedSource == 0) colour.rgb *= colour.a;
    return colour;
}

// The source `offset` texels from the centre along the direction.
vec4 premultiplied_sample(float offset) {
    ivec2 along = ivec2(direction);
    float before = floor(offset);
    ivec2 first = centre_texel() + along * int(before);
    return premultiplied(mix(texel_at(first), texel_at(first + along), offset - before));
}

// The two samples `offset` texels either side of the centre.
vec4 sample_pair(float offset) {
    return premultiplied_sample(-offset) + premultiplied_sample(offset);
}

void main() {
    BlurTaps taps = blur_taps(radius);
    // The centre sits on its texel: one fetch, where a sample's blend would take two.
    vec4 sum = premultiplied(texel_at(centre_texel())) * taps.centre + sample_pair(taps.inner_offset) * taps.inner +
               sample_pair(taps.outer_offset) * taps.outer;
    vec4 colour = sum / taps.total * opacity;
    if (premultipliedOutput == 0) colour.rgb = colour.a > 0.0 ? colour.rgb / colour.a : vec3(0.0);
    fragColour = colour;
}
