#pragma once
// Colours as the floats that vertices, clears and shader records take: each
// byte divided by 255, so 0 to 1. Any thread.

#include "core/colour_channel.h"
#include "draw2d/bitmap.h"

#include <glm/vec4.hpp>

namespace ov::detail {

inline glm::vec4 colour_floats(Colour colour) {
    return glm::vec4(colour.r, colour.g, colour.b, colour.a) / colour_channel_max;
}

} // namespace ov::detail
