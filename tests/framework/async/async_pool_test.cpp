// The pool's workers, the routing of bitmap loads to their decoders, the
// options applied to a decoded bitmap, and what counts as pending.

#include "async_fixtures.h"

#include "../draw2d/dds_fixtures.h"
#include "core/error.h"
#include "process_threads.h"

#include <thread>

namespace {

using ov_test::AsyncTest;

TEST(AsyncWorkers, CountIsOneFewerThanHardwareThreadsBetweenOneAndFour) {
    // 0 is what the standard library reports when the number of hardware threads is unknown;
    // subtracting one from it unsigned would wrap, yet the answer must be 1. From 2 to 5 the count
    // is one fewer (5 gives 4), and beyond that it stays at 4.
    const std::pair<unsigned, unsigned> table[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {8, 4}, {64, 4}};
    for (const auto& [hardware, workers] : table) {
        EXPECT_EQ(ov::detail::async_worker_count(hardware), workers) << hardware << " hardware threads";
    }
}

TEST_F(AsyncTest, FirstLoadStartsTheWorkersAndShutdownJoinsThem) {
    // Taken while no worker runs, since the sums below add the whole pool to it.
    const std::size_t before = ov_test::process_threads();
    // A missing file will do, because submitting a load starts the workers whether or not it later
    // succeeds.
    ov::AsyncHandle handle = ov::load_bitmap_async((dir.path() / "missing.png").string());
    // The workers outlive the loads they run, so the count holds even if this load has already
    // failed.
    EXPECT_EQ(ov_test::process_threads(), before + ov::detail::async_worker_count(std::thread::hardware_concurrency()));
    EXPECT_FALSE(handle.wait());
    ov::detail::async_load_shutdown();
    EXPECT_EQ(ov_test::process_threads(), before);
}

TEST_F(AsyncTest, PendingCountsQueuedLoadingAndDecodedButNotReadyLoads) {
    const std::string png = ov_test::write_png(dir.path(), "a.png", 2, 2, ov::Colour(1, 2, 3));
    // Decoded but not uploaded, since nothing has pumped it yet; it stays pending in that state.
    ov::AsyncHandle decoded = decoded_bitmap(png);
    EXPECT_EQ(ov::async_loads_pending(), 1u);
    ov_test::HeldWorkers held(dir.path());
    // Each worker is kept busy by a load of its own, and those loads are pending too. With 8
    // hardware threads that is 4 held loads, and with the decoded and the queued one 6 are
    // pending.
    const std::uint64_t holding = ov::detail::async_worker_count(std::thread::hardware_concurrency());
    ov::AsyncHandle queued = ov::load_bitmap_async(png);
    EXPECT_EQ(ov::async_loads_pending(), 2u + holding);
    // With every worker held, nothing can pick this load up, so its state can be read without a
    // race.
    EXPECT_EQ(queued.job->state, ov::detail::async_queued);
    held.release();
    ASSERT_TRUE(queued.wait());
    // Uploads go in submission order, so waiting for the later load has also finished this one.
    EXPECT_TRUE(decoded.ready());
    EXPECT_EQ(ov::async_loads_pending(), 0u);
}

// Which decoder a path goes to shows in the message of a missing file.
TEST_F(AsyncTest, PathsEndingInDdsInAnyCaseGoToTheDdsReader) {
    // Only the folder is made, none of the files, so each load fails on opening. The dot in the
    // folder's name checks that the ending is taken from the file name: "maps.old/rock" has no
    // extension.
    std::filesystem::create_directories(dir.path() / "maps.old");
    const struct {
        std::string name;
        bool dds;
    } table[] = {{"photo.DDS", true}, {"maps.old/rock.dds", true}, {"texture.png", false}, {"archive.dds.png", false},
                 {"noext", false},    {"maps.old/rock", false}};
    ov::detail::set_error("sentinel");
    for (const auto& row : table) {
        const std::string path = (dir.path() / row.name).string();
        ov::AsyncHandle handle = ov::load_bitmap_async(path);
        EXPECT_FALSE(handle.wait()) << row.name;
        // The two readers word the same failure differently, and that is how the row's `dds` flag
        // is checked.
        const std::string expected = row.dds ? "Unable to open " + path : "Couldn't open " + path;
        EXPECT_EQ(handle.error(), expected) << row.name;
    }
    EXPECT_EQ(ov::last_error(), "sentinel") << "a failed load leaves the caller's last error alone";
    EXPECT_TRUE(recording->calls.empty());
}

// A TGA of 4096 x 4096 pixels with only 16 bytes of them: the worker refuses
// it as the bitmap loader does, rather than making up the rest.
TEST_F(AsyncTest, ImagesCutShortFailWithTheLoadersReason) {
    ov_test::Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x10, 32, 0x28};
    // The 16 added zeros follow the 18 bytes of header and are all the image data the file has,
    // which is the figure in the message.
    tga.resize(tga.size() + 16);
    const std::string path = (dir.path() / "cut.tga").string();
    ov_test::write_bytes(path, tga);
    ov::AsyncHandle handle = ov::load_bitmap_async(path);
    EXPECT_FALSE(handle.wait());
    EXPECT_EQ(handle.error(), "TGA image of 4096x4096 pixels holds only 16 bytes of image data");
    EXPECT_TRUE(recording->calls.empty());
}

