#version 450
#extension GL_GOOGLE_include_directive : require
// Sky colour for each view direction, shared with glsl/sky.frag through
// glsl/sky_shading.glsl. The sky record is the environment block's slot
// (set 0). The flipped viewport keeps NDC y pointing up, as on OpenGL.

layout(location = 0) in vec2 vNdc;

layout(set = 0, binding = 0) uniform Sky {
    vec4 uSky[28];
};

layout(location = 0) out vec4 oColour;

#include "sky_shading.glsl"
