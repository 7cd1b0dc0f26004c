// The CPU/GPU flag state machine: creation on the renderer, uploads,
// read-backs and destruction, checked call by call on the recording renderer.

#include "bitmap_test_support.h"

#include "draw2d/gl2d.h"
#include "draw2d/sprite.h"

#include <gtest/gtest.h>

#include <any>

namespace {

using ov_test::BitmapPtr;
using ov_test::Bytes;
using Sync = ov_test::RecordingDisplayTest;

// Filter for calls_among: only calls that create, fill, read or destroy textures and render
// targets. Submits, flushes and binds are left out, so a test can compare the whole list without
// counting them.
const std::vector<std::string> texture_traffic = {"create_texture",         "upload_texture",  "download_texture",
                                                  "download_render_target", "destroy_texture", "destroy_render_target"};

// What a CPU drawing call does to its target (the pixel rasterisers' road).
void cpu_draw(ov::Bitmap* target, ov::Colour colour) {
    // A fatal assertion in a void helper leaves only the helper, so the calling test would carry
    // on after a failure here.
    ASSERT_FALSE(ov::detail::draws_on_gpu(target));
    // This has to run before data() is taken: it may refill the vector, and an older pointer would
    // then dangle.
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(target));
    std::uint8_t* p = target->pixels.data();
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    p[3] = colour.a;
    // Only this flag tells the next sprite_draw that the texture is out of date; the write to
    // pixels alone would go unnoticed.
    target->cpu_newer = true;
}

// What a sprite drawing call does with its bitmap.
bool sprite_draw(ov::Bitmap* sprite) {
    // Any upload happens here, ahead of the submit, so when it fails no quad is queued with an old
    // or absent texture.
    if (!ov::detail::prepare_texture_source(sprite)) {
        return false;
    }
    ov::detail::gl2d_prepare(ov::screen_width(), ov::screen_height(), sprite);
    // All-zero vertices are enough, because the tests look at which calls are made and not at the
    // geometry.
    const ov::detail::Vertex2D quad[4] = {};
    ov::detail::gl2d_submit(ov::detail::PrimitiveType::TriangleFan, quad, 4, sprite->texture);
    return true;
}

// Takes only a recorded upload_texture call; any_cast throws std::bad_any_cast if the record holds
// another type.
Bytes uploaded_pixels(const ov::test::RendererCall* upload) {
    return std::any_cast<std::vector<std::uint8_t>>(upload->record);
}

TEST_F(Sync, CpuDrawSpriteDrawCpuDrawCreatesOneTextureAndUploadsOnlyChanges) {
    BitmapPtr bitmap(ov::create_bitmap(2, 2));
    // The sampling fields are set before the first draw because the texture description is taken
    // from them when the texture is created; filter 1 arrives there as Linear.
    bitmap->filter = 1;
    bitmap->anisotropy = 16.0f;
    bitmap->mipmaps = true;

    cpu_draw(bitmap.get(), ov::Colour(10, 20, 30, 40));
    ASSERT_TRUE(sprite_draw(bitmap.get()));
    ASSERT_TRUE(sprite_draw(bitmap.get())); // unchanged: nothing to upload
    cpu_draw(bitmap.get(), ov::Colour(50, 60, 70, 80));
    ASSERT_TRUE(sprite_draw(bitmap.get()));

    // Three draws give two uploads: the first creates and fills the texture, the second finds
    // cpu_newer false, and the third refills the same texture without creating another.
    EXPECT_EQ(calls_among(texture_traffic),
              (std::vector<std::string>{"create_texture", "upload_texture", "upload_texture"}));
    const auto* create = log().last("create_texture");
    const auto desc = std::any_cast<ov::detail::TextureDesc>(create->record);
    EXPECT_EQ(desc.width, 2);
    EXPECT_EQ(desc.height, 2);
    EXPECT_EQ(desc.filter, ov::detail::TextureFilter::Linear);
    EXPECT_FALSE(desc.render_target);
    EXPECT_EQ(desc.anisotropy, 16.0f);
    EXPECT_TRUE(desc.mipmaps);

    const auto uploads = log().named("upload_texture");
    EXPECT_EQ(uploads[0]->ids, (std::vector<std::uint64_t>{bitmap->texture, 2, 2}));
    // Byte 0 is the red that cpu_draw wrote. The first record must still read 10 after the bitmap
    // has changed to 50, so each upload has to be recorded as its own copy.
    EXPECT_EQ(uploaded_pixels(uploads[0])[0], 10);
    EXPECT_EQ(uploaded_pixels(uploads[1])[0], 50);
    EXPECT_FALSE(bitmap->cpu_newer);
    EXPECT_FALSE(bitmap->gpu_newer);
    EXPECT_EQ(log().count("submit_2d"), 3u);
}

