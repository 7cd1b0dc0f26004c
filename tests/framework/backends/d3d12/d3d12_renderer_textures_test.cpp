// Textures: RGBA8 uploads with CPU-built mip levels and BC blocks read back
// byte for byte, persistent slots from the free stack, the sampler cache, and
// the refusals of uploads and read-backs.

#include "d3d12_renderer_fixture.h"

#include "draw2d/bitmap.h"

#include <limits>

namespace ov::test {
namespace {

using D3D12Textures = D3D12RendererTest;

TEST_F(D3D12Textures, MipmappedUploadFillsEveryLevelAndReadsBackLevelZero) {
    constexpr int width = 5;
    constexpr int height = 3;
    const std::uint32_t id = make_texture(width, height, true);
    // Each level halves the size, rounding down but never below 1: 5 x 3, 2 x 1 and 1 x 1, which
    // makes three levels.
    ASSERT_EQ(D3D12Probe::textures(*renderer).table.at(id).resource->GetDesc().MipLevels, 3);
    const std::vector<std::uint8_t> image = patterned_pixels(width, height);
    ASSERT_TRUE(renderer->upload_texture(id, width, height, image.data()));
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(id).state, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE);

    // The chain starts at level 1, as level 0 is the image itself. Level 1 takes the first 2 * 1 *
    // 4 = 8 bytes and level 2 the 4 bytes after them, with no padding between the two.
    const std::vector<std::uint8_t> chain = detail::build_mip_chain(image.data(), width, height);
    const std::vector<std::uint8_t> level1(chain.begin(), chain.begin() + 2 * 1 * 4);
    const std::vector<std::uint8_t> level2(chain.begin() + 2 * 1 * 4, chain.end());
    // The levels are read straight from the resource, which shows where each one landed. The
    // renderer's own download returns level 0 only.
    EXPECT_EQ(read_subresource(id, 0), image);
    EXPECT_EQ(read_subresource(id, 1), level1);
    EXPECT_EQ(read_subresource(id, 2), level2);
    EXPECT_EQ(download_texture(id, width, height), image);
}

TEST_F(D3D12Textures, BlockCompressedLevelsArriveByteForByte) {
    // One compressed format with the resource format it must map to and the bytes of one 4 x 4
    // block.
    struct Case {
        detail::CompressedFormat format;
        DXGI_FORMAT dxgi;
        std::size_t block_bytes;
    };
    for (const Case& c : {Case{detail::CompressedFormat::BC1, DXGI_FORMAT_BC1_UNORM, 8},
                          Case{detail::CompressedFormat::BC3, DXGI_FORMAT_BC3_UNORM, 16},
                          Case{detail::CompressedFormat::BC7, DXGI_FORMAT_BC7_UNORM, 16}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // 8 x 4 with 3 levels: 2 x 1 blocks, then one block for 4 x 2 and 2 x 1.
        detail::CompressedTextureDesc desc;
        desc.width = 8;
        desc.height = 4;
        desc.format = c.format;
        desc.mip_count = 3;
        // Two blocks for level 0 and one for each smaller level make four in all, stored one after
        // the other. Levels smaller than a block still take a whole one.
        std::vector<std::uint8_t> blocks(4 * c.block_bytes);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // No two of these at most 64 bytes are equal, so swapped or shifted blocks are
            // noticed.
            blocks[i] = static_cast<std::uint8_t>(i * 13 + 1);
        }
        std::uint32_t id = 0;
        ASSERT_TRUE(renderer->create_texture_compressed(desc, blocks.data(), id));
        const detail::Texture& texture = D3D12Probe::textures(*renderer).table.at(id);
        EXPECT_EQ(texture.resource->GetDesc().Format, c.dxgi);
        EXPECT_EQ(texture.state, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE);
        // Cuts a level out of the source by block position, so the same calls work for blocks of 8
        // and of 16 bytes.
        const auto level = [&](std::size_t first, std::size_t count) {
            return std::vector<std::uint8_t>(blocks.begin() + first * c.block_bytes,
                                             blocks.begin() + (first + count) * c.block_bytes);
        };
        EXPECT_EQ(read_subresource(id, 0), level(0, 2));
        EXPECT_EQ(read_subresource(id, 1), level(2, 1));
        EXPECT_EQ(read_subresource(id, 2), level(3, 1));
        std::vector<std::uint8_t> out(8 * 4 * 4);
        // The download returns RGBA8 pixels and does not decode blocks, so it refuses a compressed
        // texture even when the size is right.
        EXPECT_FALSE(renderer->download_texture(id, 8, 4, out.data()));
    }
}

TEST_F(D3D12Textures, CompressedTexturesRefuseLevelsTheSizeDoesNotHave) {
    detail::CompressedTextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.mip_count = 4; // 4 x 4 has three levels
    const std::vector<std::uint8_t> blocks(64, 0);
    // The id starts at a value other than 0 to show that a failed creation overwrites it and does
    // not leave a stale id behind.
    std::uint32_t id = 9;
    EXPECT_FALSE(renderer->create_texture_compressed(desc, blocks.data(), id));
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(renderer->create_texture_compressed(desc, nullptr, id));
}

TEST_F(D3D12Textures, UploadsOfAnotherSizeFailAndLeaveTheTextureAsItWas) {
    const std::uint32_t id = make_texture(4, 4);
    const std::vector<std::uint8_t> image = patterned_pixels(4, 4);
    ASSERT_TRUE(renderer->upload_texture(id, 4, 4, image.data()));
    // The other seed gives different pixels, so an upload that was refused only after writing
    // would show in the final comparison.
    const std::vector<std::uint8_t> other = patterned_pixels(4, 5, 99);
    EXPECT_FALSE(renderer->upload_texture(id, 4, 5, other.data()));
    // The last two calls use the right size, so the missing data and the unknown id are what make
    // them fail.
    EXPECT_FALSE(renderer->upload_texture(id, 4, 4, nullptr));
    EXPECT_FALSE(renderer->upload_texture(id + 100, 4, 4, image.data()));
    EXPECT_EQ(download_texture(id, 4, 4), image);
}

TEST_F(D3D12Textures, TexturesWithUnusableDescriptionsAreRefused) {
    std::uint32_t id = 3;
    // A width of 0 is refused before any resource could exist for it.
    EXPECT_FALSE(renderer->create_texture({0, 4}, id));
    detail::TextureDesc desc{4, 4};
    // Comparisons with NaN are false, so clamping alone cannot be relied on to bring it into
    // range. Infinity is refused as well, while a huge finite value such as 1e30 is accepted and
    // clamped, as the sampler test below shows.
    desc.anisotropy = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(renderer->create_texture(desc, id));
    desc.anisotropy = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(renderer->create_texture(desc, id));
    EXPECT_EQ(id, 0u);
}

TEST_F(D3D12Textures, SamplerKeysFollowFilterAndAnisotropy) {
    // The key is 0 for nearest, whatever the anisotropy, and 1 for linear without anisotropy.
    // Above 1.0 it is 2 * n + 1, where n is the anisotropy rounded down and held to at most 16:
    // 1.5 gives 3, both 8.0 and 8.9 give 17, and 40 gives 33.
    struct Case {
        detail::TextureFilter filter;
        float anisotropy;
        std::uint32_t key;
        D3D12_FILTER sampler_filter;
    };
    const Case cases[] = {
        {detail::TextureFilter::Nearest, 8.0f, 0, D3D12_FILTER_MIN_MAG_MIP_POINT},
        {detail::TextureFilter::Linear, 1.0f, 1, D3D12_FILTER_MIN_MAG_MIP_LINEAR},
        {detail::TextureFilter::Linear, 1.5f, 3, D3D12_FILTER_ANISOTROPIC},
        {detail::TextureFilter::Linear, 8.0f, 17, D3D12_FILTER_ANISOTROPIC},
        {detail::TextureFilter::Linear, 8.9f, 17, D3D12_FILTER_ANISOTROPIC},
        {detail::TextureFilter::Linear, 40.0f, 33, D3D12_FILTER_ANISOTROPIC},
        {detail::TextureFilter::Linear, 1e30f, 33, D3D12_FILTER_ANISOTROPIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anisotropy);
        // The textures stay alive through the loop, so the cache collects all the keys, and cases
        // with equal keys must end up sharing one slot.
        const std::uint32_t id = make_texture(2, 2, false, c.filter, c.anisotropy);
        const auto slot = D3D12Probe::textures(*renderer).sampler_cache.find(c.key);
        ASSERT_NE(slot, D3D12Probe::textures(*renderer).sampler_cache.end());
        EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(id).sampler_slot, slot->second);
    }
    // Seven textures, five distinct samplers.
    EXPECT_EQ(D3D12Probe::textures(*renderer).sampler_cache.size(), 5u);
}

