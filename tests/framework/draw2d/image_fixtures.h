#pragma once
// Encoded images built byte by byte at test time: small valid files of the
// formats SDL_image reads, and hostile ones whose headers declare sizes far
// past the accepted limit or whose chunks are malformed (each a few dozen
// bytes, as found by fuzzing).

#include "scratch_files.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov_test {

// Byte-level builders.
Bytes text(std::string_view s);
void put_le16(Bytes& b, std::uint32_t v);
void put_le32(Bytes& b, std::uint32_t v);
void put_be16(Bytes& b, std::uint32_t v);
void put_be32(Bytes& b, std::uint32_t v);
Bytes operator+(Bytes a, const Bytes& b);

// A PNG of width x height pixels from raw scanlines (filter bytes included)
// with the given colour type and bit depth, and optional PLTE and tRNS data.
Bytes png_image(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type, const Bytes& scanlines,
                const Bytes& palette = {}, const Bytes& transparency = {});

// Headers that declare width x height pixels, with just enough bytes after
// them to be recognised.
Bytes bmp_header(std::int32_t width, std::int32_t height);
Bytes gif_header(std::uint16_t width, std::uint16_t height);
Bytes qoi_header(std::uint32_t width, std::uint32_t height);
// The eight bytes that end a QOI stream.
Bytes qoi_end_marker();
// A TGA header of `type` (1 colour-mapped, 2 true colour, 3 grey; 8 more in
// run lengths) and `bits` a pixel, rows top down, without an identification
// field or colour map.
Bytes tga_header(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t bits);
// A true-colour TGA of 32 bits a pixel, rows top down.
Bytes tga_image(std::uint16_t width, std::uint16_t height, const Bytes& bgra);

// A named encoded input and the format hint (file extension) it is loaded with.
struct EncodedCase {
    std::string name;
    Bytes bytes;
    std::string extension;
    std::string message; // for a refused case: the last error expected
};

// One valid image per format, each 2 x 1 pixels.
std::vector<EncodedCase> small_valid_images();
// Images the loader must refuse, with the message it must give.
std::vector<EncodedCase> hostile_images();

} // namespace ov_test
