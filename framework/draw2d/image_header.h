#pragma once
// The pixel size an encoded image declares in its header, read from the bytes
// without decoding, so a loader can refuse an image too large to accept
// before the decoder allocates for it. One reader per format SDL_image
// decodes; each returns nothing when the header is cut short or unreadable.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>

namespace ov::detail {

using EncodedBytes = std::span<const std::uint8_t>;

// An image or frame whose image data is too short to encode its pixels.
struct ShortData {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint64_t data_bytes = 0;
    // A coded stream (run lengths, QOI): the pixels it yields before its
    // data runs out.
    std::optional<std::uint64_t> pixels_held = std::nullopt;
};

struct DeclaredSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // GIF: the first frame whose data could not encode its pixels, which
    // the decoder would make up (as zeros) all the same, at full size.
    std::optional<ShortData> short_frame = std::nullopt;
    // TGA and QOI: data that ends before the last pixel, which the decoder
    // would make up (as zeros or the last colour) all the same, at full size.
    std::optional<ShortData> short_image = std::nullopt;
    // GIF: a frame's data holds an LZW code before the decoder's table does
    // (gif_codes.h).
    bool undefined_code = false;
};

using DeclaredSizeReader = std::optional<DeclaredSize> (*)(EncodedBytes bytes);

std::optional<DeclaredSize> bmp_declared_size(EncodedBytes bytes);
// ICO and CUR: the largest size among the bitmaps of every entry.
std::optional<DeclaredSize> ico_declared_size(EncodedBytes bytes);
// The logical screen and every frame, whichever is largest per side;
// nothing for a frame whose LZW code size passes 8 bits. Reports the first
// frame with too little image data for its pixels, and any frame using an
// LZW code its table does not hold yet.
std::optional<DeclaredSize> gif_declared_size(EncodedBytes bytes);
std::optional<DeclaredSize> jpeg_declared_size(EncodedBytes bytes);
std::optional<DeclaredSize> lbm_declared_size(EncodedBytes bytes);
std::optional<DeclaredSize> pcx_declared_size(EncodedBytes bytes);
std::optional<DeclaredSize> png_declared_size(EncodedBytes bytes);
std::optional<DeclaredSize> pnm_declared_size(EncodedBytes bytes);
// QOI and TGA: the header's size, and whether the data holds every pixel
// (image_data_walk.h).
std::optional<DeclaredSize> qoi_declared_size(EncodedBytes bytes);
std::optional<DeclaredSize> tga_declared_size(EncodedBytes bytes);
// The first image directory.
std::optional<DeclaredSize> tiff_declared_size(EncodedBytes bytes);
std::optional<DeclaredSize> webp_declared_size(EncodedBytes bytes);
std::optional<DeclaredSize> xcf_declared_size(EncodedBytes bytes);
std::optional<DeclaredSize> xv_declared_size(EncodedBytes bytes);
// The largest width and height (96 pixels per inch) any <svg> tag gives as
// the decoder reads them, or its view box where those are missing or 0.
std::optional<DeclaredSize> svg_declared_size(EncodedBytes bytes);

} // namespace ov::detail