TEST_F(D3D12Textures, EveryReachableSamplerKeyIsCachedOnceInItsOwnSlot) {
    // Nearest, linear, and linear with anisotropy 1 to 16: 18 keys, far
    // below the 128 slots of the cache.
    for (int n = 1; n <= 16; ++n) {
        make_texture(1, 1, false, detail::TextureFilter::Linear, static_cast<float>(n) + 0.5f);
    }
    make_texture(1, 1, false, detail::TextureFilter::Nearest);
    make_texture(1, 1, false, detail::TextureFilter::Linear);
    EXPECT_EQ(D3D12Probe::textures(*renderer).sampler_cache.size(), 18u);
    // Each slot is ticked off once; finding one already ticked means that two keys share a
    // sampler.
    std::vector<bool> used(detail::cached_sampler_slots, false);
    for (const auto& [key, slot] : D3D12Probe::textures(*renderer).sampler_cache) {
        ASSERT_LT(slot, detail::cached_sampler_slots);
        EXPECT_FALSE(used[slot]) << "key " << key;
        used[slot] = true;
    }
    // Anisotropy 4.0 has the key 2 * 4 + 1 = 9, which 4.5 has already put in the cache. The
    // texture must take that slot, and the cache must not grow.
    const std::uint32_t again = make_texture(1, 1, false, detail::TextureFilter::Linear, 4.0f);
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(again).sampler_slot,
              D3D12Probe::textures(*renderer).sampler_cache.at(9));
    EXPECT_EQ(D3D12Probe::textures(*renderer).sampler_cache.size(), 18u);
}

