// DDS textures kept compressed on the OpenGL back end: drawn 1:1 into a
// render target and read back, they show the texels of their reference
// decoding.

#include "draw2d/dds.h"

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "bitmap_test_support.h"
#include "dds_fixtures.h"
#include "draw2d/bitmap.h"
#include "draw2d/sprite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using dds_fixtures::DdsFile;
using ov::detail::DdsFormat;

using ov_test::BitmapPtr;

// The GPU's own decoder may round interpolated channels differently.
constexpr int tolerance = 2;

// A BC7 mode-6 block of one colour: both endpoints equal, every index 0. The
// p-bit is the low bit of every channel, so all four channels must be odd.
std::vector<std::uint8_t> solid_bc7_block(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // The fields take 7 + 8 * 7 + 2 = 65 bits; the other 63 are the indices, already zero.
    std::vector<std::uint8_t> block(16, 0);
    unsigned bit = 0;
    // Appends a value lowest bit first at the running position, so the order of the calls below is
    // the layout of the block.
    auto put = [&](unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++bit)
            block[bit / 8] |= static_cast<std::uint8_t>(((value >> i) & 1u) << (bit % 8));
    };
    // The mode is given by the position of the first set bit: six zeros, then a one.
    put(1u << 6, 7); // mode 6
    // Both endpoints of a channel come before the next channel. Seven bits are stored and the
    // p-bit supplies the eighth: 201 becomes 100, then 100 * 2 + 1 = 201.
    for (std::uint8_t channel : {r, g, b, a}) {
        put(channel >> 1, 7);
        put(channel >> 1, 7);
    }
    put(1, 1); // the p-bit of each endpoint
    put(1, 1);
    return block;
}

// Random levels seeded by the size, the mip-count flag always set.
DdsFile file_of(const char* fourcc, std::uint32_t dxgi, DdsFormat format, int width, int height, int mips) {
    DdsFile file = dds_fixtures::random_block_file(fourcc, dxgi, format, width, height, mips,
                                                   static_cast<std::uint32_t>(width * 31 + height));
    // Overrides the helper, which sets the flag only for several levels, so a one-level file here
    // carries the flag with a count of 1.
    file.mip_flag = true;
    return file;
}

// Draws the bitmap 1:1 into a cleared render target, without blending it
// with the clear colour, and reads the target back.
std::vector<std::uint8_t> sample_back(ov::Bitmap* texture) {
    // A failed step returns an empty vector, which the size check in expect_close turns into a
    // test failure.
    BitmapPtr target(ov::create_render_target(texture->width, texture->height));
    if (!target || !ov::begin_render_target(target.get())) return {};
    ov::clear_render_target(ov::Colour(0, 0, 0, 0));
    // Over a target cleared to zero, premultiplied blending leaves the source as it is. Ordinary
    // alpha blending would scale the colour by its alpha, and random texels with low alpha would
    // no longer match.
    ov::set_blend_mode(ov::BlendMode::Premultiplied);
    ov::draw_sprite(texture, 0, 0);
    ov::set_blend_mode(ov::BlendMode::Alpha);
    ov::end_render_target();
    // The drawing happened on the GPU, so the pixels must be fetched before the CPU copy is read.
    if (!ov::download_bitmap(target.get())) return {};
    return target->pixels;
}

void expect_close(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& expected, int width,
                  const std::string& what) {
    // A fatal assertion leaves only this helper; the calling test carries on with its next case.
    ASSERT_EQ(got.size(), expected.size()) << what;
    int reported = 0;
    // Stops after eight differences so that a wholly wrong image doesn't flood the log.
    for (std::size_t i = 0; i < got.size() && reported < 8; ++i)
        if (std::abs(int(got[i]) - int(expected[i])) > tolerance) {
            // For an image 8 wide, byte 37 is channel 1 of texel number 9, reported as (1, 1).
            ADD_FAILURE() << what << ": texel (" << (i / 4) % width << ", " << (i / 4) / width << ") channel " << i % 4
                          << " is " << int(got[i]) << ", expected " << int(expected[i]);
            ++reported;
        }
}

