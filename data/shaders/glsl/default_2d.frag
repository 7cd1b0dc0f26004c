#version 430 core
// The 2D batch: texel times vertex colour. Outside a normal-map pass no vertex
// carries the pass's negative alpha, so this program has no branch: a software
// rasteriser shades it as a plain modulate (default_2d_normal_pass.frag is the
// program of the pass).

in vec2 vTexCoord;
in vec4 vColour;

uniform sampler2D uTexture;

out vec4 fragColour;

void main() {
    fragColour = texture(uTexture, vTexCoord) * vColour;
}
