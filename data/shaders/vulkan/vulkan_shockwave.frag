#version 450
// Shockwave: a ring `width` wide at `radius` from `centre` (texture
// coordinates) pushes the picture outwards by up to `strength`, most at the
// ring's middle and smoothly less towards its edges.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) vec2 centre;
    float radius;
    float width;
    float strength;
};

layout(location = 0) out vec4 fragColour;

void main() {
    vec2 from_centre = vTexCoord - centre;
    float distance_out = length(from_centre);
    vec2 read_at = vTexCoord;
    if (width > 0.0 && distance_out > 0.0) {
        float across = clamp(abs(distance_out - radius) / (0.5 * width), 0.0, 1.0);
        float push = strength * (1.0 - smoothstep(0.0, 1.0, across));
        read_at -= from_centre / distance_out * push;
    }
    fragColour = texture(uTexture, read_at);
}
