/*
 * Sets up, advances and pictures the sprites without any graphics calls, so each renderer can draw
 * the same data. The moving state lives in the caller's vector: make_bunnies fills it once, and
 * each step_bunnies call moves every sprite and reflects it at the edges. Neither reads a clock,
 * so equal counts and step numbers give equal positions.
 */
#include "bunny_scene.h"

#include <algorithm>
#include <cmath>

namespace bunnymark {
namespace {

constexpr float step_seconds = 1.0f / 60.0f;
constexpr float max_speed = 240.0f;
// Positions are top-left corners, so the limit is 960 - 32 = 928 and the sprite stays wholly
// inside.
constexpr float max_x = static_cast<float>(window_width - sprite_size);
constexpr float max_y = static_cast<float>(window_height - sprite_size);

// Bounces one coordinate off [0, limit] by reflecting it and its speed.
void bounce(float& position, float& speed, float limit) {
    if (position < 0.0f) {
        position = -position;
        speed = -speed;
    } else if (position > limit) {
        // With limit 928, a position of 930 becomes 926.
        position = 2.0f * limit - position;
        speed = -speed;
    }
    position = std::clamp(position, 0.0f, limit);
}

} // namespace

std::vector<Bunny> make_bunnies(int count) {
    std::vector<Bunny> bunnies(static_cast<std::size_t>(std::max(count, 0)));
    // The fixed start value and unsigned wrap-around make the sequence repeatable.
    std::uint32_t state = 12345;
    const auto unit = [&state] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the result stays below 1.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    for (Bunny& bunny : bunnies) {
        bunny.x = unit() * max_x;
        bunny.y = unit() * max_y;
        bunny.vx = (unit() * 2.0f - 1.0f) * max_speed;
        bunny.vy = (unit() * 2.0f - 1.0f) * max_speed;
    }
    return bunnies;
}

void step_bunnies(std::vector<Bunny>& bunnies) {
    for (Bunny& bunny : bunnies) {
        bunny.x += bunny.vx * step_seconds;
        bunny.y += bunny.vy * step_seconds;
        bounce(bunny.x, bunny.vx, max_x);
        bounce(bunny.y, bunny.vy, max_y);
    }
}

std::vector<std::uint8_t> bunny_pixels() {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(sprite_size) * sprite_size * 4);
    constexpr float centre = sprite_size / 2.0f;
    for (int y = 0; y < sprite_size; ++y) {
        for (int x = 0; x < sprite_size; ++x) {
            const float distance = std::hypot(x + 0.5f - centre, y + 0.5f - centre) / centre;
            // Opaque out to two thirds of the radius, then fading to 0 at the rim.
            const float alpha = std::clamp((1.0f - distance) * 3.0f, 0.0f, 1.0f);
            pixels.push_back(static_cast<std::uint8_t>(255 - x * 4));
            pixels.push_back(static_cast<std::uint8_t>(128 + y * 4));
            pixels.push_back(200);
            pixels.push_back(static_cast<std::uint8_t>(std::lround(alpha * 255.0f)));
        }
    }
    return pixels;
}

} // namespace bunnymark
