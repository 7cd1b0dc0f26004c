// The compressed path of load_dds against the recording renderer: which mip
// levels reach the renderer, in which description, and when the reader falls
// back to the CPU.

#include "draw2d/dds.h"

#include "core/display.h"
#include "core/error.h"
#include "bitmap_test_support.h"
#include "dds_fixtures.h"
#include "draw2d/bitmap.h"
#include "recording_renderer.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>

namespace {

using dds_fixtures::DdsFile;
using ov::detail::CompressedFormat;
using ov::detail::CompressedTextureDesc;
using ov::detail::DdsFormat;

using ov_test::BitmapPtr;

// `mips` levels of `format`, each level filled with its own byte (level + 1),
// so the blocks handed over show which levels they came from.
DdsFile levelled_file(const std::string& fourcc, std::uint32_t dxgi, DdsFormat format, int width, int height,
                      int mips) {
    DdsFile file;
    file.fourcc = fourcc;
    file.dxgi = dxgi;
    file.width = width;
    file.height = height;
    // The flag is set even for a single level; a test that wants a file without it clears it
    // afterwards.
    file.mip_flag = true;
    file.mip_count = mips;
    // Sides are halved per level and held at 1, so 256 x 128 ends with 2 x 1 and 1 x 1. Level 2 is
    // filled with the byte 3.
    for (int level = 0; level < mips; ++level)
        file.data.insert(file.data.end(),
                         dds_fixtures::level_bytes(format, std::max(1, width >> level), std::max(1, height >> level)),
                         static_cast<std::uint8_t>(level + 1));
    return file;
}

// Each test builds a DdsFile in memory, and load writes it to disk and reads it back through
// load_dds. The outcome is then judged from the bitmap, the last error and the description that
// created_desc finds in the call log.
class DdsCompressed : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ov::set_gfx_mode(1, 64, 64, 0, 0)) << ov::last_error(); }

    ov::Bitmap* load(const DdsFile& file, std::int32_t max_size, bool prefer = true, const char* tag = "") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The tag keeps the files apart when one test loads several. The path stays in a member
        // because the expected error messages quote it.
        path = dds_fixtures::write_temp(std::string(info->name()) + tag + ".dds", file.bytes());
        ov::DdsOptions options;
        options.max_size = max_size;
        options.filter = 1;
        options.anisotropy = 8.0f;
        options.prefer_compressed = prefer;
        // Drops the recorded calls only. Forced failures and a changed max_texture_size are set
        // before load and have to survive this.
        recording->clear();
        ov::clear_error();
        return ov::load_dds(path, options);
    }

    const CompressedTextureDesc* created_desc() const {
        const ov::test::RendererCall* call = recording->last("create_texture_compressed");
        // The pointer form of any_cast gives null on a type mismatch instead of throwing. The
        // result points into the log, so it must be fetched again after every load.
        return call ? std::any_cast<CompressedTextureDesc>(&call->record) : nullptr;
    }

    ov::test::ScopedRecordingRenderer recording;
    std::string path;
};

TEST_F(DdsCompressed, MipLevelsAboveTheCapAreSkipped) {
    // Nine levels are the full chain for a side of 256, from 256 down to 1. A cap of 64 skips 256
    // and 128 and leaves seven.
    const DdsFile file = levelled_file("DXT5", 0, DdsFormat::BC3, 256, 256, 9);
    BitmapPtr bitmap(load(file, 64));
    ASSERT_NE(bitmap, nullptr) << ov::last_error();
    const CompressedTextureDesc* desc = created_desc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->width, 64);
    EXPECT_EQ(desc->height, 64);
    EXPECT_EQ(desc->format, CompressedFormat::BC3);
    EXPECT_EQ(desc->mip_count, 7);
    EXPECT_EQ(desc->filter, ov::detail::TextureFilter::Linear);
    EXPECT_EQ(desc->anisotropy, 8.0f);
    // The data read starts after the two skipped levels (65536 + 16384 bytes).
    const std::vector<std::uint8_t> kept(file.data.begin() + 65536 + 16384, file.data.end());
    // The first kept byte is 3, the fill of level 2, so a reader that started at the wrong level
    // would show up here.
    EXPECT_EQ(recording->last("create_texture_compressed")->bytes, kept);

    EXPECT_EQ(bitmap->width, 64);
    EXPECT_EQ(bitmap->height, 64);
    // The blocks live in the texture alone; with no CPU copy, neither of the newer flags may be
    // set.
    EXPECT_TRUE(bitmap->pixels.empty());
    EXPECT_EQ(bitmap->texture, recording->last("create_texture_compressed")->ids.back());
    EXPECT_NE(bitmap->texture, 0u);
    EXPECT_EQ(bitmap->render_target, 0u);
    EXPECT_FALSE(bitmap->cpu_newer);
    EXPECT_FALSE(bitmap->gpu_newer);
    EXPECT_TRUE(bitmap->mipmaps);
    EXPECT_TRUE(bitmap->block_compressed);
    EXPECT_EQ(bitmap->filter, 1);
    EXPECT_EQ(bitmap->anisotropy, 8.0f);
}

