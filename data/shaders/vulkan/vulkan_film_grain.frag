#version 450
// Film grain: every texel gets noise of up to `strength` either way, the same
// on all channels, changing with `time`.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) float strength;
    float time;
};

layout(location = 0) out vec4 fragColour;

// A hash of a position to [0, 1): cheap and without a visible pattern at
// these scales.
float grain_noise(vec2 at) {
    return fract(sin(dot(at, vec2(12.9898, 78.233))) * 43758.5453);
}

const float frames_per_second = 24.0; // how often the grain changes

void main() {
    vec4 colour = texture(uTexture, vTexCoord);
    vec2 texel = floor(vTexCoord * vec2(textureSize(uTexture, 0)));
    float noise = grain_noise(texel + floor(time * frames_per_second) * vec2(17.0, 31.0)) * 2.0 - 1.0;
    colour.rgb = clamp(colour.rgb + noise * strength, 0.0, 1.0);
    fragColour = colour;
}
