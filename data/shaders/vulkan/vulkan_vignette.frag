#version 450
// Vignette: darkens towards the edges. Within `radius` of the centre
// (texture coordinates, so the shape follows the picture's) nothing changes;
// the darkening ramps up over `softness` beyond it, to `intensity` at full.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) float radius;
    float softness;
    float intensity;
};

layout(location = 0) out vec4 fragColour;

// Keeps the ramp defined when there is no softness (a hard edge).
const float hardest_edge = 1.0e-4;

void main() {
    vec4 colour = texture(uTexture, vTexCoord);
    float from_centre = distance(vTexCoord, vec2(0.5));
    float darkening = smoothstep(radius, radius + max(softness, hardest_edge), from_centre);
    colour.rgb *= 1.0 - clamp(intensity, 0.0, 1.0) * darkening;
    fragColour = colour;
}
