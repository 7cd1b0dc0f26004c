#pragma once
// Whether the pixel data after a TGA or QOI header reaches the last pixel it
// declares. Their decoders never say when their input runs out: they make the
// missing pixels up (zeros, or the last colour again) and hand over a full
// bitmap, so a few dozen bytes would stand for millions of pixels. The data
// is walked as the decoder reads it, counting pixels without decoding them.
// Pure functions; any thread.

#include "draw2d/image_header.h"

namespace ov::detail {

// `bytes` holds the whole file, its header of `width` x `height` pixels
// included. Nothing when the data holds every pixel, or when the header
// names a kind of image the decoder refuses anyway (it says why itself).
std::optional<ShortData> tga_short_data(EncodedBytes bytes, std::int64_t width, std::int64_t height);
std::optional<ShortData> qoi_short_data(EncodedBytes bytes, std::int64_t width, std::int64_t height);

} // namespace ov::detail
