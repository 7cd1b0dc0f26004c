// Every format the bitmap loaders read: small valid images load, and hostile
// headers (sizes far past the limit, malformed chunks, pixel data that ends
// early) are refused with a message before any decoder allocates for them,
// from memory, from files and from archives.

#include "bitmap_test_support.h"
#include "image_fixtures.h"
#include "installed_files.h"
#include "../core/zip_fixtures.h"

#include "core/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ov_test::BitmapPtr;
using ov_test::Bytes;
using ov_test::EncodedCase;
using ov_test::operator+;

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

// The name of a case's file: the format hint as its extension.
std::string file_name(const EncodedCase& image, std::size_t index) {
    return "image" + std::to_string(index) + "." + (image.extension.empty() ? std::string("bin") : image.extension);
}

TEST(ImageLimits, HostileHeadersAreRefusedWithTheirReason) {
    ov_test::TempDir dir;
    const std::vector<EncodedCase> images = ov_test::hostile_images();
    for (const EncodedCase& image : images) {
        ov::clear_error();
        EXPECT_FALSE(load_as_file(image, dir)) << image.name;
        EXPECT_EQ(ov::last_error(), image.message) << image.name;
        if (image.extension.empty()) {
            ov::clear_error();
            EXPECT_EQ(ov::load_bitmap_from_memory(image.bytes.data(), image.bytes.size()), nullptr) << image.name;
            EXPECT_EQ(ov::last_error(), image.message) << image.name;
        }
    }
    // Entries of an archive, stored and deflated, meet the same checks.
    std::vector<ov_test::FixtureEntry> entries;
    for (std::size_t i = 0; i < images.size(); ++i) {
        entries.push_back(
            {file_name(images[i], i), i % 2 ? ov_test::Method::deflated : ov_test::Method::stored, images[i].bytes});
    }
    const auto archive_path = dir.path() / "images.zip";
    ov_test::write_python_zip(archive_path, entries);
    ov::Archive archive;
    ASSERT_TRUE(archive.open(archive_path.string())) << ov::last_error();
    for (std::size_t i = 0; i < images.size(); ++i) {
        ov::clear_error();
        EXPECT_EQ(ov::load_bitmap(archive, file_name(images[i], i)), nullptr) << images[i].name;
        EXPECT_EQ(ov::last_error(), images[i].message) << images[i].name;
    }
}

// Images whose pixels are coded as a stream the decoder reads until it has
// them all: whole, each loads; with the last byte of its pixel data gone it
// is refused, as the decoder would make the last pixels up.
struct CodedImage {
    std::string name;
    Bytes header;  // and whatever comes before the pixels
    Bytes pixels;  // the pixel data
    Bytes trailer; // after it
    std::string extension;
    int width;
    int height;
    std::string cut_message;
};

std::vector<CodedImage> coded_images() {
    using ov_test::qoi_end_marker;
    using ov_test::qoi_header;
    using ov_test::tga_header;
    // An identification field of 3 bytes and a colour map of two 24-bit
    // entries (red, blue) come before the pixels.
    Bytes colour_mapped = tga_header(1, 2, 1, 8) + Bytes{'i', 'd', '!', 0, 0, 255, 255, 0, 0};
    colour_mapped[0] = 3;
    colour_mapped[1] = 1;
    colour_mapped[5] = 2;
    colour_mapped[7] = 24;
    // Red, then each chunk: a colour, a difference, a luma difference, an
    // index back to red, and a run of three.
    const Bytes qoi_chunks = {0xFE, 255, 0, 0, 0xFF, 0, 0, 255, 128, 0x79, 0xA5, 0x88, 0x32, 0xC2};
    return {
        {"TGA colour-mapped behind an identification field",
         colour_mapped,
         {0, 1},
         {},
         "tga",
         2,
         1,
         "TGA image of 2x1 pixels holds only 1 bytes of image data"},
        // A run of four and two literal pixels, across the rows.
        {"TGA grey in run lengths",
         tga_header(11, 3, 2, 8),
         {0x83, 255, 0x01, 10, 20},
         {},
         "tga",
         3,
         2,
         "TGA image of 3x2 pixels holds only 4 bytes of image data, which run out after 4 pixels"},
        // The last packet declares 128 literal pixels; the decoder reads the one it needs.
        {"TGA true colour in run lengths",
         tga_header(10, 2, 1, 24),
         {0x00, 0, 0, 255, 0x7F, 255, 0, 0},
         {},
         "tga",
         2,
         1,
         "TGA image of 2x1 pixels holds only 7 bytes of image data, which run out after 1 pixels"},
        {"QOI of every kind of chunk", qoi_header(8, 1), qoi_chunks, qoi_end_marker(), "", 8, 1,
         "QOI image of 8x1 pixels holds only 13 bytes of image data, which run out after 5 pixels"},
    };
}

