/*
 * Tests the DDS loader on its CPU path, where compressed textures are not wanted and a file
 * becomes plain RGBA pixels. Each case describes a file, writes it to a temporary path, loads it
 * and checks the bitmap against the reference decoding or, for bad input, the null result and the
 * error text. The error state is shared by all loads, so it is cleared before each one. File names
 * derive from the running test, which keeps tests from overwriting each other's files.
 */
#include "draw2d/dds.h"

#include "core/error.h"
#include "bitmap_test_support.h"
#include "dds_fixtures.h"
#include "draw2d/bitmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using dds_fixtures::DdsFile;
using ov::detail::DdsFormat;

using ov_test::BitmapPtr;

// The filter and anisotropy are set explicitly so that a test can check they reach the loaded
// bitmap.
ov::DdsOptions cpu_options() {
    ov::DdsOptions options;
    options.prefer_compressed = false;
    options.filter = 0;
    options.anisotropy = 4.0f;
    return options;
}

// Works only while a test is running, since the framework has no current test otherwise.
std::string test_file_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "_" + info->name() + ".dds";
}

// The suffix actually goes in front, which keeps ".dds" at the end of the name; "0" gives
// "0DdsLoad_...".
std::string write(const DdsFile& file, const std::string& suffix = "") {
    return dds_fixtures::write_temp(suffix + test_file_name(), file.bytes());
}

using dds_fixtures::random_block_file;

// Clearing first means a message read afterwards belongs to this load and not to an earlier one.
// The caller owns the bitmap.
ov::Bitmap* load(const std::string& path, const ov::DdsOptions& options = cpu_options()) {
    ov::clear_error();
    return ov::load_dds(path, options);
}

TEST(DdsLoad, BlockFormatsDecodeTheTopLevelOnTheCpu) {
    struct Case {
        const char* fourcc;
        std::uint32_t dxgi;
        DdsFormat format;
        int width, height, mips;
    };
    // Sizes that are not multiples of 4 exercise partial blocks, down to a single pixel. The DXGI
    // codes come in pairs, plain and sRGB (71 and 72, 74 and 75, 77 and 78), and both of a pair
    // must give the same undisturbed bytes.
    const Case cases[] = {
        {"DXT1", 0, DdsFormat::BC1, 5, 3, 1},   {"DXT1", 0, DdsFormat::BC1, 16, 16, 5},
        {"DXT3", 0, DdsFormat::BC2, 13, 7, 3},  {"DXT5", 0, DdsFormat::BC3, 13, 7, 3},
        {"DXT5", 0, DdsFormat::BC3, 1, 1, 1},   {"DX10", 71, DdsFormat::BC1, 9, 6, 4},
        {"DX10", 72, DdsFormat::BC1, 8, 8, 1},  {"DX10", 74, DdsFormat::BC2, 6, 10, 2},
        {"DX10", 75, DdsFormat::BC2, 4, 4, 1},  {"DX10", 77, DdsFormat::BC3, 7, 9, 4},
        {"DX10", 78, DdsFormat::BC3, 33, 2, 6},
    };
    int n = 0;
    for (const Case& c : cases) {
        const DdsFile file = random_block_file(c.fourcc, c.dxgi, c.format, c.width, c.height, c.mips, 100 + n);
        // The number is raised only here, after it seeded the data, so each case has its own bytes
        // and its own file.
        const std::string path = write(file, std::to_string(n++));
        BitmapPtr bitmap(load(path));
        ASSERT_NE(bitmap, nullptr) << c.fourcc << " " << c.dxgi << ": " << ov::last_error();
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, c.height);
        EXPECT_EQ(bitmap->pixels, dds_fixtures::reference_image(c.format, file.data.data(), c.width, c.height))
            << c.fourcc << " " << c.dxgi << " " << c.width << "x" << c.height;
        EXPECT_EQ(bitmap->filter, 0);
        EXPECT_EQ(bitmap->anisotropy, 4.0f);
        // The pixels exist only on the CPU so far: they are marked newer than the texture, and no
        // texture has been created. Mipmaps stay off even for files that hold several levels.
        EXPECT_TRUE(bitmap->cpu_newer);
        EXPECT_FALSE(bitmap->mipmaps);
        EXPECT_FALSE(bitmap->block_compressed);
        EXPECT_EQ(bitmap->texture, 0u);
    }
}