TEST_F(Sync, FailedUploadsReportFalseAndKeepTheCpuCopyNewer) {
    BitmapPtr bitmap(ov::create_bitmap(2, 2));
    // A forced failure stays in force until stop_failing, however many calls are made in between.
    log().fail("create_texture");
    EXPECT_FALSE(ov::upload_bitmap(bitmap.get()));
    EXPECT_EQ(bitmap->texture, 0u);
    log().stop_failing("create_texture");

    log().fail("upload_texture");
    EXPECT_FALSE(ov::upload_bitmap(bitmap.get()));
    // Creation works this time and only the fill fails, so the bitmap keeps its new texture. With
    // cpu_newer still true, the sprite draw below tries the upload again and is refused too.
    EXPECT_NE(bitmap->texture, 0u);
    EXPECT_TRUE(bitmap->cpu_newer);
    EXPECT_FALSE(sprite_draw(bitmap.get()));
    log().stop_failing("upload_texture");
    EXPECT_TRUE(ov::upload_bitmap(bitmap.get()));
    EXPECT_FALSE(bitmap->cpu_newer);

    // A CPU copy that no longer matches the size is never handed over.
    bitmap->pixels.resize(3);
    // The flag is raised by hand because the last upload lowered it, and with it low there would
    // be nothing to send. The vector now has 3 bytes where 2 x 2 x 4 = 16 are needed.
    bitmap->cpu_newer = true;
    log().clear();
    EXPECT_FALSE(ov::upload_bitmap(bitmap.get()));
    EXPECT_EQ(log().count("upload_texture"), 0u);

    EXPECT_FALSE(ov::upload_bitmap(nullptr));
    EXPECT_FALSE(ov::upload_bitmap(ov::screen));
    // The temporary bitmap lives until the end of the full expression, so the raw pointer stays
    // valid during the call.
    EXPECT_TRUE(ov::release_bitmap(ov_test::gradient_bitmap(1, 1).get()));
}

TEST_F(Sync, BitmapsBeyondTheTextureSizeNeverReachTheBackEnd) {
    // Above the size every device takes, so the renderer's limit decides.
    constexpr int limit = 2 * ov::detail::guaranteed_texture_size;
    log().max_texture_size = limit;
    struct Size {
        int w, h;
    };
    // Width and height each exceed the limit alone and then together, so a check of just one side
    // would be caught.
    for (const Size size : {Size{limit + 1, 1}, Size{1, limit + 1}, Size{limit + 1, limit + 1}}) {
        BitmapPtr bitmap(ov::create_bitmap(size.w, size.h));
        // The limit binds textures only; a memory bitmap of this size can still be created.
        ASSERT_TRUE(bitmap);
        log().clear();
        EXPECT_FALSE(ov::upload_bitmap(bitmap.get())) << size.w << " x " << size.h;
        EXPECT_FALSE(ov::release_bitmap(bitmap.get())) << size.w << " x " << size.h;
        // The sprite call gives no result to check here, so the absence of submit_2d in the log is
        // what shows that nothing was drawn.
        ov::draw_sprite(bitmap.get(), 0, 0);
        EXPECT_EQ(calls_among({"create_texture", "upload_texture", "submit_2d"}), std::vector<std::string>{})
            << size.w << " x " << size.h;
        EXPECT_TRUE(bitmap->cpu_newer);
    }
    // The bound is inclusive: a side of exactly the limit is accepted.
    BitmapPtr largest(ov::create_bitmap(limit, 1));
    EXPECT_TRUE(ov::upload_bitmap(largest.get()));
}