TEST_F(DdsCompressed, CapDefaultsToTheRendererMaximum) {
    const DdsFile file = levelled_file("DX10", 98, DdsFormat::BC7, 256, 128, 9);
    // A cap of 0 leaves the renderer's own limit in charge, and here that lets the whole chain
    // through.
    BitmapPtr whole(load(file, 0, true, "a"));
    ASSERT_NE(whole, nullptr) << ov::last_error();
    ASSERT_NE(created_desc(), nullptr);
    EXPECT_EQ(created_desc()->mip_count, 9);
    EXPECT_EQ(created_desc()->format, CompressedFormat::BC7);
    EXPECT_EQ(recording->last("create_texture_compressed")->bytes, file.data);

    recording->max_texture_size = 128;
    // A negative cap counts as 0. With the limit now 128, one level is skipped: 256 x 128 becomes
    // 128 x 64, and 8 of the 9 levels remain.
    BitmapPtr capped(load(file, -5, true, "b"));
    ASSERT_NE(capped, nullptr) << ov::last_error();
    ASSERT_NE(created_desc(), nullptr);
    EXPECT_EQ(created_desc()->width, 128);
    EXPECT_EQ(created_desc()->height, 64);
    EXPECT_EQ(created_desc()->mip_count, 8);
}

// BC1, BC3 and BC7 fall back in every way the compressed path can be refused;
// BC1 and BC3 then decode on the CPU at full size and BC7 fails.
TEST_F(DdsCompressed, RefusedCompressedPathFallsBack) {
    struct Refusal {
        const char* name;
        const char* failing_call; // renderer call made to fail, or null
        std::int32_t max_size;
        bool prefer;
    };
    // In the "cap unreachable" row the file has a single 128 x 128 level, so no level fits a cap
    // of 64. The compressed path gives up and the CPU decode still returns 128 x 128.
    const Refusal refusals[] = {
        {"not preferred", nullptr, 0, false},
        {"format unsupported", "supports_compressed_format", 0, true},
        {"cap unreachable", nullptr, 64, true},
        {"creation refused", "create_texture_compressed", 0, true},
    };
    struct Format {
        const char* fourcc;
        std::uint32_t dxgi;
        DdsFormat format;
    };
    const Format formats[] = {{"DXT1", 0, DdsFormat::BC1}, {"DXT5", 0, DdsFormat::BC3}, {"DX10", 98, DdsFormat::BC7}};
    for (const Refusal& r : refusals)
        for (const Format& f : formats) {
            DdsFile file = levelled_file(f.fourcc, f.dxgi, f.format, 128, 128, 1);
            file.mip_flag = false;
            // The failure is in force for this one load only, so it can't leak into the next
            // combination.
            if (r.failing_call) recording->fail(r.failing_call);
            BitmapPtr bitmap(load(file, r.max_size, r.prefer, f.fourcc));
            if (r.failing_call) recording->stop_failing(r.failing_call);
            const std::string what = std::string(r.name) + " " + f.fourcc;
            if (!r.prefer) {
                // Without the preference the renderer isn't even asked whether it supports the
                // format.
                EXPECT_TRUE(recording->calls.empty()) << what;
            }
            if (f.format == DdsFormat::BC7) {
                EXPECT_EQ(bitmap, nullptr) << what;
                EXPECT_EQ(ov::last_error(),
                          "Unable to load " + path + ": BC7 needs a renderer with compressed texture support")
                    << what;
                continue;
            }
            ASSERT_NE(bitmap, nullptr) << what << ": " << ov::last_error();
            EXPECT_FALSE(bitmap->block_compressed) << what;
            EXPECT_EQ(bitmap->width, 128) << what;
            // The reference is decoded from the start of the file data, which is level 0, the only
            // level here.
            EXPECT_EQ(bitmap->pixels, dds_fixtures::reference_image(f.format, file.data.data(), 128, 128)) << what;
        }
}

