/*
 * Checks the block decoders in two ways: against values worked out by hand, and against the slow
 * reference decoder from the fixtures. The hand-made cases pack endpoints and indices into blocks,
 * decode them to 64 bytes of RGBA and compare texel by texel. The random cases feed the same bytes
 * to both decoders, so a disagreement shows up without knowing the right answer beforehand. The
 * last test moves from single blocks to a row of them and watches the memory around the written
 * area.
 */
#include "draw2d/dds_decode.h"

#include "dds_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using dds_fixtures::reference_texel;
using ov::detail::DdsFormat;
using Rgba = std::array<std::uint8_t, 4>;

// A colour block: endpoints, then 2-bit indices of texels 0..15.
std::array<std::uint8_t, 8> colour_block(std::uint16_t c0, std::uint16_t c1, const std::array<int, 16>& indices) {
    // Texel k takes bits 2k and 2k+1, so texel 0 sits in the lowest bits and an index above 3
    // would spill into its neighbour. Indices 0, 1, 2, 3 give 0 + 4 + 32 + 192 = 0xE4 for a row.
    std::uint32_t bits = 0;
    for (int k = 0; k < 16; ++k) bits |= static_cast<std::uint32_t>(indices[k]) << (2 * k);
    // The endpoints and the index word are stored low byte first, whatever the byte order of the
    // host.
    return {static_cast<std::uint8_t>(c0),         static_cast<std::uint8_t>(c0 >> 8),
            static_cast<std::uint8_t>(c1),         static_cast<std::uint8_t>(c1 >> 8),
            static_cast<std::uint8_t>(bits),       static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// Texel k selects palette entry k % 4, so one block shows the whole palette in each of its rows.
constexpr std::array<int, 16> ramp = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

// Returning the four channels as one value lets a single comparison cover a texel and print all of
// it on failure.
Rgba texel(const std::uint8_t* rgba, int k) {
    return {rgba[4 * k], rgba[4 * k + 1], rgba[4 * k + 2], rgba[4 * k + 3]};
}

TEST(DdsDecode, Bc1ColourModesAndBitReplication) {
    struct Case {
        std::uint16_t c0, c1;
        Rgba expected[4];
    };
    // The order of c0 and c1 as plain 16-bit numbers picks the mode. With c0 = 0xF800 and c1 =
    // 0x001F, entry 2 has red (2 * 255 + 0) / 3 = 170; swapped, it becomes the half 255 / 2 = 127.
    const Case cases[] = {
        // Pure red over pure blue (c0 > c1): four opaque colours, thirds rounded down.
        {0xF800, 0x001F, {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
        // The same swapped (c0 < c1): the half colour, then transparent black.
        {0x001F, 0xF800, {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
        // Equal endpoints also take the three-colour mode.
        {0x7BEF, 0x7BEF, {{123, 125, 123, 255}, {123, 125, 123, 255}, {123, 125, 123, 255}, {0, 0, 0, 0}}},
        // Mid-grey 5:6:5 (15, 31, 15) replicates its top bits: 123, 125, 123.
        {0x7BEF, 0x0000, {{123, 125, 123, 255}, {0, 0, 0, 255}, {82, 83, 82, 255}, {41, 41, 41, 255}}},
    };
    for (const Case& c : cases) {
        const auto block = colour_block(c.c0, c.c1, ramp);
        std::uint8_t out[64];
        ov::detail::decode_bc1_block(block.data(), out);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(texel(out, k), c.expected[k % 4]) << std::hex << c.c0 << " " << c.c1 << " texel " << k;
    }
}

// Alpha nibbles come low half first and are scaled by 17, so 0x8 becomes 136 and 0xF becomes 255.
// The endpoints are in the order that would select three colours in BC1; texel 3 must still be
// (170, 0, 85), not black.
TEST(DdsDecode, Bc2AlphaNibblesAndAlwaysFourColours) {
    std::array<std::uint8_t, 16> block{};
    block[0] = 0x80;                                        // texel 0: 0x0, texel 1: 0x8
    block[1] = 0xF1;                                        // texel 2: 0x1, texel 3: 0xF
    const auto colour = colour_block(0x001F, 0xF800, ramp); // c0 < c1 must not make texel 3 transparent
    std::memcpy(block.data() + 8, colour.data(), 8);
    std::uint8_t out[64];
    ov::detail::decode_bc2_block(block.data(), out);
    EXPECT_EQ(texel(out, 0), (Rgba{0, 0, 255, 0}));
    EXPECT_EQ(texel(out, 1), (Rgba{255, 0, 0, 136}));
    EXPECT_EQ(texel(out, 2), (Rgba{85, 0, 170, 17}));
    EXPECT_EQ(texel(out, 3), (Rgba{170, 0, 85, 255}));
}

TEST(DdsDecode, Bc3AlphaTables) {
    struct Case {
        std::uint8_t a0, a1;
        std::uint8_t expected[8]; // alpha of each index
    };
    // With a0 > a1 six values are interpolated in sevenths: 200 and 13 give (6 * 200 + 13) / 7 =
    // 173 for index 2. Otherwise four are interpolated in fifths and indices 6 and 7 mean 0 and
    // 255; equal endpoints fall in this second mode.
    const Case cases[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
        {200, 13, {200, 13, 173, 146, 119, 93, 66, 39}},
    };
    for (const Case& c : cases) {
        // Texels 0..7 use indices 0..7, texels 8..15 repeat them.
        std::uint64_t bits = 0;
        // Sixteen 3-bit indices fill 48 bits, which is why the word is 64 bits wide and six bytes
        // of it are copied after the two endpoints.
        for (int k = 0; k < 16; ++k) bits |= static_cast<std::uint64_t>(k % 8) << (3 * k);
        std::array<std::uint8_t, 16> block{c.a0, c.a1};
        for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        const auto colour = colour_block(0xF800, 0x001F, ramp);
        std::memcpy(block.data() + 8, colour.data(), 8);
        std::uint8_t out[64];
        ov::detail::decode_bc3_block(block.data(), out);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(out[4 * k + 3], c.expected[k % 8]) << int(c.a0) << " " << int(c.a1) << " texel " << k;
        // The alpha was checked above, so the decoded value is put back into the expectation and
        // only the colour half is tested here.
        EXPECT_EQ(texel(out, 3), (Rgba{85, 0, 170, out[15]}));
    }
}

TEST(DdsDecode, RandomBlocksMatchTheReference) {
    for (DdsFormat format : {DdsFormat::BC1, DdsFormat::BC2, DdsFormat::BC3}) {
        const std::size_t size = ov::detail::dds_block_bytes(format);
        // Fixed seeds, a different one for each format, make a failing block number reproducible.
        const auto blocks = dds_fixtures::random_bytes(size * 2000, 7 + static_cast<unsigned>(format));
        for (std::size_t b = 0; b < 2000; ++b) {
            const std::uint8_t* block = blocks.data() + b * size;
            std::uint8_t out[64];
            if (format == DdsFormat::BC1) ov::detail::decode_bc1_block(block, out);
            if (format == DdsFormat::BC2) ov::detail::decode_bc2_block(block, out);
            if (format == DdsFormat::BC3) ov::detail::decode_bc3_block(block, out);
            for (int k = 0; k < 16; ++k)
                ASSERT_EQ(texel(out, k), reference_texel(format, block, k))
                    << "format " << int(format) << " block " << b << " texel " << k;
        }
    }
}

// A row of blocks 5 texels wide and 3 rows high writes those 15 texels and
// nothing beyond them.
TEST(DdsDecode, BlockRowDropsTexelsBeyondTheEdges) {
    // Five texels need two blocks, and the second contributes a single column. The canvas covers
    // the full 8 x 4 area of both blocks, so texels that should have been dropped would overwrite
    // the 0xAB filler and be seen.
    constexpr int width = 5, rows = 3, canvas_width = 8, canvas_rows = 4;
    constexpr std::size_t stride = canvas_width * 4;
    for (DdsFormat format : {DdsFormat::BC1, DdsFormat::BC2, DdsFormat::BC3}) {
        const auto blocks = dds_fixtures::random_bytes(2 * ov::detail::dds_block_bytes(format), 3);
        std::vector<std::uint8_t> canvas(stride * canvas_rows, 0xAB);
        ov::detail::decode_block_row(format, blocks.data(), width, rows, canvas.data(), stride);
        const auto expected = dds_fixtures::reference_image(format, blocks.data(), width, rows);
        for (int y = 0; y < canvas_rows; ++y)
            for (int x = 0; x < canvas_width; ++x) {
                // The canvas advances by its stride of 32 bytes a row, while the reference image
                // is tightly packed at 20.
                const Rgba got = texel(canvas.data() + y * stride, x);
                if (x < width && y < rows)
                    EXPECT_EQ(got, texel(expected.data() + y * width * 4, x)) << x << "," << y;
                else
                    EXPECT_EQ(got, (Rgba{0xAB, 0xAB, 0xAB, 0xAB})) << x << "," << y;
            }
    }
}

} // namespace
