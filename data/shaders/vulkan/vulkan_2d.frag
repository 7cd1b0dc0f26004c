#version 450
// The 2D batch: texel times vertex colour. A negative vertex alpha marks the
// normal-map pass, whose colour carries the sprite's turn on screen
// (cos * 0.5 + 0.5, sin * 0.5 + 0.5, mirror flag, -1): the texel is then a
// normal (green pointing up) that is mirrored vertically when the flag is 0,
// turned by the sprite's angle (clockwise on screen) and written re-encoded
// with the texel's own alpha. SHADING (the back end's Shading2D) compiles
// that branch only into batches with a normal-map vertex: 1 is texel times
// colour, 2 the texel alone, for a batch whose vertices are opaque white.
//
// The texture coordinate comes in as two scalars gathered into the lookup's
// vec2: lavapipe draws a screen-aligned rectangle on its fast span path
// (for textures in the screen's byte order, choose_texture_format) only when
// the coordinate is built that way from its inputs, and a vec2 input read
// whole is not.

layout(location = 0, component = 0) in float vTexU;
layout(location = 0, component = 1) in float vTexV;
layout(location = 1) in vec4 vColour;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(location = 0) out vec4 fragColour;

layout(constant_id = 0) const uint SHADING = 0u;

vec4 turned_normal(vec4 texel) {
    vec2 turn = vColour.rg * 2.0 - 1.0;
    vec3 normal = texel.rgb * 2.0 - 1.0;
    if (vColour.b < 0.5) normal.y = -normal.y;
    vec2 xy = vec2(turn.x * normal.x + turn.y * normal.y,
                   -turn.y * normal.x + turn.x * normal.y);
    return vec4(vec3(xy, normal.z) * 0.5 + 0.5, texel.a);
}

void main() {
    vec4 texel = texture(uTexture, vec2(vTexU, vTexV));
    if (SHADING == 2u) {
        fragColour = texel;
    } else if (SHADING == 0u && vColour.a < 0.0) {
        fragColour = turned_normal(texel);
    } else {
        fragColour = texel * vColour;
    }
}
