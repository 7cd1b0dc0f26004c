#version 430 core
// Bloom composite: the source plus the blurred glow times `intensity`, written
// premultiplied. The glow is sampled at the source's coordinates: it was made
// from the source through an even number of vertically mirroring passes, so
// both textures hold their rows the same way. Where the source is transparent
// the glow still shows, its alpha following its brightest channel.

in vec2 vTexCoord;

uniform sampler2D source;
uniform sampler2D bloomTex;
uniform float intensity;

out vec4 fragColour;

void main() {
    vec4 base = texture(source, vTexCoord);
    vec3 colour = min(base.rgb + texture(bloomTex, vTexCoord).rgb * intensity, vec3(1.0));
    float alpha = max(base.a, max(colour.r, max(colour.g, colour.b)));
    fragColour = vec4(colour, alpha);
}
