/*
 * Builds DDS files in memory and computes the pixels they should decode to, for the tests to
 * compare with the loader and the decoders. A file description is filled in field by field, turned
 * into bytes without any checking, and written to a temporary directory where the loader can open
 * it. Its block data is seeded random bytes, which the reference decoder reads bit by bit and
 * texel by texel. That decoder favours plain arithmetic over speed and calls none of the decoders
 * under test.
 */
#pragma once
// DDS fixtures built at test time, and a per-texel reference decoding written
// straight from the BC1, BC2 and BC3 block layouts, to check the decoders
// against.

#include "draw2d/dds_decode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace dds_fixtures {

using ov::detail::DdsFormat;

// Goes into the flags word at byte 8; the FourCC flag below goes into the pixel format's own flags
// at byte 80.
inline constexpr std::uint32_t flag_mip_count = 0x20000;
inline constexpr std::uint32_t pixel_flag_fourcc = 0x4;
inline constexpr std::uint32_t blue_first_red_mask = 0x00FF0000;

// A DDS file to be written: the header fields the reader looks at, then `data`.
struct DdsFile {
    std::string fourcc;     // empty: uncompressed pixels
    std::uint32_t dxgi = 0; // read with fourcc "DX10"
    std::int32_t width = 4;
    std::int32_t height = 4;
    bool mip_flag = false;
    // Written even when mip_flag is false, so the flag and the count can be set independently.
    std::int32_t mip_count = 0;
    std::uint32_t bit_count = 32;
    std::uint32_t red_mask = 0x000000FF;
    // Stored low byte first, this reads "DDS " at the start of the file.
    std::uint32_t magic = 0x20534444;
    std::vector<std::uint8_t> data;

