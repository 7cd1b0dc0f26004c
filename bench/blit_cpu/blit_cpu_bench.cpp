// Copies and clears between 1024 x 1024 memory bitmaps with ov::blit and
// ov::clear_to_colour, next to SDL_BlitSurface and SDL_FillRect on surfaces of
// the same format and a plain memcpy of the same bytes, in one run. Prints
// megapixels per second (best of several rounds) and the ratios.

#include "draw2d/bitmap.h"
#include "draw2d/blit.h"
#include "draw2d/pixels.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int side = 1024;           // pixels
constexpr int copies_per_round = 64; // operations timed together
constexpr int rounds = 15;           // the best round is reported
constexpr double megapixels_per_copy = double(side) * side / 1e6;

// Megapixels per second of the best round of `operation`.
template <typename F>
double megapixels_per_second(F&& operation) {
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < copies_per_round; ++i) {
            operation(i);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return megapixels_per_copy * copies_per_round / best;
}

// A colour that changes with i, so no round can be skipped as a repeat.
ov::Colour colour_of(int i) {
    return ov::Colour(static_cast<std::uint8_t>(i), 40, 80, 255);
}

SDL_Surface* rgba_surface() {
    return SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_RGBA32);
}

// Reads one byte of the destination so the copies cannot be dropped.
volatile std::uint8_t sink = 0;

} // namespace

int main() {
    ov::Bitmap* source = ov::create_bitmap(side, side);
    ov::Bitmap* destination = ov::create_bitmap(side, side);
    SDL_Surface* sdl_source = rgba_surface();
    SDL_Surface* sdl_destination = rgba_surface();
    if (!source || !destination || !sdl_source || !sdl_destination) {
        std::fprintf(stderr, "blit_cpu: unable to allocate the bitmaps or surfaces\n");
        return 1;
    }
    // A plain copy on SDL's side, as ov::blit is.
    SDL_SetSurfaceBlendMode(sdl_source, SDL_BLENDMODE_NONE);
    ov::clear_to_colour(source, colour_of(1));
    SDL_FillRect(sdl_source, nullptr, 0xff204080u);
    std::vector<std::uint8_t> memcpy_from(source->pixels);
    std::vector<std::uint8_t> memcpy_to(memcpy_from.size());

    const double ov_blit = megapixels_per_second([&](int) {
        ov::blit(source, destination, 0, 0, 0.0f, 0.0f, side, side);
        sink = destination->pixels[1];
    });
    const double sdl_blit = megapixels_per_second([&](int) {
        SDL_BlitSurface(sdl_source, nullptr, sdl_destination, nullptr);
        sink = static_cast<const std::uint8_t*>(sdl_destination->pixels)[1];
    });
    const double plain_memcpy = megapixels_per_second([&](int) {
        std::memcpy(memcpy_to.data(), memcpy_from.data(), memcpy_from.size());
        sink = memcpy_to[1];
    });
    const double ov_clear = megapixels_per_second([&](int i) {
        ov::clear_to_colour(destination, colour_of(i));
        sink = destination->pixels[1];
    });
    const double sdl_fill = megapixels_per_second([&](int i) {
        SDL_FillRect(sdl_destination, nullptr, colour_of(i).value());
        sink = static_cast<const std::uint8_t*>(sdl_destination->pixels)[1];
    });

    std::printf("1024 x 1024 RGBA8, best of %d rounds of %d operations\n", rounds, copies_per_round);
    std::printf("  ov::blit             %9.1f Mpixel/s\n", ov_blit);
    std::printf("  SDL_BlitSurface      %9.1f Mpixel/s\n", sdl_blit);
    std::printf("  memcpy               %9.1f Mpixel/s\n", plain_memcpy);
    std::printf("  ov::clear_to_colour  %9.1f Mpixel/s\n", ov_clear);
    std::printf("  SDL_FillRect         %9.1f Mpixel/s\n", sdl_fill);
    std::printf("ratios\n");
    std::printf("  ov::blit / SDL_BlitSurface         %.2f\n", ov_blit / sdl_blit);
    std::printf("  ov::blit / memcpy                  %.2f\n", ov_blit / plain_memcpy);
    std::printf("  ov::clear_to_colour / SDL_FillRect %.2f\n", ov_clear / sdl_fill);
    std::printf("  ov::clear_to_colour / memcpy       %.2f\n", ov_clear / plain_memcpy);

    SDL_FreeSurface(sdl_source);
    SDL_FreeSurface(sdl_destination);
    ov::destroy_bitmap(source);
    ov::destroy_bitmap(destination);
    return 0;
}
