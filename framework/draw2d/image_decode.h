#pragma once
// Encoded images of every format SDL_image reads, decoded to CPU bitmaps only
// after their declared size passed the check, so a header claiming billions
// of pixels is refused before any decoder allocates for it. Any thread.

#include "draw2d/image_header.h"

#include <string_view>

namespace ov {
struct Bitmap;
}

namespace ov::detail {

// No side of an accepted image is longer than the largest texture a renderer
// is required to take, and no image holds more pixels than an 8192 x 8192
// one (256 MiB as RGBA8; the decoders hold up to three such copies at once).
inline constexpr std::int64_t max_image_side = 16384;
inline constexpr std::int64_t max_image_pixels = std::int64_t{8192} * 8192;
// The longest encoded image taken in, measured before a file is read: the
// largest accepted image stored uncompressed at 16 bits a channel fits twice.
inline constexpr std::uint64_t max_encoded_image_bytes = 1ull << 30;

// `type_hint` is the file name's extension ("tga", "png", ...) or empty; it
// matters only for TGA, the one format without a signature. Null with the
// reason in the last error.
Bitmap* decode_image(EncodedBytes bytes, std::string_view type_hint);

} // namespace ov::detail
