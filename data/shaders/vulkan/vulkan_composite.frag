#version 450
// Bloom composite, as the OpenGL composite.frag: the source plus the blurred
// glow times `intensity`. The glow is sampled at the source's coordinates:
// this back end's targets hold their rows top down and no pass mirrors, so
// both textures hold their rows the same way. Where the source is
// transparent the glow still shows, its alpha following its brightest
// channel.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1) uniform sampler2D bloomTex;

layout(push_constant) uniform Parameters {
    layout(offset = 64) float intensity;
};

layout(location = 0) out vec4 fragColour;

// The bloom hands OpenGL 0.12 of its stored intensity and this back end all
// of it.
const float intensity_scale = 0.12;

void main() {
    vec4 base = texture(source, vTexCoord);
    vec3 colour = min(base.rgb + texture(bloomTex, vTexCoord).rgb * intensity * intensity_scale, vec3(1.0));
    float alpha = max(base.a, max(colour.r, max(colour.g, colour.b)));
    // OpenGL blends this premultiplied colour as such; this pipeline blends
    // by source alpha, so the colour goes out divided by it, giving the same
    // picture.
    fragColour = vec4(alpha > 0.0 ? colour / alpha : vec3(0.0), alpha);
}
