#version 450
// Colour adjustment, in this order: exposure (stops), brightness (added),
// contrast (about mid grey) and saturation (towards the luminance at 0,
// beyond the colour above 1). The defaults change nothing.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) float brightness;
    float contrast;
    float saturation;
    float exposure;
};

layout(location = 0) out vec4 fragColour;

const vec3 luminance_weights = vec3(0.2126, 0.7152, 0.0722);
const float mid_grey = 0.5;

void main() {
    vec4 colour = texture(uTexture, vTexCoord);
    vec3 adjusted = colour.rgb * exp2(exposure) + brightness;
    adjusted = (adjusted - mid_grey) * contrast + mid_grey;
    adjusted = mix(vec3(dot(adjusted, luminance_weights)), adjusted, saturation);
    fragColour = vec4(clamp(adjusted, 0.0, 1.0), colour.a);
}
