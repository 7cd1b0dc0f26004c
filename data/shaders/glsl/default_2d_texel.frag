#version 430 core
// The 2D batch when every vertex is opaque white: the texel itself, which is
// what default_2d.frag gives for that colour.

in vec2 vTexCoord;

uniform sampler2D uTexture;

out vec4 fragColour;

void main() {
    fragColour = texture(uTexture, vTexCoord);
}