TEST_F(D3D12Textures, SlotsRunOutAtTheHeapSizeAndComeBackFromTheFreeStack) {
    std::vector<std::uint32_t> ids;
    // Every texture holds a persistent slot for as long as it lives, so textures of one pixel fill
    // the heap.
    for (std::uint32_t i = 0; i < detail::persistent_srv_slots; ++i) {
        ids.push_back(make_texture(1, 1));
        ASSERT_NE(ids.back(), 0u);
    }
    // A starting value of 1 shows that the refusal itself sets the id to 0.
    std::uint32_t refused = 1;
    ov::clear_error();
    EXPECT_FALSE(renderer->create_texture({1, 1}, refused));
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(ov::last_error(), "Unable to create texture: Direct3D 12 holds at most 4096 textures at once");

    // The slots have to be read while the records still exist. Destroying ids[10] before ids[20]
    // leaves the slot of ids[20] on top of the free stack.
    const std::uint32_t freed_a = D3D12Probe::textures(*renderer).table.at(ids[10]).srv_slot;
    const std::uint32_t freed_b = D3D12Probe::textures(*renderer).table.at(ids[20]).srv_slot;
    renderer->destroy_texture(ids[10]);
    renderer->destroy_texture(ids[20]);
    // Last in, first out.
    const std::uint32_t first = make_texture(1, 1);
    const std::uint32_t second = make_texture(1, 1);
    // The slot freed last is handed out first, so the two new textures receive the slots in
    // reverse order.
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(first).srv_slot, freed_b);
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(second).srv_slot, freed_a);
}

