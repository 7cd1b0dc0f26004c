#version 430 core
// The 2D batch when every vertex is opaque white: default_2d.vert without the
// colour, which would only multiply by one. One varying fewer to set up and
// interpolate per triangle is a large share of a software rasteriser's 2D work.

layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;

uniform mat4 uProjection;

out vec2 vTexCoord;

void main() {
    vTexCoord = aTexCoord;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