TEST_F(Sync, VideoBitmapsHoldOnlyATextureUntilPixelsAreNeeded) {
    BitmapPtr bitmap(ov::create_video_bitmap(3, 2));
    ASSERT_TRUE(bitmap) << ov::last_error();
    EXPECT_EQ(calls_among(texture_traffic), (std::vector<std::string>{"create_texture", "upload_texture"}));
    // The new texture is filled with zeros, 3 x 2 x 4 = 24 bytes, so its content is defined before
    // anything draws on it.
    EXPECT_EQ(uploaded_pixels(log().last("upload_texture")), Bytes(24, 0));
    EXPECT_TRUE(bitmap->pixels.empty());
    // The capacity must be 0 as well, which clear() alone would not achieve: the buffer used for
    // the upload is given back.
    EXPECT_EQ(bitmap->pixels.capacity(), 0u);
    EXPECT_FALSE(bitmap->cpu_newer);
    EXPECT_NE(bitmap->texture, 0u);

    // CPU access fills the pixels from the texture once.
    log().clear();
    ASSERT_TRUE(ov::acquire_bitmap(bitmap.get()));
    ASSERT_TRUE(ov::acquire_bitmap(bitmap.get()));
    // Two accesses cost one read, since the second finds a full-size copy that is still current.
    EXPECT_EQ(calls_among(texture_traffic), (std::vector<std::string>{"download_texture"}));
    EXPECT_EQ(log().last("download_texture")->ids, (std::vector<std::uint64_t>{bitmap->texture, 3, 2}));
    EXPECT_EQ(bitmap->pixels.size(), 24u);
}

TEST_F(Sync, VideoBitmapFailuresLeaveNothingBehind) {
    log().max_texture_size = 256;
    ov::clear_error();
    EXPECT_EQ(ov::create_video_bitmap(257, 1), nullptr);
    EXPECT_EQ(ov::last_error(), "Bitmap exceeds the maximum texture size of the graphics backend");
    EXPECT_EQ(ov::create_video_bitmap(0, 4), nullptr);
    EXPECT_EQ(ov::last_error(), "Invalid bitmap dimensions or pixel buffer size");

    log().clear();
    log().fail("upload_texture");
    EXPECT_EQ(ov::create_video_bitmap(4, 4), nullptr);
    // The texture already exists when the fill fails. The caller gets null and could not release
    // it, so creation has to destroy it itself.
    EXPECT_EQ(calls_among(texture_traffic),
              (std::vector<std::string>{"create_texture", "upload_texture", "destroy_texture"}));
}

TEST_F(Sync, AFailedFillFromTheTextureLeavesNoZerosPassingForPixels) {
    BitmapPtr bitmap = ov_test::gradient_bitmap(2, 2);
    // After this upload cpu_newer is false, which marks the texture as the valid copy once the
    // pixels are cleared.
    ASSERT_TRUE(ov::upload_bitmap(bitmap.get()));
    bitmap->pixels.clear(); // the CPU copy is gone; the texture holds the picture
    log().clear();

    log().fail("download_texture");
    EXPECT_FALSE(ov::detail::ensure_ram_pixels(bitmap.get()));
    EXPECT_TRUE(bitmap->pixels.empty());
    // A second attempt tries the texture again instead of trusting zeros, and
    // nothing is uploaded over the texture.
    EXPECT_FALSE(ov::detail::ensure_ram_pixels(bitmap.get()));
    // Returns true without any traffic: cpu_newer is still false, so the failed reads must not
    // have raised it.
    EXPECT_TRUE(ov::upload_bitmap(bitmap.get()));
    EXPECT_EQ(calls_among(texture_traffic), (std::vector<std::string>{"download_texture", "download_texture"}));

    log().stop_failing("download_texture");
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(bitmap.get()));
    EXPECT_EQ(bitmap->pixels, ov_test::gradient_bitmap(2, 2)->pixels);
}

TEST_F(Sync, AcquireAlwaysLeavesAFullSizeCopy) {
    // A memory bitmap whose pixel vector was cut short by its user.
    BitmapPtr memory = ov_test::gradient_bitmap(3, 3);
    // 5 bytes are left of 3 x 3 x 4 = 36. With no texture to read from, only the size is checked
    // after the acquire.
    memory->pixels.resize(5);
    ASSERT_TRUE(ov::acquire_bitmap(memory.get()));
    EXPECT_EQ(memory->pixels.size(), 36u);

    // One with a texture refills from it.
    BitmapPtr uploaded = ov_test::gradient_bitmap(3, 3);
    ASSERT_TRUE(ov::upload_bitmap(uploaded.get()));
    // The bitmap's flags still say both copies agree, so the short size alone has to trigger the
    // refill.
    uploaded->pixels.resize(5);
    ASSERT_TRUE(ov::acquire_bitmap(uploaded.get()));
    EXPECT_EQ(uploaded->pixels, ov_test::gradient_bitmap(3, 3)->pixels);

    ASSERT_TRUE(ov::acquire_bitmap(ov::screen));
    // The braces widen the product to std::size_t; 64 x 48 x 4 gives 12288 bytes.
    EXPECT_EQ(ov::screen->pixels.size(), std::size_t{screen_w} * screen_h * 4);
}

