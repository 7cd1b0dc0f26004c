// Vulkan textures, block-compressed textures, texture arrays and render
// targets on lavapipe: ids, uploads and read-backs (BGRA targets included),
// CPU mip chains, uploads inside a frame, deferred destruction, the main
// descriptor pools with their live-set limit, and failures in the last error.

#include "vulkan_test_fixture.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ov::test {
namespace {

class VulkanTextures : public VulkanRendererTest {};

// Red rises from left to right, green from top to bottom, and blue and alpha stay at 77 and 255,
// so a flipped row order or swapped channels changes the bytes. At width 5, column 1 gets 1 * 255
// / 4 = 63. The std::max keeps a width or height of 1 from dividing by zero.
std::vector<std::uint8_t> gradient(int width, int height) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)),
                                     static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1)), 77, 255});
        }
    }
    return rgba;
}

TEST_F(VulkanTextures, IdsOfTexturesArraysAndTargets) {
    // The default white texture took id 1 at start-up.
    std::uint32_t texture = 0;
    detail::TextureDesc desc;
    desc.width = 2;
    desc.height = 2;
    ASSERT_TRUE(renderer->create_texture(desc, texture));
    EXPECT_EQ(texture, 2u);
    // Two layers of 2 x 2 RGBA pixels, 32 bytes in one block.
    const std::vector<std::uint8_t> layers(2 * 2 * 4 * 2, 200);
    detail::TextureArrayDesc array_desc;
    array_desc.width = 2;
    array_desc.height = 2;
    array_desc.layers = 2;
    std::uint32_t array = 0;
    ASSERT_TRUE(renderer->create_texture_array(array_desc, layers.data(), array));
    EXPECT_EQ(array, 3u) << "textures and arrays share one counter";
    std::uint32_t target_texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target(4, 4, target_texture, target));
    EXPECT_EQ(target, 1u);
    // The colour texture's id is the target's id, 1, with bit 30 set, which keeps it apart from
    // the low ids that the texture counter hands out.
    EXPECT_EQ(target_texture, 0x40000001u);

    // Starting from 7 shows that a failed creation writes 0 to the id and does not merely leave it
    // alone.
    std::uint32_t none = 7;
    detail::CompressedTextureDesc bc;
    bc.width = 4;
    bc.height = 4;
    EXPECT_FALSE(renderer->create_texture_compressed(bc, nullptr, none));
    EXPECT_EQ(none, 0u);
    // A 2 x 2 image has two levels, 2 x 2 and 1 x 1, so a third cannot exist.
    array_desc.mip_count = 3; // more than a 2 x 2 chain has
    EXPECT_FALSE(renderer->create_texture_array(array_desc, layers.data(), none));
    EXPECT_EQ(none, 0u);
}

TEST_F(VulkanTextures, UploadsAndReadBacksAreRgbaRowsTopDown) {
    const std::vector<std::uint8_t> pixels = gradient(5, 3);
    const std::uint32_t texture = make_texture(5, 3, pixels);
    EXPECT_EQ(read_texture(texture, 5, 3).bytes, pixels);

    std::uint32_t target_texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target(5, 3, target_texture, target));
    ASSERT_TRUE(renderer->upload_texture(target_texture, 5, 3, pixels.data()));
    EXPECT_EQ(read_texture(target_texture, 5, 3).bytes, pixels) << "a BGRA target hands back RGBA";
    EXPECT_EQ(read_target(target, 5, 3).bytes, pixels);
    // A render target's texture belongs to its target, so passing its id to destroy_texture must
    // leave both usable, as the next read of the target confirms.
    renderer->destroy_texture(target_texture); // not a texture: ignored
    EXPECT_EQ(read_target(target, 5, 3).bytes, pixels);

    // A smaller upload changes only its corner of level 0.
    const std::vector<std::uint8_t> corner(2 * 2 * 4, 9);
    ASSERT_TRUE(renderer->upload_texture(texture, 2, 2, corner.data()));
    // Pixel (1, 1) lies inside the 2 x 2 corner and takes the new value. Pixel (4, 2) is the
    // gradient's last, with red 4 * 255 / 4 and green 2 * 255 / 2, and must still hold 255 in
    // both.
    const Image updated = read_texture(texture, 5, 3);
    EXPECT_TRUE(near_rgba(updated.at(1, 1), {9, 9, 9, 9}, 0));
    EXPECT_TRUE(near_rgba(updated.at(4, 2), {255, 255, 77, 255}, 0));
    // The vector has room for all 72 bytes of a 6 x 3 image, so memory is not the problem: both
    // calls fail because the request is one column wider than the texture.
    std::vector<std::uint8_t> too_big(6 * 3 * 4);
    EXPECT_FALSE(renderer->upload_texture(texture, 6, 3, too_big.data()));
    EXPECT_FALSE(renderer->download_texture(texture, 6, 3, too_big.data()));
}

