/*
 * Takes over a surface rendered by the font library, converts it to RGBA byte order and yields its
 * rows without padding, copying them only when the pitch is wider than the pixels.
 */
#include "draw2d/text_surface.h"

#include <cstring>

namespace ov::detail {

SurfacePtr to_rgba_surface(SDL_Surface* rendered) {
    if (rendered == nullptr) {
        return nullptr;
    }
    SurfacePtr source(rendered);
    // ABGR8888 names a packed 32-bit value, so red is the first byte on little-endian machines.
    return SurfacePtr(SDL_ConvertSurfaceFormat(source.get(), SDL_PIXELFORMAT_ABGR8888, 0));
}

const std::uint8_t* packed_rgba_rows(const SDL_Surface& surface, std::vector<std::uint8_t>& scratch) {
    const auto* pixels = static_cast<const std::uint8_t*>(surface.pixels);
    const std::size_t row_bytes = static_cast<std::size_t>(surface.w) * bitmap_bytes_per_pixel;
    if (static_cast<std::size_t>(surface.pitch) == row_bytes) {
        return pixels;
    }
    scratch.resize(row_bytes * static_cast<std::size_t>(surface.h));
    for (int row = 0; row < surface.h; ++row) {
        std::memcpy(scratch.data() + row * row_bytes, pixels + static_cast<std::size_t>(row) * surface.pitch,
                    row_bytes);
    }
    return scratch.data();
}

} // namespace ov::detail
