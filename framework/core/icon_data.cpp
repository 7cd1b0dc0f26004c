#include "core/icon_data.h"

#include <algorithm>

namespace ov::detail {
namespace {

constexpr double ring_radius = 22.0;  // pixels from the centre to the ring's brightest line
constexpr double glow_falloff = 0.25; // larger values give a thinner glow

constexpr double constexpr_sqrt(double x) {
    if (x <= 0.0) {
        return 0.0;
    }
    double guess = x > 1.0 ? x : 1.0;
    for (int i = 0; i < 32; ++i) {
        guess = 0.5 * (guess + x / guess);
    }
    return guess;
}

constexpr std::uint8_t to_byte(double level) {
    return static_cast<std::uint8_t>(std::clamp(level, 0.0, 1.0) * 255.0 + 0.5);
}

// Brightness falls off with the distance from the ring's line; the brightest
// part turns from orange towards yellow-white.
constexpr std::array<std::uint8_t, default_icon_size * default_icon_pitch> make_icon() {
    std::array<std::uint8_t, default_icon_size * default_icon_pitch> rgba{};
    constexpr double centre = (default_icon_size - 1) / 2.0;
    for (int y = 0; y < default_icon_size; ++y) {
        for (int x = 0; x < default_icon_size; ++x) {
            const double dx = x - centre;
            const double dy = y - centre;
            const double off_ring = constexpr_sqrt(dx * dx + dy * dy) - ring_radius;
            const double glow = 1.0 / (1.0 + glow_falloff * off_ring * off_ring);
            const double core = glow * glow * glow * glow;
            std::uint8_t* pixel = rgba.data() + y * default_icon_pitch + x * 4;
            pixel[0] = to_byte(1.2 * glow);
            pixel[1] = to_byte(0.45 * glow + 0.4 * core);
            pixel[2] = to_byte(0.08 * glow + 0.3 * core);
            pixel[3] = 255;
        }
    }
    return rgba;
}

} // namespace

constexpr std::array<std::uint8_t, default_icon_size* default_icon_pitch> default_icon_rgba = make_icon();

} // namespace ov::detail
