#version 450
// Radial blur: the average of `samples` reads along the line towards
// `centre`, spread over `strength` of the distance to it.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) vec2 centre;
    float strength;
    int samples;
};

layout(location = 0) out vec4 fragColour;

const int most_samples = 64;

void main() {
    int count = clamp(samples, 1, most_samples);
    vec2 towards_centre = (centre - vTexCoord) * strength;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < count; ++i) {
        sum += texture(uTexture, vTexCoord + towards_centre * (float(i) / float(count)));
    }
    fragColour = sum / float(count);
}
