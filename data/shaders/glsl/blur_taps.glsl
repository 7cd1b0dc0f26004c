// The taps of the bloom blur, shared by the OpenGL and Vulkan blur programs
// (blur.frag, vulkan/vulkan_blur.frag): one direction of a separable
// Gaussian. The deviation is `radius` times deviation_per_radius texels (a
// constant the including program defines); nine taps half a deviation apart
// cover two deviations each side, their weights exp(-0.5 (i / 2)^2)
// normalised to sum to 1. The nine taps take five samples: the centre, and on
// each side taps 1 and 2, then taps 3 and 4, as one sample carrying both
// weights. A pair's sample sits where it keeps the pair's second moment, so a
// pass spreads the glow as far as nine samples would; over the four rounds
// the picture stays within two levels of 255 of theirs.
//
// The including program declares the sampler `source` and vTexCoord.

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

// The texel this fragment sits on. Scaling by the source's size rather than
// dividing by a texel's size lands on the same texel (the coordinate is a
// texel centre) and spares a software rasteriser a division per fragment.
ivec2 centre_texel() {
    return ivec2(vTexCoord * vec2(textureSize(source, 0)));
}

// The weights of the centre sample and of each sample of the inner and outer
// pairs, their sum over all five samples, and the pairs' distances from the
// centre in texels.
struct BlurTaps {
    float centre;
    float inner;
    float outer;
    float total;
    float inner_offset;
    float outer_offset;
};

BlurTaps blur_taps(float radius) {
    float deviation = max(radius, 0.0) * deviation_per_radius;
    float texels_between_taps = deviation / taps_per_deviation;
    BlurTaps taps;
    taps.centre = tap_weight(0.0);
    taps.inner = tap_weight(1.0) + tap_weight(2.0);
    taps.outer = tap_weight(3.0) + tap_weight(4.0);
    taps.total = taps.centre + 2.0 * (taps.inner + taps.outer);
    taps.inner_offset = texels_between_taps * pair_offset(1.0);
    taps.outer_offset = texels_between_taps * pair_offset(3.0);
    return taps;
}
