// Every format the bitmap loaders read: small valid images load, and hostile
// headers (sizes far past the limit, malformed chunks) are refused with a
// message before any decoder allocates for them, from memory and from files.

#include "bitmap_test_support.h"
#include "image_fixtures.h"
#include "installed_files.h"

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
