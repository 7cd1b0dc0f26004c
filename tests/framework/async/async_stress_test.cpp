// Many loads of every kind from several threads at once, uploads running
// meanwhile: every load ends, nothing is uploaded twice or left behind.

#include "async_fixtures.h"

#include "../draw2d/dds_fixtures.h"

#include <thread>

namespace {

using ov_test::AsyncTest;

constexpr int submitters = 4;
constexpr int loads_per_submitter = 250;
// Indices 0, 5, 10 and so on are cancelled: 50 of each submitter's 250 loads, 200 of the 1000.
constexpr int cancel_every = 5;

TEST_F(AsyncTest, AThousandMixedLoadsFromSeveralThreadsAllEnd) {
    dds_fixtures::DdsFile dds;
    dds.data.assign(4 * 4 * 4, 90);
    const std::string dds_path = (dir.path() / "tile.dds").string();
    ov_test::write_bytes(dds_path, dds.bytes());
    const std::vector<std::string> paths = {
        ov_test::write_png(dir.path(), "a.png", 3, 2, ov::Colour(1, 2, 3)),
        ov_test::write_png(dir.path(), "b.png", 5, 7, ov::Colour(4, 5, 6)),
        dds_path,
        (dir.path() / "missing.png").string(),
        (dir.path() / "missing.dds").string(),
    };
    // Sized before the threads start, so each submitter appends to its own inner vector and no
    // lock is needed.
    std::vector<std::vector<ov::AsyncHandle>> made(submitters);
    std::vector<std::thread> threads;
    std::atomic<int> running{submitters};
    for (int t = 0; t < submitters; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < loads_per_submitter; ++i) {
                // The offset by `t` has the submitters ask for different files at the same step.
                // It also varies what is cancelled: at indices divisible by 5, submitter 0 always
                // has a.png and submitter 3 missing.png.
                made[t].push_back(ov::load_bitmap_async(paths[(i + t) % paths.size()]));
            }
            --running;
        });
    }
    // Uploads run on this thread while loads are still arriving, so the two overlap.
    while (running > 0) {
        ov::detail::pump_async_loads();
    }
    for (std::thread& thread : threads) thread.join();

    std::size_t ready = 0;
    std::size_t failed = 0;
    std::vector<std::shared_ptr<ov::detail::AsyncJob>> cancelled;
    for (std::vector<ov::AsyncHandle>& handles : made) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (i % cancel_every == 0) {
                // The job is kept before cancelling, so that its state can still be followed
                // afterwards.
                cancelled.push_back(handles[i].job);
                handles[i].cancel();
                continue;
            }
            const bool ok = handles[i].wait();
            const bool missing = handles[i].job->path.find("missing") != std::string::npos;
            // A load has to fail exactly when its path names a missing file.
            EXPECT_EQ(ok, !missing) << handles[i].job->path << ": " << handles[i].error();
            if (ok) {
                ov::destroy_bitmap(static_cast<ov::Bitmap*>(handles[i].take_result()));
                ++ready;
            } else {
                ++failed;
            }
        }
    }
    // 4 * 250 * 4 / 5 = 800 loads were not cancelled; multiplying before dividing keeps the
    // integer result exact.
    EXPECT_EQ(ready + failed,
              static_cast<std::size_t>(submitters * loads_per_submitter * (cancel_every - 1) / cancel_every));
    // Cancelled loads still on a worker end when the upload step meets them.
    for (const auto& job : cancelled) {
        // Failed and consumed are the two states in which a cancelled load is over.
        while (job->state != ov::detail::async_failed && job->state != ov::detail::async_consumed) {
            ov::detail::pump_async_loads();
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(ov::async_loads_pending(), 0u);
    // Includes textures of loads cancelled after their upload, which must have been destroyed as
    // well.
    EXPECT_EQ(recording->count("create_texture"), recording->count("destroy_texture"));
    // At least, not exactly, because a load may have been uploaded before it was cancelled.
    EXPECT_GE(recording->count("create_texture"), ready);
}

} // namespace