TEST_F(Sync, DownloadKeepsOnlyACurrentCopyWhenTheReadFails) {
    // Current full-size pixels survive a failed read.
    BitmapPtr uploaded = ov_test::gradient_bitmap(2, 2);
    ASSERT_TRUE(ov::upload_bitmap(uploaded.get()));
    log().fail("download_texture");
    EXPECT_FALSE(ov::download_bitmap(uploaded.get()));
    EXPECT_EQ(uploaded->pixels, ov_test::gradient_bitmap(2, 2)->pixels);

    // Pixels older than the GPU copy do not.
    uploaded->gpu_newer = true;
    // The read is still forced to fail. With gpu_newer set the old pixels are stale, and emptying
    // them keeps a later access from taking them for current ones.
    EXPECT_FALSE(ov::download_bitmap(uploaded.get()));
    EXPECT_TRUE(uploaded->pixels.empty());

    // Nothing to read from: no texture.
    ov::Bitmap bare;
    bare.width = 2;
    bare.height = 2;
    EXPECT_FALSE(ov::download_bitmap(&bare));
    EXPECT_TRUE(bare.pixels.empty());
}

TEST_F(Sync, BlockCompressedBitmapsHaveNoCpuSide) {
    ov::Bitmap compressed;
    compressed.width = 4;
    compressed.height = 4;
    // Any nonzero id will do: the bitmap must look as if it had a texture, and the refusals must
    // still come before any renderer call.
    compressed.texture = 9;
    compressed.block_compressed = true;
    EXPECT_FALSE(ov::download_bitmap(&compressed));
    EXPECT_EQ(ov::last_error(), "Block-compressed bitmaps cannot be downloaded");
    EXPECT_FALSE(ov::detail::ensure_ram_pixels(&compressed));
    EXPECT_EQ(ov::last_error(), "Block-compressed bitmaps have no CPU pixels");
    EXPECT_FALSE(ov::acquire_bitmap(&compressed));
    EXPECT_EQ(calls_among(texture_traffic), std::vector<std::string>{});
}

TEST_F(Sync, TheScreenIsReadBackOnEveryAccess) {
    ASSERT_NE(ov::screen, nullptr);
    EXPECT_EQ(ov::screen->kind, ov::bitmap_kind_screen);
    EXPECT_TRUE(ov::detail::draws_on_gpu(ov::screen));
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(ov::screen));
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen));
    const auto reads = log().named("download_render_target");
    // One read per access, unlike a video bitmap, where the second access is free.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0]->ids, (std::vector<std::uint64_t>{0, screen_w, screen_h}));

    // A failed read is a failure even though older pixels are at hand.
    log().fail("download_render_target");
    EXPECT_FALSE(ov::acquire_bitmap(ov::screen));
    EXPECT_FALSE(ov::release_bitmap(ov::screen)); // the screen has no texture to upload
    EXPECT_FALSE(ov::detail::prepare_texture_source(ov::screen));
}

TEST_F(Sync, SubBitmapOfTheScreenReadsItBackOnce) {
    BitmapPtr sub(ov::create_sub_bitmap(ov::screen, 1, 1, 4, 4));
    ASSERT_TRUE(sub);
    // SetUp left the log empty, so this is the cost of the whole sub-bitmap: one read of the
    // screen, not one per row.
    EXPECT_EQ(log().count("download_render_target"), 1u);

    log().fail("download_render_target");
    // A failed read makes the creation fail, so no sub-bitmap with old or blank pixels comes out.
    EXPECT_EQ(ov::create_sub_bitmap(ov::screen, 1, 1, 4, 4), nullptr);
}