// Gives each test its own OpenGL display. The back end is chosen before the mode is set, and the
// bitmaps are locals of the test body, so they are released before TearDown shuts the display
// down.
class DdsOnGL : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL)) << ov::last_error();
        ASSERT_TRUE(ov::set_gfx_mode(1, 64, 64, 0, 0)) << ov::last_error();
    }
    void TearDown() override { ov::display_shutdown(); }

    // The caller owns the returned bitmap and wraps it in a BitmapPtr.
    ov::Bitmap* load(const DdsFile& file, const std::string& name) {
        ov::DdsOptions options;
        options.filter = 0; // nearest: one texel per pixel
        options.prefer_compressed = true;
        return ov::load_dds(dds_fixtures::write_temp("gl_" + name + ".dds", file.bytes()), options);
    }
};

TEST_F(DdsOnGL, Bc1AndBc3SampleAsTheirCpuDecoding) {
    struct Case {
        const char* fourcc;
        std::uint32_t dxgi;
        DdsFormat format;
        ov::detail::CompressedFormat gpu;
        int width, height, mips;
    };
    const Case cases[] = {
        {"DXT1", 0, DdsFormat::BC1, ov::detail::CompressedFormat::BC1, 16, 8, 4},
        {"DXT5", 0, DdsFormat::BC3, ov::detail::CompressedFormat::BC3, 12, 20, 3},
        {"DX10", 77, DdsFormat::BC3, ov::detail::CompressedFormat::BC3, 8, 8, 1},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.fourcc) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
        // A driver without these formats fails the test, whereas the BC7 test below skips.
        if (!ov::detail::active_renderer()->supports_compressed_format(c.gpu)) {
            ADD_FAILURE() << what << ": the GL driver offers no S3TC textures";
            continue;
        }
        const DdsFile file = file_of(c.fourcc, c.dxgi, c.format, c.width, c.height, c.mips);
        BitmapPtr bitmap(load(file, what));
        ASSERT_NE(bitmap, nullptr) << what << ": " << ov::last_error();
        ASSERT_TRUE(bitmap->block_compressed) << what;
        // The mip flag is set in each of these files, so this shows that a count of 1 must not
        // turn mipmapping on.
        EXPECT_EQ(bitmap->mipmaps, c.mips > 1) << what;
        // The top level comes first in the data, so the reference can decode from its start and
        // leave the smaller levels unread.
        expect_close(sample_back(bitmap.get()),
                     dds_fixtures::reference_image(c.format, file.data.data(), c.width, c.height), c.width, what);
    }
}

TEST_F(DdsOnGL, Bc7SamplesItsColour) {
    if (!ov::detail::active_renderer()->supports_compressed_format(ov::detail::CompressedFormat::BC7))
        GTEST_SKIP() << "the GL driver offers no BPTC textures";
    // An 8 x 4 image is two blocks side by side. The random data is replaced because the fixtures
    // have no reference decoding for BC7, while a solid block has a known colour.
    DdsFile file = file_of("DX10", 98, DdsFormat::BC7, 8, 4, 1);
    const std::vector<std::uint8_t> red = solid_bc7_block(201, 41, 97, 255);
    const std::vector<std::uint8_t> green = solid_bc7_block(31, 251, 11, 255);
    file.data = red;
    file.data.insert(file.data.end(), green.begin(), green.end());
    BitmapPtr bitmap(load(file, "bc7"));
    ASSERT_NE(bitmap, nullptr) << ov::last_error();
    ASSERT_TRUE(bitmap->block_compressed);

    // The left four columns come from the first block and the right four from the second, so
    // swapped blocks would show as well as wrong colours.
    std::vector<std::uint8_t> expected;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            expected.insert(expected.end(), x < 4 ? std::initializer_list<std::uint8_t>{201, 41, 97, 255}
                                                  : std::initializer_list<std::uint8_t>{31, 251, 11, 255});
    expect_close(sample_back(bitmap.get()), expected, 8, "BC7");
}

} // namespace
