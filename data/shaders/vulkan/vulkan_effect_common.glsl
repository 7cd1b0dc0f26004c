// Helpers the effect programs share. The including program declares
// uTexture.

// The drawing resolution in pixels: `resolution` when set, else the size of
// the texture being drawn.
vec2 effect_resolution(vec2 resolution) {
    return all(greaterThan(resolution, vec2(0.0))) ? resolution : vec2(textureSize(uTexture, 0));
}