TEST_F(Sync, ScreenBitmapFollowsTheDisplay) {
    ASSERT_NE(ov::screen, nullptr);
    EXPECT_EQ(ov::screen->width, screen_w);
    EXPECT_EQ(ov::screen->height, screen_h);
    EXPECT_EQ(ov::screen->texture, 0u);
    EXPECT_EQ(ov::screen->render_target, 0u);

    // Fills the pixels so that the capacity compared below is that of a full 64 x 48 screen.
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen));
    const std::size_t capacity = ov::screen->pixels.capacity();
    ov::detail::resize_screen(32, 16);
    EXPECT_EQ(ov::screen->width, 32);
    EXPECT_EQ(ov::screen->height, 16);
    EXPECT_TRUE(ov::screen->pixels.empty());
    // The resize empties the pixels but keeps their memory: 32 x 16 needs 2048 bytes and the old
    // buffer has room for at least 12288.
    EXPECT_EQ(ov::screen->pixels.capacity(), capacity);
    EXPECT_FALSE(ov::screen->cpu_newer);

    ov::destroy_bitmap(ov::screen); // left alone
    ASSERT_NE(ov::screen, nullptr);
    // Unlike destroy_bitmap, this does remove the screen and resets the global pointer.
    ov::detail::destroy_screen();
    EXPECT_EQ(ov::screen, nullptr);
    ov::detail::resize_screen(8, 8); // creates it again
    ASSERT_NE(ov::screen, nullptr);
    EXPECT_EQ(ov::screen->kind, ov::bitmap_kind_screen);
    ov::detail::initialise_screen(screen_w, screen_h);
    EXPECT_EQ(ov::screen->width, screen_w);
}

TEST_F(Sync, DestroyFlushesQueuedWorkBeforeReleasingTheTexture) {
    ov::Bitmap* bitmap = ov::create_bitmap(2, 2);
    ASSERT_TRUE(ov::upload_bitmap(bitmap));
    // The id is copied now because the bitmap must not be read once destroy_bitmap has run.
    const std::uint64_t texture = bitmap->texture;
    log().clear();
    ov::destroy_bitmap(bitmap);
    // names() is unfiltered, so these are all the calls made. Queued quads may still use the
    // texture, so they have to be drawn before it goes.
    EXPECT_EQ(log().names(), (std::vector<std::string>{"flush_2d", "destroy_texture"}));
    EXPECT_EQ(log().last("destroy_texture")->ids, std::vector<std::uint64_t>{texture});

    // A bitmap that never reached the GPU only flushes.
    log().clear();
    ov::destroy_bitmap(ov::create_bitmap(1, 1));
    EXPECT_EQ(log().names(), std::vector<std::string>{"flush_2d"});
}

TEST_F(Sync, DestroyingTheCursorBitmapBringsTheSystemCursorBack) {
    // A raw pointer, because the test destroys the bitmap itself; a BitmapPtr would free it a
    // second time.
    ov::Bitmap* cursor = ov::create_bitmap(4, 4);
    ov::set_mouse_bitmap(cursor, 1, 1);
    ASSERT_EQ(ov::detail::mouse_bitmap(), cursor);
    ov::destroy_bitmap(cursor);
    // The cursor must let go of the bitmap, or it would keep a dangling pointer.
    EXPECT_EQ(ov::detail::mouse_bitmap(), nullptr);
}

TEST_F(Sync, BindTextureMakesTheTextureCurrentFirst) {
    BitmapPtr bitmap = ov_test::gradient_bitmap(2, 2);
    EXPECT_TRUE(ov::bind_texture(3, bitmap.get()));
    // Null is a valid argument that binds texture 0 to the unit, whereas the screen has no texture
    // and is refused without a call.
    EXPECT_TRUE(ov::bind_texture(1, nullptr));
    EXPECT_FALSE(ov::bind_texture(0, ov::screen));
    // Three calls give two binds, and the upload comes before the first of them, so the unit never
    // gets a texture with old content.
    EXPECT_EQ(calls_among({"create_texture", "upload_texture", "bind_texture_unit"}),
              (std::vector<std::string>{"create_texture", "upload_texture", "bind_texture_unit", "bind_texture_unit"}));
    const auto binds = log().named("bind_texture_unit");
    EXPECT_EQ(binds[0]->ids, (std::vector<std::uint64_t>{3, bitmap->texture}));
    EXPECT_EQ(binds[1]->ids, (std::vector<std::uint64_t>{1, 0}));
}

} // namespace
