// RGBA8, block-compressed and array textures on a real context.

#include "gl_test_fixture.h"

namespace ov::test {
namespace {

// Creates textures through the renderer, then looks at them with direct GL queries, with
// readbacks, or by drawing them into a target. Small helpers build the input: solid RGBA texels
// and hand-packed BC1 blocks whose decoded colours are known exactly. The tests cover mip chains,
// size checks, refused descriptions, block-compressed levels and texture arrays. They also check
// that the renderer restores the GL state it touches and is not misled by an error that was
// already pending.
std::vector<std::uint8_t> solid(int width, int height, const Rgba& colour) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width * height; ++i) {
        for (int c : colour) bytes.push_back(static_cast<std::uint8_t>(c));
    }
    return bytes;
}

// A level that was never defined reports width 0, which is how a test finds the end of the chain.
// The texture stays bound on the active unit afterwards.
GLint level_width(GLuint texture, int level) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    return width;
}

// One BC1 block in four-colour mode: index 0 is `first`, 1 is `second`; the
// rows pick per-row indices (one byte of four 2-bit indices a row).
std::array<std::uint8_t, 8> bc1_block(std::uint16_t first, std::uint16_t second, std::array<std::uint8_t, 4> rows) {
    // BC1 stores both colours low byte first. The block is in four-colour mode only while first is
    // greater than second as a number, which holds for red_565 (0xF800) over blue_565 (0x001F);
    // swapping them would select the other mode.
    return {static_cast<std::uint8_t>(first & 0xFF),
            static_cast<std::uint8_t>(first >> 8),
            static_cast<std::uint8_t>(second & 0xFF),
            static_cast<std::uint8_t>(second >> 8),
            rows[0],
            rows[1],
            rows[2],
            rows[3]};
}
// 565 packs red in the top five bits and blue in the bottom five. With all five bits set, each
// decodes to a full 255, so the tests can compare exactly.
constexpr std::uint16_t red_565 = 0xF800;
constexpr std::uint16_t blue_565 = 0x001F;
constexpr std::uint8_t all_first = 0x00;
// 0x55 is 01 01 01 01 in binary: index 1 for each of the four texels in a row.
constexpr std::uint8_t all_second = 0x55;

TEST_F(GLRendererTest, MipmappedTextureHasAFullChainThatUploadsRegenerate) {
    detail::TextureDesc desc;
    desc.width = 64;
    desc.height = 32;
    desc.mipmaps = true;
    desc.filter = detail::TextureFilter::Linear;
    desc.anisotropy = 8.0f;
    std::uint32_t id = 0;
    ASSERT_TRUE(renderer->create_texture(desc, id));
    // Width halves from 64 through 32, 16, 8, 4 and 2 to 1 at level 6, so the chain has seven
    // levels and level 7 must not exist.
    EXPECT_EQ(level_width(id, 6), 1);
    EXPECT_EQ(level_width(id, 7), 0);

    // Only level 0 is uploaded. Averaging a single colour gives that colour back, so the 1 x 1
    // level shows it only if the upload rebuilt the chain.
    ASSERT_TRUE(renderer->upload_texture(id, 64, 32, solid(64, 32, {10, 20, 30, 255}).data()));
    std::array<std::uint8_t, 4> smallest{};
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, 6, GL_RGBA, GL_UNSIGNED_BYTE, smallest.data());
    EXPECT_TRUE(near_rgba({smallest[0], smallest[1], smallest[2], smallest[3]}, {10, 20, 30, 255}));
}