TEST_F(VulkanTextures, MipChainsAreBuiltOnTheCpu) {
    const int w = 32;
    const int h = 16;
    const std::vector<std::uint8_t> pixels = gradient(w, h);
    detail::TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.filter = detail::TextureFilter::Linear;
    desc.mipmaps = true;
    std::uint32_t texture = 0;
    ASSERT_TRUE(renderer->create_texture(desc, texture));
    ASSERT_TRUE(renderer->upload_texture(texture, w, h, pixels.data()));
    // Drawn at half size, the linear mip filter reads level 1 exactly.
    Target half = begin_cleared_target(w / 2, h / 2, {0, 0, 0, 0});
    submit_quad(quad(0, 0, w / 2.0f, h / 2.0f), texture);
    end_target();
    // The expected colours come from the same function applied to the same pixels. Its result
    // starts at level 1, not at a copy of level 0, so it can be indexed as a 16 x 8 image from the
    // first byte.
    const std::vector<std::uint8_t> level1 = detail::build_mip_chain(pixels.data(), w, h);
    const Image drawn = read_target(half.id, w / 2, h / 2);
    for (const auto& [x, y] : {std::pair{0, 0}, {7, 3}, {15, 7}}) {
        // Rows of level 1 are w / 2 = 16 pixels long. Pixel (7, 3) starts at (3 * 16 + 7) * 4 =
        // 220, and (15, 7) at 508, the last pixel of the level's 512 bytes.
        const std::size_t i = (static_cast<std::size_t>(y) * (w / 2) + x) * 4;
        EXPECT_TRUE(near_rgba(drawn.at(x, y), {level1[i], level1[i + 1], level1[i + 2], level1[i + 3]}, 2))
            << x << "," << y;
    }
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

// One 4 x 4 block of a solid colour in each format.
std::vector<std::uint8_t> solid_block(detail::CompressedFormat format) {
    switch (format) {
    case detail::CompressedFormat::BC1:
        // The bytes 0x00, 0xF8 are 0xF800 in little-endian order: the five red bits set, green and
        // blue clear. Equal end points select BC1's three-colour mode, but index 0 still means the
        // first end point, so the block is opaque red.
        return {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}; // both ends red 565, every index 0
    case detail::CompressedFormat::BC3:
        // BC3 puts eight bytes of alpha before the colour block. Both alpha end points are 255 and
        // all indices 0, so every pixel is opaque, and the last eight bytes are the BC1 block
        // above.
        return {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    case detail::CompressedFormat::BC7: {
        // Mode 6: 7-bit end points with one p-bit each, 4-bit indices (all 0).
        std::vector<std::uint8_t> block(16, 0);
        // The write position carries over from one put to the next, so the fields must be written
        // in the order BC7 stores them.
        int bit = 0;
        auto put = [&](unsigned value, int bits) {
            for (int i = 0; i < bits; ++i, ++bit) {
                // Fields are packed from the lowest bit up: stream bit 9, for example, is bit 1 of
                // byte 1. Only ones are written, which relies on the block starting as zeros.
                if ((value >> i) & 1u) block[static_cast<std::size_t>(bit / 8)] |= 1u << (bit % 8);
            }
        };
        // BC7 gives its mode as a run of zero bits ended by a one. The value 64 in seven bits,
        // lowest first, is six zeros and then the one.
        put(1u << 6, 7);                                                                         // mode 6
        // Mode 6 stores both end points of a channel side by side before going on to the next. The
        // mode and these eight values take 7 + 56 = 63 bits, the p-bits two more, and the
        // remaining 63 bits are the indices, left at 0.
        for (const unsigned channel : {127u, 127u, 0u, 0u, 0u, 0u, 127u, 127u}) put(channel, 7); // R R G G B B A A
        put(1, 1); // p-bits: 127 -> 255, 0 -> 1
        put(1, 1);
        return block;
    }
    }
    return {};
}

TEST_F(VulkanTextures, BlockCompressedTexturesAreSampled) {
    for (const auto format :
         {detail::CompressedFormat::BC1, detail::CompressedFormat::BC3, detail::CompressedFormat::BC7}) {
        // Asserted for each format, so a device without block compression fails here and not with
        // a less clear error at creation.
        ASSERT_TRUE(renderer->supports_compressed_format(format));
        detail::CompressedTextureDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.format = format;
        const std::vector<std::uint8_t> block = solid_block(format);
        std::uint32_t texture = 0;
        ASSERT_TRUE(renderer->create_texture_compressed(desc, block.data(), texture));
        Target target = begin_cleared_target(4, 4, {0, 0, 0, 1});
        submit_quad(quad(0, 0, 4, 4), texture);
        end_target();
        // The tolerance is needed for BC7, whose p-bits turn the zero green and blue into 1, so
        // its block decodes to 255, 1, 1, 255.
        EXPECT_TRUE(near_rgba(read_target(target.id, 4, 4).at(2, 2), {255, 0, 0, 255}, 2)) << static_cast<int>(format);
        std::string error;
        EXPECT_TRUE(renderer->end_frame(error)) << error;
    }
    // 5 x 3 in BC1 with two levels: 2 x 1 blocks, then 1 x 1.
    detail::CompressedTextureDesc odd;
    odd.width = 5;
    odd.height = 3;
    odd.mip_count = 2;
    // A BC1 block is 8 bytes and a partly covered block counts as a whole one. Level 0 needs 2 x 1
    // blocks, 16 bytes; level 1 is 2 x 1 pixels and needs one block, 8 bytes; together 24.
    const std::vector<std::uint8_t> blocks(24, 0);
    std::uint32_t texture = 0;
    EXPECT_TRUE(renderer->create_texture_compressed(odd, blocks.data(), texture));
}

TEST_F(VulkanTextures, AnUploadInsideAFrameSplitsThePassWithoutWaiting) {
    const std::vector<std::uint8_t> red = {255, 0, 0, 255};
    const std::vector<std::uint8_t> blue = {0, 0, 255, 255};
    const std::uint32_t texture = make_texture(1, 1, red);
    begin_window_2d();
    submit_quad(quad(0, 0, 32, 48), texture);
    // The quad before this line must keep the red texel even though the frame has not been
    // submitted yet, so the upload has to be ordered between the two draws.
    ASSERT_TRUE(renderer->upload_texture(texture, 1, 1, blue.data()));
    EXPECT_EQ(frame_state().retired_staging_buffers.size(), 1u) << "kept until the frame's fence";
    // The pass is open again when the upload returns, so the second quad can follow without
    // another begin call.
    EXPECT_TRUE(frame_state().pass_open);
    submit_quad(quad(32, 0, 64, 48), texture);
    const Image screen = read_screen();
    EXPECT_TRUE(near_rgba(screen.at(5, 5), {255, 0, 0, 255})) << "drawn before the upload";
    EXPECT_TRUE(near_rgba(screen.at(40, 5), {0, 0, 255, 255})) << "drawn after it";
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    // Beginning the next frame is the point at which the staging buffer kept above is let go, so
    // the list must be empty straight afterwards.
    ASSERT_TRUE(renderer->begin_frame(error)) << error;
    EXPECT_TRUE(frame_state().retired_staging_buffers.empty());
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanTextures, ATextureDestroyedMidFrameStillDrawsInThatFrame) {
    const std::vector<std::uint8_t> green = {0, 255, 0, 255};
    const std::uint32_t texture = make_texture(1, 1, green);
    begin_window_2d();
    submit_quad(quad(0, 0, 64, 48), texture);
    // The quad is flushed while the texture's id is still valid, because the id stops working as
    // soon as destroy_texture returns.
    renderer->flush_2d();
    renderer->destroy_texture(texture);
    EXPECT_FALSE(renderer->upload_texture(texture, 1, 1, green.data())) << "the id names nothing at once";
    // The screen is read only after the destruction, so the image and its descriptor must outlive
    // the id until the frame's work is done.
    EXPECT_TRUE(near_rgba(read_screen().at(10, 10), {0, 255, 0, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    ASSERT_TRUE(renderer->begin_frame(error)) << error; // releases it
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanTextures, TexturesPastAPoolsSetsTakeThemFromAnotherPoolOfItsShape) {
    // Past two pools' sets (the default texture holds one of the first's).
    const std::uint32_t wanted = 2 * detail::VulkanContext::main_pool_sets + 10;
    std::vector<std::uint32_t> made;
    detail::TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    for (std::uint32_t i = 0; i < wanted; ++i) {
        std::uint32_t id = 0;
        // create_texture has no error parameter, so the reason for a failure is taken from
        // ov::last_error.
        ASSERT_TRUE(renderer->create_texture(desc, id)) << "texture " << i << ": " << ov::last_error();
        made.push_back(id);
    }
    // The last of them is drawn like the first.
    const std::vector<std::uint8_t> red = {255, 0, 0, 255};
    ASSERT_TRUE(renderer->upload_texture(made.back(), 1, 1, red.data()));
    begin_window_2d();
    submit_quad(quad(0, 0, 64, 48), made.back());
    EXPECT_TRUE(near_rgba(read_screen().at(10, 10), {255, 0, 0, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    for (const std::uint32_t id : made) renderer->destroy_texture(id);
}

// Each pool still hands out no more than its sets (lavapipe would hand out
// more), a freed set is taken again before another pool is made, and a set
// that cannot be had says why.
TEST_F(VulkanTextures, TheMainPoolsKeepEachPoolsSetLimit) {
    detail::VulkanContext& c = context();
    std::string error;
    // A pool list of the test's own, apart from the renderer's, so the live-set counts start at
    // zero and no default texture holds a set in it.
    detail::VulkanDescriptorPool pools;
    ASSERT_TRUE(c.create_descriptor_pool(pools, error)) << error;
    detail::VulkanSampler sampler;
    ASSERT_TRUE(c.create_sampler(detail::TextureFilter::Nearest, sampler, error, 1.0f, false)) << error;
    detail::VulkanImage image;
    ASSERT_TRUE(c.create_image(1, 1, c.texture_format(), VK_IMAGE_USAGE_SAMPLED_BIT, image, error)) << error;
    detail::VulkanDescriptorSetLayout layout;
    ASSERT_TRUE(c.create_texture_descriptor_layout(layout, error)) << error;
    // One set more than a pool holds: the first main_pool_sets fill the first pool and the last
    // one forces a second, which the counts below check.
    std::vector<VkDescriptorSet> sets(detail::VulkanContext::main_pool_sets + 1, VK_NULL_HANDLE);
    for (VkDescriptorSet& set : sets) {
        ASSERT_TRUE(c.allocate_texture_descriptor(pools, layout, image, sampler, set, error)) << error;
    }
    ASSERT_EQ(pools.pools.size(), 2u);
    EXPECT_EQ(pools.pools[0].live_sets, detail::VulkanContext::main_pool_sets);
    EXPECT_EQ(pools.pools[1].live_sets, 1u);
    // The fourth set came from the first pool, which was full. Freeing it also nulls the caller's
    // handle, so a stale set cannot be bound by accident.
    c.free_descriptor_set(pools, sets[3]);
    EXPECT_EQ(sets[3], VK_NULL_HANDLE);
    ASSERT_TRUE(c.allocate_texture_descriptor(pools, layout, image, sampler, sets[3], error));
    EXPECT_EQ(pools.pools.size(), 2u);
    // The first pool is full again, so the new set took the freed place there, although the second
    // pool had room too.
    EXPECT_EQ(pools.pools[0].live_sets, detail::VulkanContext::main_pool_sets);
    for (VkDescriptorSet& set : sets) c.free_descriptor_set(pools, set);
    // Both pools are still in the list with no live sets: freeing the last set of a pool does not
    // remove the pool.
    EXPECT_EQ(pools.pools[0].live_sets + pools.pools[1].live_sets, 0u);
    c.destroy_descriptor_pool(pools);

    VkDescriptorSet none = VK_NULL_HANDLE;
    // With its pools destroyed, the list has nothing to allocate from, and the call fails without
    // making a new pool. Only create_descriptor_pool makes the list usable again.
    EXPECT_FALSE(c.allocate_texture_descriptor(pools, layout, image, sampler, none, error)) << "no pool";
    EXPECT_EQ(error, "Unable to allocate Vulkan texture descriptor set.");
    c.destroy_image(image);
    c.destroy_sampler(sampler);
    c.destroy_descriptor_set_layout(layout);
}

TEST_F(VulkanTextures, AFailedCreationSaysWhyInTheLastError) {
    // Clearing first means that whatever message is found below was left by this creation.
    ov::clear_error();
    detail::TextureDesc desc; // 0 x 0
    std::uint32_t id = 0;
    EXPECT_FALSE(renderer->create_texture(desc, id));
    // The renderer's own message and the program-wide one must agree. The check for a non-empty
    // text is needed too, since two empty strings would also be equal.
    EXPECT_EQ(ov::last_error(), detail::VulkanRendererProbe::last_error(*renderer));
    EXPECT_FALSE(ov::last_error().empty());
}

} // namespace
} // namespace ov::test
