#pragma once
// PNG images decoded by libpng itself, not through SDL_image, so that every
// malformed chunk or cut-short stream ends the load with libpng's message
// instead of a loop, and libpng's own size limits guard the allocation.
// Any thread.

#include "draw2d/image_header.h"

namespace ov {
struct Bitmap;
}

namespace ov::detail {

// The image as RGBA8 CPU pixels, or null with the reason in the last error.
// The caller has checked the declared size.
Bitmap* decode_png(EncodedBytes bytes, std::uint32_t max_side);

} // namespace ov::detail
