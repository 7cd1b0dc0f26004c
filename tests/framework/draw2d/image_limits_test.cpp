// Every format the bitmap loaders read: small valid images load, and hostile
// headers (sizes far past the limit, malformed chunks) are refused with a
// message before any decoder allocates for them, from memory and from files.

#include "bitmap_test_support.h"
#include "image_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using ov_test::BitmapPtr;
using ov_test::Bytes;
using ov_test::EncodedCase;

// Loads through a file named after the case's format hint, as a game would.
BitmapPtr load_as_file(const EncodedCase& image, const ov_test::TempDir& dir) {
    const auto path = dir.path() / ("image." + (image.extension.empty() ? std::string("bin") : image.extension));
    ov_test::write_bytes(path, image.bytes);
    return BitmapPtr(ov::load_bitmap(path.string()));
}

TEST(ImageLimits, SmallImagesOfEveryFormatLoad) {
    ov_test::TempDir dir;
    for (const EncodedCase& image : ov_test::small_valid_images()) {
        ov::clear_error();
        BitmapPtr bitmap = load_as_file(image, dir);
        ASSERT_TRUE(bitmap) << image.name << ": " << ov::last_error();
        EXPECT_EQ(bitmap->width, 2) << image.name;
        EXPECT_EQ(bitmap->height, 1) << image.name;
        EXPECT_EQ(ov_test::pixel_at(*bitmap, 0, 0), ov::Colour(255, 0, 0, 255)) << image.name;
        if (image.extension.empty()) {
            BitmapPtr from_memory(ov::load_bitmap_from_memory(image.bytes.data(), image.bytes.size()));
            ASSERT_TRUE(from_memory) << image.name << ": " << ov::last_error();
            EXPECT_EQ(from_memory->pixels, bitmap->pixels) << image.name;
        }
    }
}

TEST(ImageLimits, HostileHeadersAreRefusedWithTheirReason) {
    ov_test::TempDir dir;
    for (const EncodedCase& image : ov_test::hostile_images()) {
        ov::clear_error();
        EXPECT_FALSE(load_as_file(image, dir)) << image.name;
        EXPECT_EQ(ov::last_error(), image.message) << image.name;
        if (image.extension.empty()) {
            ov::clear_error();
            EXPECT_EQ(ov::load_bitmap_from_memory(image.bytes.data(), image.bytes.size()), nullptr) << image.name;
            EXPECT_EQ(ov::last_error(), image.message) << image.name;
        }
    }
}

// TGA has no signature: only its extension makes the loader try it.
TEST(ImageLimits, TgaNeedsItsExtension) {
    const std::vector<EncodedCase> images = ov_test::small_valid_images();
    const auto tga = std::find_if(images.begin(), images.end(), [](const EncodedCase& c) { return c.name == "TGA"; });
    ASSERT_NE(tga, images.end());
    ov::clear_error();
    EXPECT_EQ(ov::load_bitmap_from_memory(tga->bytes.data(), tga->bytes.size()), nullptr);
    EXPECT_EQ(ov::last_error(), "Unrecognised image format");
}

} // namespace
