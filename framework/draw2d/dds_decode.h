#pragma once
// The pixel formats a DDS file may hold and the CPU decoders of the BC1, BC2
// and BC3 block formats. Pure functions without state; any thread.

#include <cstddef>
#include <cstdint>

namespace ov::detail {

enum class DdsFormat : std::uint8_t {
    BC1,   // 8-byte blocks: colour with optional 1-bit transparency
    BC2,   // 16-byte blocks: explicit 4-bit alpha, then a BC1-style colour block
    BC3,   // 16-byte blocks: interpolated alpha, then a BC1-style colour block
    BC7,   // 16-byte blocks; kept compressed on the GPU, never decoded here
    RGBA8, // uncompressed 32-bit pixels
};

inline constexpr int dds_block_side = 4;     // texels per block edge
inline constexpr int dds_block_texels = 16;  // texels per block
inline constexpr std::size_t rgba_bytes = 4; // bytes per decoded texel

// Bytes per 4 x 4 block of a block format (8 or 16); 0 for RGBA8.
std::size_t dds_block_bytes(DdsFormat format);

// Decode one block into 16 RGBA texels (64 bytes, rows of the block top down).
void decode_bc1_block(const std::uint8_t* block, std::uint8_t* rgba);
void decode_bc2_block(const std::uint8_t* block, std::uint8_t* rgba);
void decode_bc3_block(const std::uint8_t* block, std::uint8_t* rgba);

// Decodes one row of blocks of a BC1, BC2 or BC3 image `width` texels wide
// ((width + 3) / 4 blocks) into the `rows` (1 to 4) pixel rows starting at
// `out`, `stride` bytes apart. Texels beyond the image's right edge or below
// `rows` are dropped. Other formats write nothing.
void decode_block_row(DdsFormat format, const std::uint8_t* blocks, int width, int rows, std::uint8_t* out,
                      std::size_t stride);

} // namespace ov::detail
