#pragma once
// The bunnymark scene: N 32 x 32 alpha-blended sprites in a 960 x 720 window,
// each moving at its own constant speed and bouncing off the window's edges,
// advanced by a fixed step per frame. Every contender draws the same scene.

#include <cstdint>
#include <vector>

namespace bunnymark {

inline constexpr int window_width = 960;
inline constexpr int window_height = 720;
inline constexpr int sprite_size = 32;

struct Bunny {
    float x = 0.0f; // top-left corner, window pixels
    float y = 0.0f;
    float vx = 0.0f; // pixels per second
    float vy = 0.0f;
};

// `count` sprites at the same pseudo-random places and speeds on every run.
std::vector<Bunny> make_bunnies(int count);
// One fixed step of 1/60 s: moves every sprite and bounces it off the edges.
void step_bunnies(std::vector<Bunny>& bunnies);
// The sprite picture, RGBA8 rows top down: a disc with a soft rim, so that
// blending matters at every edge.
std::vector<std::uint8_t> bunny_pixels();

} // namespace bunnymark
