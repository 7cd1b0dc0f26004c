#version 450
// Heat haze: the picture wavers by up to `strength` (texture coordinates),
// in waves `frequency` per picture height and width that drift with `time`
// (seconds).

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) float strength;
    float frequency;
    float time;
};

layout(location = 0) out vec4 fragColour;

const float drift_per_second = 3.0;  // radians of wave phase
const float cross_wave_ratio = 0.7;  // the vertical waver's frequency against the horizontal one

void main() {
    float phase = time * drift_per_second;
    vec2 waver = vec2(sin(vTexCoord.y * frequency + phase),
                      cos(vTexCoord.x * frequency * cross_wave_ratio + phase)) * strength;
    fragColour = texture(uTexture, vTexCoord + waver);
}