TEST_F(D3D12Textures, DownloadDuringAFramePresentsItAndRefusesWhileATargetIsBound) {
    const std::uint32_t id = make_texture(2, 2);
    const std::vector<std::uint8_t> image = patterned_pixels(2, 2);
    ASSERT_TRUE(renderer->upload_texture(id, 2, 2, image.data()));
    // The upload came before this frame, so the download must finish the open frame first and
    // still return the uploaded pixels.
    open_frame();
    EXPECT_EQ(download_texture(id, 2, 2), image);
    EXPECT_FALSE(context().frame_open);

    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target(2, 2, texture, target));
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, 2, 2, error)) << error;
    std::vector<std::uint8_t> out(16);
    // Presenting here would cut into the drawing of the bound target, so the download refuses,
    // although the texture and the size are valid.
    EXPECT_FALSE(renderer->download_texture(id, 2, 2, out.data()));
    ASSERT_TRUE(renderer->end_render_target(error)) << error;
}

TEST_F(D3D12Textures, UploadInsideAFrameSubmitsItAndDrawingContinuesIntoTheTarget) {
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target(3, 2, texture, target));
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, 3, 2, error)) << error;
    // Red is recorded before the upload, so there is work on the list that the upload has to
    // submit.
    ASSERT_TRUE(renderer->clear_frame(1.0f, 0.0f, 0.0f, 1.0f));
    const std::uint32_t id = make_texture(2, 2, true);
    const std::vector<std::uint8_t> image = patterned_pixels(2, 2, 5);
    ASSERT_TRUE(renderer->upload_texture(id, 2, 2, image.data()));
    // The upload reopens a frame after submitting the old one, so the caller can go on drawing
    // without noticing the break.
    EXPECT_TRUE(context().frame_open);
    // The target is bound again on the reopened list.
    ASSERT_TRUE(renderer->clear_frame(0.0f, 0.0f, 1.0f, 1.0f));
    ASSERT_TRUE(renderer->end_render_target(error)) << error;
    const std::vector<std::uint8_t> blue = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                            0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    // All six pixels are blue, so the clear after the upload reached the target; red would mean
    // that the binding was lost on the way.
    EXPECT_EQ(download_target(target, 3, 2), blue);
    EXPECT_EQ(download_texture(id, 2, 2), image);
}

// The same round trip through the framework's bitmaps.
using D3D12BitmapTextures = D3D12DisplayTest<64, 48>;

TEST_F(D3D12BitmapTextures, UploadedBitmapDownloadsItsOwnPixels) {
    ov::Bitmap* bitmap = ov::create_bitmap(7, 5);
    ASSERT_NE(bitmap, nullptr);
    const std::vector<std::uint8_t> image = patterned_pixels(7, 5, 3);
    bitmap->pixels = image;
    // The pixels were assigned directly, so the test marks the CPU copy as the newer one by hand
    // before uploading.
    bitmap->cpu_newer = true;
    ASSERT_TRUE(ov::upload_bitmap(bitmap)) << ov::last_error();
    // With the CPU copy zeroed, the final match can only come from the texture. The other flag
    // then marks the GPU copy as the newer one for the download.
    std::fill(bitmap->pixels.begin(), bitmap->pixels.end(), 0);
    bitmap->gpu_newer = true;
    ASSERT_TRUE(ov::download_bitmap(bitmap)) << ov::last_error();
    EXPECT_EQ(bitmap->pixels, image);
    ov::destroy_bitmap(bitmap);
}

} // namespace
} // namespace ov::test