TEST(ImageLimits, CodedPixelsLoadWholeAndAreRefusedCutByOneByte) {
    ov_test::TempDir dir;
    for (const CodedImage& image : coded_images()) {
        const Bytes cut_pixels(image.pixels.begin(), image.pixels.end() - 1);
        ov::clear_error();
        BitmapPtr whole =
            load_as_file({image.name, image.header + image.pixels + image.trailer, image.extension, ""}, dir);
        ASSERT_TRUE(whole) << image.name << ": " << ov::last_error();
        EXPECT_EQ(whole->width, image.width) << image.name;
        EXPECT_EQ(whole->height, image.height) << image.name;
        EXPECT_EQ(ov_test::pixel_at(*whole, 0, 0).r, 255) << image.name;
        ov::clear_error();
        EXPECT_FALSE(load_as_file({image.name, image.header + cut_pixels + image.trailer, image.extension, ""}, dir))
            << image.name;
        EXPECT_EQ(ov::last_error(), image.cut_message) << image.name;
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

// Real images no one here made: the smaller textures of Debian's
// assimp-testmodels (the large ones only slow the suite), when installed.
constexpr std::uintmax_t max_test_model_image_bytes = 64 * 1024;

std::vector<std::filesystem::path> installed_test_model_images() {
    std::vector<std::filesystem::path> images;
    FILE* listing = popen("dpkg -L assimp-testmodels 2>/dev/null", "r");
    if (listing == nullptr) {
        return images;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        std::string path(line);
        path.erase(path.find_last_not_of("\n") + 1);
        std::string extension = std::filesystem::path(path).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if ((extension == ".png" || extension == ".jpg" || extension == ".bmp" || extension == ".tga") &&
            std::filesystem::is_regular_file(path) && std::filesystem::file_size(path) <= max_test_model_image_bytes) {
            images.emplace_back(path);
        }
    }
    pclose(listing);
    return images;
}

// Each of `images` loads, to a picture of some size.
void expect_each_loads(const std::vector<std::filesystem::path>& images) {
    for (const std::filesystem::path& image : images) {
        ov::clear_error();
        BitmapPtr bitmap(ov::load_bitmap(image.string()));
        ASSERT_TRUE(bitmap) << image << ": " << ov::last_error();
        EXPECT_GT(bitmap->width, 0) << image;
        EXPECT_GT(bitmap->height, 0) << image;
    }
}

TEST(ImageLimits, TexturesOfInstalledTestModelsLoad) {
    const std::vector<std::filesystem::path> images = installed_test_model_images();
    if (images.empty()) {
        GTEST_SKIP() << "assimp-testmodels is not installed";
    }
    expect_each_loads(images);
}

// Real SVG files no one here made: the scalable icons of the installed icon
// themes (Debian's adwaita-icon-theme among them), when there are any. The
// size the loader reads from an SVG before SDL_image draws it must agree
// with SDL_image on every one of them.
TEST(ImageLimits, ScalableIconsOfInstalledThemesLoad) {
    const std::vector<std::filesystem::path> icons = ov_test::installed_files("/usr/share/icons", {".svg"});
    if (icons.empty()) {
        GTEST_SKIP() << "no scalable icon theme is installed";
    }
    expect_each_loads(icons);
}

} // namespace
