/*
 * Turns BC1, BC2 and BC3 blocks into RGBA bytes, one row of 4 x 4 blocks per call.
 * decode_block_row picks a block decoder by format, and decode_row_with runs it on each block into
 * a small scratch buffer, then copies out the part that lies inside the image. The three decoders
 * share one colour routine that writes all four bytes of each texel; BC2 and BC3 then overwrite
 * the alpha bytes from the first half of their block. No state is kept between calls.
 */
#include "draw2d/dds_decode.h"

#include "core/byte_order.h"

#include <algorithm>
#include <cstring>

namespace ov::detail {
namespace {

constexpr std::size_t bc1_block_bytes = 8;
constexpr std::size_t bc23_block_bytes = 16;
constexpr std::size_t colour_block_offset = 8; // colour half of a BC2 or BC3 block
constexpr std::uint8_t opaque = 255;
constexpr unsigned bc2_alpha_scale = 17; // 4-bit alpha to 8 bits: 15 * 17 = 255

std::uint64_t load_le48(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(load_le32(p)) | static_cast<std::uint64_t>(load_le16(p + 4)) << 32;
}

struct Rgb {
    unsigned r, g, b;
};

// 5:6:5 to 8 bits a channel by bit replication, red in the top bits.
Rgb widen_565(std::uint16_t c) {
    const unsigned r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    // Copying the top bits into the low ones makes the range reach both ends: red 31 gives 248 | 7
    // = 255, and 0 stays 0.
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

using Palette = std::uint8_t[4][4];

void set_entry(Palette& palette, int index, unsigned r, unsigned g, unsigned b, std::uint8_t a) {
    palette[index][0] = static_cast<std::uint8_t>(r);
    palette[index][1] = static_cast<std::uint8_t>(g);
    palette[index][2] = static_cast<std::uint8_t>(b);
    palette[index][3] = a;
}

// The colour half shared by all three formats. BC2 and BC3 always use four
// colours; BC1 switches to three colours and transparent black when c0 <= c1.
void decode_colour_block(const std::uint8_t* block, bool three_colour_allowed, std::uint8_t* rgba) {
    const std::uint16_t c0 = load_le16(block), c1 = load_le16(block + 2);
    const Rgb e0 = widen_565(c0), e1 = widen_565(c1);
    Palette palette;
    set_entry(palette, 0, e0.r, e0.g, e0.b, opaque);
    set_entry(palette, 1, e1.r, e1.g, e1.b, opaque);
    // The packed 16-bit values are compared, not the widened colours, so equal end points also
    // select the three-colour mode. With reds 255 and 0, four colours give 170 and 85 in between;
    // three colours give 127.
    if (!three_colour_allowed || c0 > c1) {
        set_entry(palette, 2, (2 * e0.r + e1.r) / 3, (2 * e0.g + e1.g) / 3, (2 * e0.b + e1.b) / 3, opaque);
        set_entry(palette, 3, (e0.r + 2 * e1.r) / 3, (e0.g + 2 * e1.g) / 3, (e0.b + 2 * e1.b) / 3, opaque);
    } else {
        set_entry(palette, 2, (e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2, opaque);
        set_entry(palette, 3, 0, 0, 0, 0);
    }
    const std::uint32_t indices = load_le32(block + 4);
    // Two bits per texel, lowest first, row by row: texel 5 (second row, second column) takes bits
    // 10 and 11.
    for (int k = 0; k < dds_block_texels; ++k)
        std::memcpy(rgba + k * rgba_bytes, palette[(indices >> (2 * k)) & 3], rgba_bytes);
}

void decode_bc2_alpha(const std::uint8_t* block, std::uint8_t* rgba) {
    for (int m = 0; m < dds_block_texels / 2; ++m) {
        // The low nibble belongs to the left texel of each pair: byte 0xF3 gives alpha 51, then
        // 255.
        rgba[(2 * m) * rgba_bytes + 3] = static_cast<std::uint8_t>((block[m] & 0x0F) * bc2_alpha_scale);
        rgba[(2 * m + 1) * rgba_bytes + 3] = static_cast<std::uint8_t>((block[m] >> 4) * bc2_alpha_scale);
    }
}

void decode_bc3_alpha(const std::uint8_t* block, std::uint8_t* rgba) {
    const unsigned a0 = block[0], a1 = block[1];
    std::uint8_t table[8] = {static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
    // The order of the end points picks the table. 200 and 60 give six steps between them, the
    // first (6 * 200 + 60) / 7 = 180; 60 and 200 give four, the first 88, plus fixed 0 and 255.
    if (a0 > a1) {
        for (unsigned i = 1; i <= 6; ++i) table[i + 1] = static_cast<std::uint8_t>(((7 - i) * a0 + i * a1) / 7);
    } else {
        for (unsigned i = 1; i <= 4; ++i) table[i + 1] = static_cast<std::uint8_t>(((5 - i) * a0 + i * a1) / 5);
        table[6] = 0;
        table[7] = opaque;
    }
    const std::uint64_t indices = load_le48(block + 2);
    // The 3-bit indices straddle byte borders, hence one 48-bit value for all 16.
    for (int k = 0; k < dds_block_texels; ++k) rgba[k * rgba_bytes + 3] = table[(indices >> (3 * k)) & 7];
}

template <void (*decode)(const std::uint8_t*, std::uint8_t*)>
void decode_row_with(const std::uint8_t* blocks, std::size_t block_bytes, int width, int rows, std::uint8_t* out,
                     std::size_t stride) {
    std::uint8_t texels[dds_block_texels * rgba_bytes];
    for (int x = 0; x < width; x += dds_block_side, blocks += block_bytes) {
        decode(blocks, texels);
        // The last block may overhang the right edge: at width 10 the block at x = 8 copies only 2
        // texels, 8 bytes.
        const std::size_t row_bytes = static_cast<std::size_t>(std::min(dds_block_side, width - x)) * rgba_bytes;
        std::uint8_t* dst = out + static_cast<std::size_t>(x) * rgba_bytes;
        for (int row = 0; row < rows; ++row, dst += stride)
            std::memcpy(dst, texels + row * dds_block_side * rgba_bytes, row_bytes);
    }
}

} // namespace

std::size_t dds_block_bytes(DdsFormat format) {
    switch (format) {
    case DdsFormat::BC1:
        return bc1_block_bytes;
    case DdsFormat::BC2:
    case DdsFormat::BC3:
    case DdsFormat::BC7:
        return bc23_block_bytes;
    case DdsFormat::RGBA8:
        break;
    }
    return 0;
}

void decode_bc1_block(const std::uint8_t* block, std::uint8_t* rgba) {
    decode_colour_block(block, true, rgba);
}

void decode_bc2_block(const std::uint8_t* block, std::uint8_t* rgba) {
    decode_colour_block(block + colour_block_offset, false, rgba);
    // Must follow the colour step, which sets every alpha byte to 255.
    decode_bc2_alpha(block, rgba);
}

void decode_bc3_block(const std::uint8_t* block, std::uint8_t* rgba) {
    decode_colour_block(block + colour_block_offset, false, rgba);
    decode_bc3_alpha(block, rgba);
}

void decode_block_row(DdsFormat format, const std::uint8_t* blocks, int width, int rows, std::uint8_t* out,
                      std::size_t stride) {
    if (width < 1 || rows < 1) return;
    // The scratch block holds four rows; a larger count would read past it.
    rows = std::min(rows, dds_block_side);
    const std::size_t block_bytes = dds_block_bytes(format);
    switch (format) {
    case DdsFormat::BC1:
        decode_row_with<decode_bc1_block>(blocks, block_bytes, width, rows, out, stride);
        break;
    case DdsFormat::BC2:
        decode_row_with<decode_bc2_block>(blocks, block_bytes, width, rows, out, stride);
        break;
    case DdsFormat::BC3:
        decode_row_with<decode_bc3_block>(blocks, block_bytes, width, rows, out, stride);
        break;
    case DdsFormat::BC7:
    case DdsFormat::RGBA8:
        break;
    }
}

} // namespace ov::detail
