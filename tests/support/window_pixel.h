#pragma once
// Reads one pixel of an SDL window's surface, where the Direct3D 12 layer's
// Present puts the back buffer.

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstring>

namespace ov_test {

struct WindowRgb {
    Uint8 r = 0, g = 0, b = 0;
};

inline WindowRgb window_pixel(SDL_Window* window, int x, int y) {
    WindowRgb rgb;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    if (surface == nullptr || SDL_LockSurface(surface) != 0) return rgb;
    Uint32 pixel = 0;
    std::memcpy(&pixel, static_cast<unsigned char*>(surface->pixels) + y * surface->pitch + x * 4, 4);
    SDL_UnlockSurface(surface);
    SDL_GetRGB(pixel, surface->format, &rgb.r, &rgb.g, &rgb.b);
    return rgb;
}

} // namespace ov_test
