// DDS files written by another encoder: NVIDIA Texture Tools' nvcompress
// (Debian's libnvtt-bin) packs a picture as DXT1, DXT1 with binary alpha,
// DXT3, DXT5 and uncompressed RGBA, mip chain included, and its nvdecompress
// decodes the file's top level. The reader's CPU pixels must match that
// decode exactly. The formats
// the reader does not take (ATI1, ATI2) are refused with a message. Skips
// when the tools are not installed.

#include "bitmap_ptr.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/dds.h"
#include "same_pixels.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using ov_test::BitmapPtr;
using ov_test::Bytes;

// Not a multiple of the 4 x 4 block either way, so edge blocks are partial.
constexpr int picture_width = 70;
constexpr int picture_height = 46;

bool tools_installed() {
    return std::system("command -v nvcompress >/dev/null 2>&1 && command -v nvdecompress >/dev/null 2>&1") == 0;
}

// Smooth ramps, hard edges and an alpha ramp with fully clear and fully
// opaque bands, as an uncompressed TGA with its rows top down.
Bytes picture_tga() {
    constexpr std::size_t header_size = 18;
    Bytes tga(header_size + static_cast<std::size_t>(picture_width * picture_height * 4));
    tga[2] = 2; // uncompressed true colour
    tga[12] = picture_width & 0xFF;
    tga[13] = picture_width >> 8;
    tga[14] = picture_height & 0xFF;
    tga[15] = picture_height >> 8;
    tga[16] = 32;   // bits a pixel
    tga[17] = 0x28; // 8 alpha bits, top row first
    std::uint8_t* bgra = tga.data() + header_size;
    for (int y = 0; y < picture_height; ++y) {
        for (int x = 0; x < picture_width; ++x, bgra += 4) {
            const bool square = (x / 9 + y / 7) % 2 == 0;
            bgra[0] = static_cast<std::uint8_t>(square ? 40 : 230);
            bgra[1] = static_cast<std::uint8_t>(y * 255 / (picture_height - 1));
            bgra[2] = static_cast<std::uint8_t>(x * 255 / (picture_width - 1));
            bgra[3] = static_cast<std::uint8_t>(x < 10 ? 0 : x >= 60 ? 255 : (x - 10) * 5);
        }
    }
    return tga;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// nvcompress's DDS of the picture with `options`; empty when it wrote none.
fs::path compress(const ov_test::TempDir& dir, const std::string& name, const std::string& options) {
    const fs::path source = dir.path() / "picture.tga";
    if (!fs::exists(source)) ov_test::write_bytes(source, picture_tga());
    const fs::path dds = dir.path() / (name + ".dds");
    const std::string command =
        "nvcompress -nocuda " + options + " " + quoted(source) + " " + quoted(dds) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return fs::exists(dds) ? dds : fs::path();
}

ov::DdsOptions cpu_pixels() {
    ov::DdsOptions options;
    options.prefer_compressed = false;
    return options;
}

struct EncodedFormat {
    const char* name;
    const char* options;
};

TEST(DdsFiles, FilesOfAnotherEncoderDecodeAsItsDecoderDecodesThem) {
    if (!tools_installed()) GTEST_SKIP() << "NVIDIA Texture Tools (libnvtt-bin) are not installed";
    const EncodedFormat formats[] = {
        {"dxt1", "-bc1"},
        {"dxt1a", "-alpha -bc1a"},
        {"dxt3", "-alpha -bc2"},
        {"dxt5", "-alpha -bc3"},
        {"rgba", "-alpha -rgb"},
        {"dxt1_one_level", "-nomips -bc1"},
        {"dxt5_fast", "-alpha -fast -bc3"},
    };
    ov_test::TempDir dir;
    for (const EncodedFormat& format : formats) {
        SCOPED_TRACE(format.name);
        const fs::path dds = compress(dir, format.name, format.options);
        ASSERT_FALSE(dds.empty());
        const std::string decode = "nvdecompress " + quoted(dds) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
        const fs::path reference_file = fs::path(dds).replace_extension(".tga");

        ov::clear_error();
        const BitmapPtr ours(ov::load_dds(dds.string(), cpu_pixels()));
        ASSERT_NE(ours, nullptr) << ov::last_error();
        const BitmapPtr reference(ov::load_bitmap(reference_file.string()));
        ASSERT_NE(reference, nullptr) << ov::last_error();
        ASSERT_EQ(ours->width, picture_width);
        ASSERT_EQ(ours->height, picture_height);
        ASSERT_EQ(reference->width, picture_width);
        ASSERT_EQ(reference->height, picture_height);

        EXPECT_TRUE(ov_test::same_pixels(ours->pixels, reference->pixels, picture_width));
    }
}

TEST(DdsFiles, FormatsOfAnotherEncoderTheReaderDoesNotTakeAreRefused) {
    if (!tools_installed()) GTEST_SKIP() << "NVIDIA Texture Tools (libnvtt-bin) are not installed";
    ov_test::TempDir dir;
    for (const char* options : {"-bc4", "-bc5"}) {
        SCOPED_TRACE(options);
        const fs::path dds = compress(dir, options + 1, options);
        ASSERT_FALSE(dds.empty());
        ov::clear_error();
        EXPECT_EQ(BitmapPtr(ov::load_dds(dds.string(), cpu_pixels())), nullptr);
        EXPECT_NE(ov::last_error(), "");
    }
}

} // namespace
