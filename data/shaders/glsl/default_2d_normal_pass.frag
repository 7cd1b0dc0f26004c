#version 430 core
// The 2D batch while a normal-map pass is active: texel times vertex colour,
// except for a vertex whose negative alpha marks it as the pass's own. Its
// colour carries the sprite's turn on screen (cos * 0.5 + 0.5,
// sin * 0.5 + 0.5, mirror flag, -1): the texel is then a normal (green
// pointing up) that is mirrored vertically when the flag is 0, turned by the
// sprite's angle (clockwise on screen) and written re-encoded with the
// texel's own alpha.

in vec2 vTexCoord;
in vec4 vColour;

uniform sampler2D uTexture;

out vec4 fragColour;

vec4 turned_normal(vec4 texel) {
    vec2 turn = vColour.rg * 2.0 - 1.0;
    vec3 normal = texel.rgb * 2.0 - 1.0;
    if (vColour.b < 0.5) normal.y = -normal.y;
    vec2 xy = vec2(turn.x * normal.x + turn.y * normal.y,
                   -turn.y * normal.x + turn.x * normal.y);
    return vec4(vec3(xy, normal.z) * 0.5 + 0.5, texel.a);
}

void main() {
    vec4 texel = texture(uTexture, vTexCoord);
    if (vColour.a < 0.0) {
        fragColour = turned_normal(texel);
    } else {
        fragColour = texel * vColour;
    }
}
