#version 430 core
// The 2D batch when every vertex has one colour that is not opaque white: the
// texel times that colour as a uniform, which is what default_2d.frag gives
// for it with one varying fewer to set up and interpolate per quad (drawn
// with default_2d_texel.vert).

in vec2 vTexCoord;

uniform sampler2D uTexture;
uniform vec4 uTint;

out vec4 fragColour;

void main() {
    fragColour = texture(uTexture, vTexCoord) * uTint;
}