TEST_F(GLRendererTest, UploadsAndDownloadsCheckTheRecordedSize) {
    const std::uint32_t id = make_texture(4, 2, solid(4, 2, {1, 2, 3, 4}));
    // 40 bytes, enough for each region asked for below, so a refusal comes from the size, the id
    // or the null pointer and not from short data.
    const auto bigger = solid(5, 2, {0, 0, 0, 0});
    EXPECT_FALSE(renderer->upload_texture(id, 5, 2, bigger.data()));
    EXPECT_FALSE(renderer->upload_texture(0, 1, 1, bigger.data()));
    EXPECT_FALSE(renderer->upload_texture(id, 1, 1, nullptr));
    // A smaller region lands at the origin.
    ASSERT_TRUE(renderer->upload_texture(id, 1, 1, solid(1, 1, {9, 9, 9, 9}).data()));
    const Image image = read_texture(id, 4, 2);
    EXPECT_TRUE(near_rgba(image.at(0, 0), {9, 9, 9, 9}, 0));
    EXPECT_TRUE(near_rgba(image.at(3, 1), {1, 2, 3, 4}, 0));

    // Room for the 4 x 4 texels of the first request, although the texture is 4 x 2 and the
    // request must be refused.
    std::vector<std::uint8_t> out(4 * 4 * 4);
    EXPECT_FALSE(renderer->download_texture(id, 4, 4, out.data()));
    renderer->destroy_texture(id);
    // The size is the right one here, so the refusal shows that the record went away with the
    // texture.
    EXPECT_FALSE(renderer->download_texture(id, 4, 2, out.data()));
}

TEST_F(GLRendererTest, TextureOperationsLeaveBindingsAndPixelStoreAsTheyWere) {
    // Sets up state that differs from GL's defaults: a texture on unit 0, another unit active, and
    // alignments other than 4. A renderer that merely reset to the defaults would fail the checks
    // below.
    GLuint mine = 0;
    glGenTextures(1, &mine);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, mine);
    glActiveTexture(GL_TEXTURE3);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);

    // A row of three RGBA texels is 12 bytes. Were the caller's unpack alignment of 8 left in
    // force, GL would step 16 bytes a row and read past the 36 bytes supplied, so the upload has
    // to set its own alignment.
    const std::uint32_t id = make_texture(3, 3, solid(3, 3, {5, 6, 7, 8}));
    const Image image = read_texture(id, 3, 3);
    EXPECT_TRUE(near_rgba(image.at(2, 2), {5, 6, 7, 8}, 0));

    EXPECT_EQ(gl_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    EXPECT_EQ(gl_integer(GL_UNPACK_ALIGNMENT), 8);
    EXPECT_EQ(gl_integer(GL_PACK_ALIGNMENT), 2);
    // The 2D binding is kept per unit, so unit 0 must be active again before it can be queried.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(gl_integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(mine));
    glDeleteTextures(1, &mine);
}

TEST_F(GLRendererTest, CreationIgnoresGLErrorsLeftByEarlierCalls) {
    detail::TextureDesc desc;
    desc.width = 2;
    desc.height = 2;
    std::uint32_t id = 0;
    glEnable(0xFFFF); // leaves GL_INVALID_ENUM pending
    EXPECT_TRUE(renderer->create_texture(desc, id));
    EXPECT_NE(id, 0u);

    const auto block = bc1_block(red_565, blue_565, {all_first, all_first, all_first, all_first});
    detail::CompressedTextureDesc compressed;
    compressed.width = 4;
    compressed.height = 4;
    // Raised a second time, because GL holds an error only until it is read and the first creation
    // may have consumed it.
    glEnable(0xFFFF);
    EXPECT_TRUE(renderer->create_texture_compressed(compressed, block.data(), id));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLRendererTest, RefusesBadTextureDescriptions) {
    // Starts at a value that is not 0, so the check below proves that a refusal resets the id.
    std::uint32_t id = 77;
    detail::TextureDesc desc;
    desc.width = 0;
    desc.height = 4;
    EXPECT_FALSE(renderer->create_texture(desc, id));
    EXPECT_EQ(id, 0u);
    // The width is made valid again, which leaves the infinite anisotropy as the only reason to
    // refuse.
    desc.width = 4;
    desc.anisotropy = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(renderer->create_texture(desc, id));

    detail::CompressedTextureDesc compressed;
    compressed.width = 4;
    compressed.height = 4;
    compressed.mip_count = 0;
    const std::array<std::uint8_t, 8> block{};
    EXPECT_FALSE(renderer->create_texture_compressed(compressed, block.data(), id));
    // Likewise the level count is put right, so that only the null data is wrong.
    compressed.mip_count = 1;
    EXPECT_FALSE(renderer->create_texture_compressed(compressed, nullptr, id));
}

