#pragma once
// Surfaces rendered by the font library, as RGBA bytes. Main thread.

#include "draw2d/bitmap.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ov::detail {

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Offset of the alpha byte inside an RGBA8 pixel.
inline constexpr int rgba_alpha_offset = 3;

// The rendered surface converted so that its pixel bytes lie in memory as red,
// green, blue, alpha; the rendered surface is freed either way. Null (SDL's
// reason in SDL_GetError) for a null surface or a failed conversion.
SurfacePtr to_rgba_surface(SDL_Surface* rendered);

// An RGBA surface's pixels as width * 4 bytes a row, rows top down: the
// surface's own bytes when its rows are already packed, else a copy in
// `scratch`.
const std::uint8_t* packed_rgba_rows(const SDL_Surface& surface, std::vector<std::uint8_t>& scratch);

} // namespace ov::detail
