// The pool's shutdown: every load not yet taken fails and loses what it had
// decoded, a load started meanwhile fails cleanly, and the pool starts again.

#include "async_fixtures.h"

#include "core/display.h"
#include "process_threads.h"

#include <thread>

namespace {

using ov_test::AsyncTest;

TEST_F(AsyncTest, ShutdownFailsReadyQueuedAndDecodedLoadsAndDestroysTheirResults) {
    const std::string png = ov_test::write_png(dir.path(), "a.png", 2, 2, ov::Colour(3, 3, 3));
    ov::AsyncHandle ready = ov::load_bitmap_async(png);
    // Waiting uploads the bitmap, so this load is the one that owns a texture when the shutdown
    // comes.
    ASSERT_TRUE(ready.wait());
    ov::AsyncHandle decoded = decoded_bitmap(png);
    ov::AsyncHandle failed = ov::load_bitmap_async((dir.path() / "missing.png").string());
    // The load must have failed by itself before the shutdown, or it would get the shutdown's
    // message instead.
    ASSERT_TRUE(ov_test::wait_for_state(*failed.job, ov::detail::async_failed));
    const std::string failed_message = failed.error();

    // Keeps all the workers busy, so that the next load stays queued behind them.
    ov_test::HeldWorkers held(dir.path());
    ov::AsyncHandle queued = ov::load_bitmap_async(png);
    // The shutdown joins the workers, and held workers never finish, so another thread has to
    // release them. If it does so before the shutdown begins, the queued load may get decoded, but
    // it still fails because nothing pumps it.
    std::thread releaser([&] { held.release(); });
    ov::detail::async_load_shutdown();
    releaser.join();

    for (const ov::AsyncHandle* handle : {&ready, &decoded, &queued}) {
        EXPECT_TRUE(handle->failed());
        EXPECT_EQ(handle->error(), "Graphics shut down before the load finished");
        EXPECT_EQ(handle->job->bitmap, nullptr);
    }
    EXPECT_EQ(failed.error(), failed_message) << "a load that had already failed keeps its message";
    // The decoded and queued loads never reached the renderer, so they have no texture to destroy.
    EXPECT_EQ(recording->count("destroy_texture"), 1u) << "the ready load's texture is destroyed";
    EXPECT_EQ(ov::async_loads_pending(), 0u);

    ov::AsyncHandle again = ov::load_bitmap_async(png);
    EXPECT_TRUE(again.wait()) << "the pool starts again after a shutdown";
}

TEST_F(AsyncTest, DisplayShutdownStopsThePoolWhileTheRendererStillExists) {
    ov::AsyncHandle ready = ov::load_bitmap_async(ov_test::write_png(dir.path(), "a.png", 2, 2, ov::Colour(3, 3, 3)));
    ASSERT_TRUE(ready.wait());
    ov::display_shutdown();
    EXPECT_EQ(ready.error(), "Graphics shut down before the load finished");
    // The texture has to go after the GPU is idle and before the renderer shuts down; other
    // renderer calls are filtered out.
    const std::vector<std::string> order = recording->names_among({"wait_idle", "destroy_texture", "shutdown"});
    EXPECT_EQ(order, (std::vector<std::string>{"wait_idle", "destroy_texture", "shutdown"}));
}

// A load started from another thread while the shutdown waits for a busy
// worker fails at once instead of starting workers that would find the pool
// stopping and leave dead threads behind.
TEST_F(AsyncTest, ALoadStartedDuringTheShutdownFailsAndLeavesNoDeadWorkers) {
    const std::string png = ov_test::write_png(dir.path(), "a.png", 2, 2, ov::Colour(3, 3, 3));
    // Counted before the held loads start the pool, so it is also the count expected once the pool
    // has stopped.
    const std::size_t threads_before = ov_test::process_threads();
    // Held through a pointer so that it can be dropped before the threads are counted again.
    auto held = std::make_unique<ov_test::HeldWorkers>(dir.path());
    std::vector<ov::AsyncHandle> before_stop;
    ov::AsyncHandle during_stop;
    std::thread submitter([&] {
        for (;;) {
            ov::AsyncHandle handle = ov::load_bitmap_async(png);
            // The file is good and the workers are held, so a load that has failed on return shows
            // that the shutdown has begun.
            if (handle.failed()) {
                during_stop = std::move(handle);
                break;
            }
            before_stop.push_back(std::move(handle));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Released only after that failure, which keeps the shutdown waiting long enough to be
        // caught in progress; without the release it would never return.
        held->release();
    });
    ov::detail::async_load_shutdown();
    // The submitter writes both containers without a lock, so they may be read only after this
    // join.
    submitter.join();
    held.reset();

    EXPECT_EQ(during_stop.error(), "Graphics shut down before the load finished");
    // Loads accepted earlier were stuck behind the held workers and fail with the same message.
    for (const ov::AsyncHandle& handle : before_stop) {
        EXPECT_EQ(handle.error(), "Graphics shut down before the load finished");
    }
    EXPECT_EQ(ov_test::process_threads(), threads_before);
    ov::AsyncHandle again = ov::load_bitmap_async(png);
    EXPECT_TRUE(again.wait());
}

} // namespace