TEST(DdsLoad, UncompressedPixelsSwapOnlyForABlueFirstRedMask) {
    struct Case {
        std::uint32_t red_mask;
        bool swapped;
    };
    // Of these masks only the one with red in the third byte means blue comes first. The others,
    // zero included, must leave the byte order alone.
    const Case cases[] = {{0x00FF0000, true}, {0x000000FF, false}, {0xFF000000, false}, {0, false}};
    int n = 0;
    for (const Case& c : cases) {
        DdsFile file;
        file.width = 3;
        file.height = 2;
        file.red_mask = c.red_mask;
        file.mip_flag = true;
        file.mip_count = 2; // the second level is ignored on the CPU
        // The 3 x 2 top level takes 24 bytes and the 1 x 1 level after it 4; the size check below
        // shows that the last 4 were not taken in.
        file.data = dds_fixtures::random_bytes(3 * 2 * 4 + 4, 9);
        BitmapPtr bitmap(load(write(file, std::to_string(n++))));
        ASSERT_NE(bitmap, nullptr) << ov::last_error();
        ASSERT_EQ(bitmap->pixels.size(), 24u);
        for (std::size_t i = 0; i < 24; i += 4) {
            const std::uint8_t* in = file.data.data() + i;
            const std::uint8_t* out = bitmap->pixels.data() + i;
            EXPECT_EQ(out[0], c.swapped ? in[2] : in[0]);
            EXPECT_EQ(out[1], in[1]);
            EXPECT_EQ(out[2], c.swapped ? in[0] : in[2]);
            EXPECT_EQ(out[3], in[3]);
        }
    }
}