TEST_F(DdsCompressed, Bc2AndUncompressedNeverAskTheRenderer) {
    BitmapPtr bc2(load(levelled_file("DXT3", 0, DdsFormat::BC2, 8, 8, 4), 0, true, "a"));
    ASSERT_NE(bc2, nullptr) << ov::last_error();
    // The preference is on, so it is the format that keeps the reader from asking.
    EXPECT_EQ(recording->count("supports_compressed_format"), 0u);
    EXPECT_FALSE(bc2->block_compressed);

    DdsFile rgba = levelled_file("", 0, DdsFormat::RGBA8, 4, 4, 1);
    BitmapPtr plain(load(rgba, 0, true, "b"));
    ASSERT_NE(plain, nullptr) << ov::last_error();
    EXPECT_EQ(recording->count("supports_compressed_format"), 0u);
    // Uncompressed RGBA8 data comes through byte for byte: 4 x 4 x 4 = 64 bytes.
    EXPECT_EQ(plain->pixels, rgba.data);
}

TEST_F(DdsCompressed, MipCountZeroMeansOneLevel) {
    DdsFile file = levelled_file("DXT1", 0, DdsFormat::BC1, 16, 16, 1);
    // The mip flag stays set, so the header announces a chain and then gives its length as 0.
    file.mip_count = 0;
    BitmapPtr bitmap(load(file, 0));
    ASSERT_NE(bitmap, nullptr) << ov::last_error();
    ASSERT_NE(created_desc(), nullptr);
    EXPECT_EQ(created_desc()->mip_count, 1);
    EXPECT_FALSE(bitmap->mipmaps);
}

// Hostile headers: a mip count beyond the size's chain is capped at the full
// chain, and levels the file does not hold fail before anything is allocated.
TEST_F(DdsCompressed, HostileHeadersAreCappedOrRefused) {
    DdsFile full_chain = levelled_file("DXT1", 0, DdsFormat::BC1, 256, 256, 9);
    // The file really holds all nine levels, so once the count is cut to 9 the load succeeds with
    // every byte used.
    full_chain.mip_count = 0x7FFFFFFF;
    BitmapPtr capped(load(full_chain, 0, true, "a"));
    ASSERT_NE(capped, nullptr) << ov::last_error();
    ASSERT_NE(created_desc(), nullptr);
    EXPECT_EQ(created_desc()->mip_count, 9);
    EXPECT_EQ(recording->last("create_texture_compressed")->bytes, full_chain.data);

    struct Case {
        const char* name;
        DdsFile file;
    };
    DdsFile short_chain = levelled_file("DXT5", 0, DdsFormat::BC3, 256, 256, 3);
    // Nine levels fit the size, so capping doesn't help; the data ends after the third.
    short_chain.mip_count = 9;
    DdsFile huge = levelled_file("DX10", 98, DdsFormat::BC7, 4, 4, 1);
    // One 16-byte block stands against 2^28 x 2^28 blocks, or 2^60 bytes for level 0. A 32-bit
    // size would wrap to 0 and let the file pass.
    huge.width = huge.height = 0x40000000;
    huge.mip_count = 0x7FFFFFFF;
    DdsFile wide = levelled_file("DXT1", 0, DdsFormat::BC1, 4, 4, 1);
    // Rounding this width up to whole blocks overflows a 32-bit int. Done in a wider type it gives
    // 2^29 blocks of 8 bytes, or 2^32 bytes, which again is 0 in 32 bits.
    wide.width = 0x7FFFFFFF;
    wide.mip_count = 40;
    const Case cases[] = {{"short chain", short_chain}, {"huge BC7", huge}, {"wide BC1", wide}};
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.file, 0, true, c.name), nullptr) << c.name;
        EXPECT_EQ(ov::last_error(), "Unable to load " + path + ": truncated file") << c.name;
        // The length check has to come before the renderer is asked for a texture.
        EXPECT_EQ(recording->count("create_texture_compressed"), 0u) << c.name;
    }
}

} // namespace
