// PNG decoding through libpng: every colour type comes out as RGBA8, and a
// damaged stream ends the load with libpng's reason.

#include "bitmap_test_support.h"
#include "image_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ov_test::BitmapPtr;
using ov_test::Bytes;

// These are the colour type codes of the PNG format itself, so they must keep these values.
constexpr int grey = 0;
constexpr int rgb = 2;
constexpr int palette = 3;
constexpr int grey_alpha = 4;

struct PngCase {
    const char* name;
    Bytes png;
    ov::Colour first;
    ov::Colour second;
};

TEST(PngDecode, EveryColourTypeBecomesRgba8) {
    // Each row of image data starts with a filter byte, here 0 for none. In the palette case 0x10
    // is 00 01 00 00 in bits, which gives indices 0 and 1. The transparency list {255, 0} sets one
    // alpha per palette entry.
    const std::vector<PngCase> cases = {
        // Two-bit indices 0 and 1 into red and blue; blue fully transparent.
        {"palette with transparency", ov_test::png_image(2, 1, 2, palette, {0, 0x10}, {255, 0, 0, 0, 0, 255}, {255, 0}),
         ov::Colour(255, 0, 0, 255), ov::Colour(0, 0, 255, 0)},
        {"16-bit grey", ov_test::png_image(2, 1, 16, grey, {0, 0xFF, 0xFF, 0, 0}), ov::Colour(255, 255, 255, 255),
         ov::Colour(0, 0, 0, 255)},
        {"grey and alpha", ov_test::png_image(2, 1, 8, grey_alpha, {0, 128, 64, 0, 255}), ov::Colour(128, 128, 128, 64),
         ov::Colour(0, 0, 0, 255)},
        {"rgb without alpha", ov_test::png_image(2, 1, 8, rgb, {0, 1, 2, 3, 4, 5, 6}), ov::Colour(1, 2, 3, 255),
         ov::Colour(4, 5, 6, 255)},
    };
    for (const PngCase& c : cases) {
        BitmapPtr bitmap(ov::load_bitmap_from_memory(c.png.data(), c.png.size()));
        // ASSERT, because the pixel checks below dereference the bitmap.
        ASSERT_TRUE(bitmap) << c.name << ": " << ov::last_error();
        EXPECT_EQ(ov_test::pixel_at(*bitmap, 0, 0), c.first) << c.name;
        EXPECT_EQ(ov_test::pixel_at(*bitmap, 1, 0), c.second) << c.name;
    }
}

TEST(PngDecode, DamagedStreamsFailWithLibpngsReason) {
    const Bytes good = ov_test::png_image(4, 4, 8, rgb, Bytes(4 * 13, 7));
    Bytes corrupt = good;
    // The signature takes 8 bytes, then IHDR has 4 for its length, 4 for its type and 13 of data,
    // so byte 29 is the first of its CRC. Flipping all its bits guarantees a mismatch.
    corrupt[29] ^= 0xFF;
    const Bytes& bad_header_crc = corrupt;
    const Bytes without_end(good.begin(), good.end() - 12 - 12); // IDAT and IEND gone
    const Bytes too_few_rows = ov_test::png_image(4, 4, 8, rgb, Bytes(13, 7));
    for (const Bytes* png : {&bad_header_crc, &without_end, &too_few_rows}) {
        ov::clear_error();
        EXPECT_EQ(ov::load_bitmap_from_memory(png->data(), png->size()), nullptr) << png->size();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(ov::last_error().rfind("Unable to decode PNG image: ", 0), 0u) << ov::last_error();
        // The text after the prefix belongs to libpng and may change between its versions, so only
        // its presence is checked.
        EXPECT_GT(ov::last_error().size(), std::string("Unable to decode PNG image: ").size()) << png->size();
    }
}

} // namespace