TEST_F(AsyncTest, DdsLoadsDecodeOnTheCpuWithoutAskingTheRenderer) {
    dds_fixtures::DdsFile rgba;
    // 4 x 4 pixels of 4 bytes, 64 bytes in all, stored uncompressed.
    rgba.data.assign(4 * 4 * 4, 200);
    dds_fixtures::DdsFile bc1;
    bc1.fourcc = "DXT1";
    // One BC1 block of 8 bytes covers 4 x 4 pixels.
    bc1.data.assign(8, 0);
    dds_fixtures::DdsFile bc7;
    bc7.fourcc = "DX10";
    bc7.dxgi = 98; // BC7_UNORM
    bc7.data.assign(16, 0);
    const std::string rgba_path = (dir.path() / "rgba.dds").string();
    const std::string bc1_path = (dir.path() / "bc1.dds").string();
    const std::string bc7_path = (dir.path() / "bc7.dds").string();
    ov_test::write_bytes(rgba_path, rgba.bytes());
    ov_test::write_bytes(bc1_path, bc1.bytes());
    ov_test::write_bytes(bc7_path, bc7.bytes());

    for (const std::string& path : {rgba_path, bc1_path}) {
        ov::AsyncHandle handle = ov::load_bitmap_async(path);
        ASSERT_TRUE(handle.wait()) << handle.error();
        ov_test::BitmapPtr bitmap(static_cast<ov::Bitmap*>(handle.take_result()));
        // Both files give 64 bytes of pixels; for BC1 that means its 8-byte block was expanded on
        // the CPU.
        EXPECT_EQ(bitmap->pixels.size(), 4u * 4u * 4u) << path;
        EXPECT_EQ(bitmap->filter, 0) << "the load's options replace the DDS reader's linear filter";
    }
    ov::AsyncHandle bc7_handle = ov::load_bitmap_async(bc7_path);
    // Unlike BC1, BC7 is not expanded on the CPU, so this load fails instead of falling back to
    // plain pixels.
    EXPECT_FALSE(bc7_handle.wait());
    EXPECT_EQ(bc7_handle.error(),
              "Unable to load " + bc7_path + ": BC7 needs a renderer with compressed texture support");
    // The worker may not call the renderer, not even to ask for its size limit.
    EXPECT_EQ(recording->count("max_texture_size"), 0u);
    EXPECT_EQ(recording->count("create_texture_compressed"), 0u);
    // One plain texture for each of the two files that loaded; the BC7 file adds none.
    EXPECT_EQ(recording->count("create_texture"), 2u);
}

TEST_F(AsyncTest, OptionsReachTheTextureAndInversionKeepsAlphaAndTheFloor) {
    const std::string black = ov_test::write_png(dir.path(), "black.png", 1, 1, ov::Colour(0, 0, 0, 255));
    const std::string white = ov_test::write_png(dir.path(), "white.png", 1, 1, ov::Colour(255, 255, 255, 128));
    const std::string grey = ov_test::write_png(dir.path(), "grey.png", 1, 1, ov::Colour(10, 100, 250, 7));
    const struct {
        std::string path;
        std::int32_t floor;
        std::vector<std::uint8_t> pixel;
    } table[] = {
        {black, 40, {255, 255, 255, 255}}, {white, 40, {40, 40, 40, 128}}, {white, 300, {255, 255, 255, 128}},
        {grey, -5, {245, 155, 5, 7}},      {grey, 0, {245, 155, 5, 7}},
    };
    for (const auto& row : table) {
        // Forgets the previous row's calls, so that last() below can find only those of this load.
        recording->clear();
        ov::AsyncBitmapOptions options;
        options.filter = 1;
        options.mipmaps = true;
        options.anisotropy = 8.0f;
        options.invert = true;
        options.invert_floor = row.floor;
        ov::AsyncHandle handle = ov::load_bitmap_async(row.path, options);
        ASSERT_TRUE(handle.wait()) << handle.error();
        const ov::test::RendererCall* created = recording->last("create_texture");
        ASSERT_NE(created, nullptr);
        // The final id is copied from the call itself, so the first five values and the length of
        // the list are what this pins down.
        EXPECT_EQ(created->ids, (std::vector<std::uint64_t>{1, 1, 1, 0, 1, created->ids.back()}));
        EXPECT_EQ(created->values, std::vector<float>{8.0f});
        const ov::test::RendererCall* upload = recording->last("upload_texture");
        ASSERT_NE(upload, nullptr);
        // any_cast throws if the record holds another type, so the upload has to have recorded its
        // pixels as a byte vector.
        EXPECT_EQ(std::any_cast<std::vector<std::uint8_t>>(upload->record), row.pixel)
            << row.path << " floor " << row.floor;
    }
}

} // namespace