TEST_F(GLRendererTest, CompressedBC1TextureDecodesAndSamples) {
    ASSERT_TRUE(renderer->supports_compressed_format(detail::CompressedFormat::BC1));
    // Rows: red, blue, red, red.
    const auto block = bc1_block(red_565, blue_565, {all_first, all_second, all_first, all_first});
    detail::CompressedTextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    std::uint32_t texture = 0;
    ASSERT_TRUE(renderer->create_texture_compressed(desc, block.data(), texture));

    // The quad covers the 4 x 4 target exactly, one texel to a pixel. Blue in row 1 alone also
    // shows the orientation: upside down, it would land in row 2.
    const Target target = begin_cleared_target(4, 4, {0, 0, 0, 1});
    submit_quad(quad(0, 0, 4, 4), texture);
    end_target();
    const Image image = read_target(target.id, 4, 4);
    for (int x = 0; x < 4; ++x) {
        EXPECT_TRUE(near_rgba(image.at(x, 0), {255, 0, 0, 255}, 0));
        EXPECT_TRUE(near_rgba(image.at(x, 1), {0, 0, 255, 255}, 0));
        EXPECT_TRUE(near_rgba(image.at(x, 3), {255, 0, 0, 255}, 0));
    }
}

TEST_F(GLRendererTest, CompressedLevelsUseWholeBlocks) {
    // 5 x 3 is two blocks by one; its 2 x 1 and 1 x 1 levels one block each.
    const auto red = bc1_block(red_565, blue_565, {all_first, all_first, all_first, all_first});
    // The same two colours as the red block; only the indices differ.
    const auto blue = bc1_block(red_565, blue_565, {all_second, all_second, all_second, all_second});
    std::vector<std::uint8_t> data(red.begin(), red.end());
    data.insert(data.end(), blue.begin(), blue.end());
    // Level 0 takes 16 bytes and the two smaller levels 8 each, 32 in all. Sizing them by texels
    // instead of whole blocks would put the later levels at the wrong offsets.
    for (int level = 1; level < 3; ++level) data.insert(data.end(), blue.begin(), blue.end());

    detail::CompressedTextureDesc desc;
    desc.width = 5;
    desc.height = 3;
    desc.mip_count = 3;
    desc.filter = detail::TextureFilter::Linear;
    std::uint32_t texture = 0;
    ASSERT_TRUE(renderer->create_texture_compressed(desc, data.data(), texture));
    const Image image = read_texture(texture, 5, 3);
    // Texel (3, 2) is in the last column of the first block and (4, 0) in the first column of the
    // second, so the pair straddles the block edge.
    EXPECT_TRUE(near_rgba(image.at(3, 2), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(4, 0), {0, 0, 255, 255}, 0));
}

TEST_F(GLRendererTest, TextureArrayTakesEveryLayerOfEveryLevel) {
    EXPECT_GT(renderer->max_texture_array_layers(), 0);
    EXPECT_LE(renderer->max_texture_array_layers(), 2048);
    EXPECT_GT(renderer->max_texture_size(), 0);

    // Two levels (2 x 2, 1 x 1) of two layers; every byte numbered.
    std::vector<std::uint8_t> data(2 * 2 * 2 * 4 + 2 * 1 * 1 * 4);
    // 32 bytes for level 0 and 8 for level 1, 40 in all. No value repeats, so a misplaced layer or
    // level cannot go unnoticed.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    detail::TextureArrayDesc desc{2, 2, 2, 2};
    std::uint32_t id = 0;
    ASSERT_TRUE(renderer->create_texture_array(desc, data.data(), id));
    glBindTexture(GL_TEXTURE_2D_ARRAY, id);
    std::vector<std::uint8_t> level1(2 * 4);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
    // Levels follow one another, each with all its layers, so level 1 is bytes 32 to 39: four for
    // each layer.
    EXPECT_EQ(level1, std::vector<std::uint8_t>(data.begin() + 32, data.end()));
    renderer->destroy_texture_array(id);

    // One layer over the limit. The data still holds only two layers, so the refusal has to come
    // before it is read.
    desc.layers = renderer->max_texture_array_layers() + 1;
    EXPECT_FALSE(renderer->create_texture_array(desc, data.data(), id));
    EXPECT_EQ(id, 0u);
}

} // namespace
} // namespace ov::test