    // Writes the fields as they stand, so impossible headers can be produced: a height of -4 is
    // stored as 0xFFFFFFFC. The 128 bytes are the 4-byte magic and a 124-byte header; what is not
    // set stays zero.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out(128, 0);
        auto put = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        put(0, magic);
        put(4, 124);
        put(8, mip_flag ? flag_mip_count : 0);
        put(12, static_cast<std::uint32_t>(height));
        put(16, static_cast<std::uint32_t>(width));
        put(28, static_cast<std::uint32_t>(mip_count));
        put(76, 32);
        if (!fourcc.empty()) {
            put(80, pixel_flag_fourcc);
            // A shorter code leaves zero bytes behind it, and a longer one is cut to four
            // characters.
            for (std::size_t i = 0; i < 4 && i < fourcc.size(); ++i) out[84 + i] = static_cast<std::uint8_t>(fourcc[i]);
        } else {
            put(88, bit_count);
            put(92, red_mask);
        }
        // The DX10 extension adds 20 bytes with the DXGI format first. It has to be in place
        // before the data is appended, as the pixels then start at byte 148 instead of 128.
        if (fourcc == "DX10") {
            out.resize(148, 0);
            put(128, dxgi);
        }
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

inline std::string write_temp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvane_dds_tests";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller can open the path. An earlier file of the same name is replaced.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

inline std::size_t block_bytes(DdsFormat format) {
    return format == DdsFormat::BC1 ? 8 : 16;
}

// Partial blocks count as whole ones: a 5 x 3 BC1 level is 2 * 1 blocks of 8 bytes, 16 in all.
inline std::size_t level_bytes(DdsFormat format, int width, int height) {
    if (format == DdsFormat::RGBA8) return static_cast<std::size_t>(width) * height * 4;
    return static_cast<std::size_t>((width + 3) / 4) * ((height + 3) / 4) * block_bytes(format);
}

// Random bytes: as blocks, about half use each BC1 colour mode.
inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    // The C++ standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// A file of `format` with `mips` levels of random data, every level present;
// the mip-count flag is set for more than one level.
inline DdsFile random_block_file(const std::string& fourcc, std::uint32_t dxgi, DdsFormat format, int width, int height,
                                 int mips, std::uint32_t seed) {
    DdsFile file;
    file.fourcc = fourcc;
    file.dxgi = dxgi;
    file.width = width;
    file.height = height;
    file.mip_flag = mips > 1;
    file.mip_count = mips;
    // Each side halves per level but stops at 1. A 16 x 8 BC1 file with 4 levels needs 64 + 16 + 8
    // + 8 = 96 bytes.
    std::size_t bytes = 0;
    for (int level = 0; level < mips; ++level)
        bytes += level_bytes(format, std::max(1, width >> level), std::max(1, height >> level));
    file.data = random_bytes(bytes, seed);
    return file;
}

// Bits are counted from the lowest bit of the first byte and may cross into the next one: the
// 3-bit index of texel 2 covers bits 6 to 8.
inline unsigned bits_at(const std::uint8_t* p, unsigned first_bit, unsigned count) {
    unsigned v = 0;
    for (unsigned b = 0; b < count; ++b) v |= ((p[(first_bit + b) / 8] >> ((first_bit + b) % 8)) & 1u) << b;
    return v;
}

// Texel k (row-major inside the block) of one block.
inline std::array<std::uint8_t, 4> reference_texel(DdsFormat format, const std::uint8_t* block, int k) {
    // BC2 and BC3 put 8 bytes of alpha in front of the colour half; BC1 has the colour half alone.
    const std::uint8_t* colour = format == DdsFormat::BC1 ? block : block + 8;
    const unsigned c0 = colour[0] + 256u * colour[1];
    const unsigned c1 = colour[2] + 256u * colour[3];
    // Widens 5:6:5 to 8 bits by repeating the top bits below, so full scale stays full scale: 31 *
    // 8 + 31 / 4 = 255 and 63 * 4 + 63 / 16 = 255.
    auto expand = [](unsigned c) {
        const unsigned r = c / 2048, g = (c / 32) % 64, b = c % 32;
        return std::array<unsigned, 3>{r * 8 + r / 4, g * 4 + g / 16, b * 8 + b / 4};
    };
    const auto e0 = expand(c0), e1 = expand(c1);
    const unsigned index = bits_at(colour + 4, 2 * k, 2);
    std::array<unsigned, 4> px{};
    const bool four_colour = format != DdsFormat::BC1 || c0 > c1;
    for (int ch = 0; ch < 3; ++ch) {
        const unsigned a = e0[ch], b = e1[ch];
        // Interpolation works on the widened channels, and integer division rounds down. Changing
        // either would shift results by a step and break the exact comparisons.
        const unsigned table[4] = {a, b, four_colour ? (2 * a + b) / 3 : (a + b) / 2,
                                   four_colour ? (a + 2 * b) / 3 : 0};
        px[ch] = table[index];
    }
    px[3] = (!four_colour && index == 3) ? 0 : 255;
    if (format == DdsFormat::BC2) px[3] = bits_at(block, 4 * k, 4) * 17;
    // Replaces the 255 set above. With a0 = 0, a1 = 255 and index 3 the fifths apply: (3 * 0 + 2 *
    // 255) / 5 = 102.
    if (format == DdsFormat::BC3) {
        const unsigned a0 = block[0], a1 = block[1];
        const unsigned i = bits_at(block + 2, 3 * k, 3);
        if (i == 0)
            px[3] = a0;
        else if (i == 1)
            px[3] = a1;
        else if (a0 > a1)
            px[3] = ((8 - i) * a0 + (i - 1) * a1) / 7;
        else if (i <= 5)
            px[3] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        else
            px[3] = i == 6 ? 0 : 255;
    }
    return {static_cast<std::uint8_t>(px[0]), static_cast<std::uint8_t>(px[1]), static_cast<std::uint8_t>(px[2]),
            static_cast<std::uint8_t>(px[3])};
}

// The whole top level of a width x height block image, RGBA rows top down.
inline std::vector<std::uint8_t> reference_image(DdsFormat format, const std::uint8_t* blocks, int width, int height) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    const int row_blocks = (width + 3) / 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Blocks are stored row by row. In an image 13 wide, 4 blocks a row, pixel (5, 6) lies
            // in block 1 * 4 + 1 = 5 as texel 2 * 4 + 1 = 9.
            const std::uint8_t* block =
                blocks + (static_cast<std::size_t>(y / 4) * row_blocks + x / 4) * block_bytes(format);
            const auto t = reference_texel(format, block, (y % 4) * 4 + x % 4);
            std::copy(t.begin(), t.end(), out.begin() + (static_cast<std::size_t>(y) * width + x) * 4);
        }
    return out;
}

} // namespace dds_fixtures