// Headers that lie about their size must fail on the size check, before any
// allocation that size would ask for.
TEST(DdsLoad, MalformedAndHostileFilesFailWithTheirReason) {
    struct Case {
        const char* name;
        DdsFile file;
        std::size_t keep; // bytes of the file written
        const char* reason;
    };
    // Larger than any file here, so the std::min below leaves the file uncut.
    constexpr std::size_t whole = SIZE_MAX;
    // Starts from a valid 4 x 4 BC1 file of 128 + 8 bytes and applies one change, so the expected
    // reason can be traced to that change.
    auto with = [](auto change) {
        DdsFile f = random_block_file("DXT1", 0, DdsFormat::BC1, 4, 4, 1, 1);
        change(f);
        return f;
    };
    const Case cases[] = {
        {"short header", with([](DdsFile&) {}), 100, "not a DDS file"},
        {"empty file", with([](DdsFile&) {}), 0, "not a DDS file"},
        {"wrong magic", with([](DdsFile& f) { f.magic = 0x20534445; }), whole, "not a DDS file"},
        {"zero width", with([](DdsFile& f) { f.width = 0; }), whole, "invalid size"},
        {"negative height", with([](DdsFile& f) { f.height = -4; }), whole, "invalid size"},
        {"unknown fourcc", with([](DdsFile& f) { f.fourcc = "ABCD"; }), whole,
         "unsupported FourCC (need DXT1, DXT3, DXT5 or BC7)"},
        {"lower-case fourcc", with([](DdsFile& f) { f.fourcc = "dxt1"; }), whole,
         "unsupported FourCC (need DXT1, DXT3, DXT5 or BC7)"},
        {"short DX10 header", with([](DdsFile& f) {
             // With the data gone the file ends at its 148 header bytes; keeping 140 cuts into the
             // DX10 extension while the main header stays whole.
             f.fourcc = "DX10";
             f.data.clear();
         }),
         140, "truncated DX10 header"},
        {"typeless BC1", with([](DdsFile& f) {
             f.fourcc = "DX10";
             // Right beside the accepted codes 71 and 72, so a loosely written range test would
             // let it in.
             f.dxgi = 70;
         }),
         whole, "unsupported DXGI format"},
        {"24-bit pixels", with([](DdsFile& f) {
             f.fourcc.clear();
             f.bit_count = 24;
         }),
         whole, "unsupported pixel format"},
        {"header only", with([](DdsFile& f) { f.data.clear(); }), whole, "truncated file"},
        {"BC1 one byte short", with([](DdsFile& f) { f.data.pop_back(); }), whole, "truncated file"},
        {"BC3 missing last row", with([](DdsFile& f) {
             f = random_block_file("DXT5", 0, DdsFormat::BC3, 8, 8, 1, 2);
             // An 8 x 8 image has four blocks of 16 bytes; 48 bytes hold three of them.
             f.data.resize(48);
         }),
         whole, "truncated file"},
        {"RGBA one pixel short", with([](DdsFile& f) {
             f.fourcc.clear();
             f.width = 3;
             f.height = 3;
             // Nine pixels need 36 bytes, and 32 hold eight.
             f.data.assign(32, 0);
         }),
         whole, "truncated file"},
        {"huge BC1", with([](DdsFile& f) {
             // Adding 3 to this width to round up to blocks already overflows a signed 32-bit
             // integer, so the size must be computed in a wider type.
             f.width = 0x7FFFFFFF;
             f.height = 0x7FFFFFFF;
         }),
         whole, "truncated file"},
        {"huge RGBA", with([](DdsFile& f) {
             f.fourcc.clear();
             // 65536 * 65536 * 4 is 2^34, which wraps to 0 in 32 bits; the 64 bytes present would
             // then look like enough.
             f.width = 65536;
             f.height = 65536;
             f.data.assign(64, 0);
         }),
         whole, "truncated file"},
        {"huge DX10 BC3", with([](DdsFile& f) {
             f.fourcc = "DX10";
             f.dxgi = 77;
             // 2^28 blocks of 16 bytes make 2^32, again 0 in 32 bits, this time through the block
             // formula and with a small height.
             f.width = 1 << 30;
             f.height = 3;
         }),
         whole, "truncated file"},
        {"BC7 without the GPU path", with([](DdsFile& f) {
             f.fourcc = "DX10";
             f.dxgi = 98;
             // Sixteen bytes are the full 4 x 4 BC7 block, so the file is not truncated and the
             // refusal must come from the missing GPU path.
             f.data.resize(16);
         }),
         whole, "BC7 needs a renderer with compressed texture support"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.file.bytes();
        bytes.resize(std::min(bytes.size(), c.keep));
        const std::string path = dds_fixtures::write_temp(std::string(c.name) + test_file_name(), bytes);
        EXPECT_EQ(load(path), nullptr) << c.name;
        // The whole message is compared, path included, so rewording an error in the loader means
        // changing this table too.
        EXPECT_EQ(ov::last_error(), "Unable to load " + path + ": " + c.reason) << c.name;
    }
}

TEST(DdsLoad, UnopenablePathsAndDirectoriesFail) {
    const std::string missing = (std::filesystem::temp_directory_path() / "orvane_no_such_file.dds").string();
    EXPECT_EQ(load(missing), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to open " + missing);

    const std::string dir = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(load(dir), nullptr);
    // For a directory only the presence of a message is required, because systems differ in
    // whether opening or reading it is what fails.
    EXPECT_FALSE(ov::last_error().empty());
}

// A mip count far beyond the size's chain is harmless: only the top level is
// read on the CPU.
TEST(DdsLoad, HostileMipCountOnTheCpuPath) {
    // The data holds one 8-byte block and nothing more, so a loader that summed or walked the
    // claimed levels would find the file too short.
    DdsFile file = random_block_file("DXT1", 0, DdsFormat::BC1, 4, 4, 1, 5);
    file.mip_flag = true;
    file.mip_count = 0x7FFFFFFF;
    BitmapPtr bitmap(load(write(file)));
    ASSERT_NE(bitmap, nullptr) << ov::last_error();
    EXPECT_EQ(bitmap->pixels, dds_fixtures::reference_image(DdsFormat::BC1, file.data.data(), 4, 4));
}

} // namespace
