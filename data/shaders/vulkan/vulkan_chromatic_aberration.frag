#version 450
// Chromatic aberration: red and blue are read `strength` times the distance
// from the centre outwards and inwards, green and alpha in place.

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(push_constant) uniform Parameters {
    layout(offset = 64) float strength;
};

layout(location = 0) out vec4 fragColour;

void main() {
    vec2 offset = (vTexCoord - vec2(0.5)) * strength;
    vec4 centre = texture(uTexture, vTexCoord);
    float red = texture(uTexture, vTexCoord + offset).r;
    float blue = texture(uTexture, vTexCoord - offset).b;
    fragColour = vec4(red, centre.g, blue, centre.a);
}
