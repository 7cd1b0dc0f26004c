// Handle operations: cancel, take, wait, moves, in the orders that matter.

#include "async_fixtures.h"

#include "core/error.h"

#include <type_traits>

namespace {

using ov_test::AsyncTest;

// Handles are move-only: cancelling or taking acts on the one handle that holds the load, with no
// second handle left behind.
static_assert(!std::is_copy_constructible_v<ov::AsyncHandle>);
static_assert(!std::is_copy_assignable_v<ov::AsyncHandle>);
static_assert(std::is_nothrow_move_constructible_v<ov::AsyncHandle>);

class AsyncHandleTest : public AsyncTest {
protected:
    // Each call writes the same path, so a test that calls it twice first waits for the earlier
    // load to finish.
    std::string png() { return ov_test::write_png(dir.path(), "a.png", 2, 2, ov::Colour(5, 6, 7)); }
};

TEST_F(AsyncHandleTest, CancellingAReadyLoadDestroysItsTextureAtOnce) {
    ov::AsyncHandle handle = ov::load_bitmap_async(png());
    ASSERT_TRUE(handle.wait());
    // Cancelling empties the handle, so this shared pointer keeps the job alive for the checks on
    // its final state.
    const std::shared_ptr<ov::detail::AsyncJob> job = handle.job;
    handle.cancel();
    EXPECT_FALSE(handle.valid());
    EXPECT_EQ(recording->count("destroy_texture"), 1u);
    EXPECT_EQ(job->state, ov::detail::async_consumed);
    EXPECT_EQ(job->bitmap, nullptr);
    EXPECT_EQ(ov::async_loads_pending(), 0u);
}

TEST_F(AsyncHandleTest, TakeGivesAReadyResultOnceAndNothingBefore) {
    // With every worker held the load cannot have finished, which makes the null result below
    // certain rather than a matter of timing.
    ov_test::HeldWorkers held(dir.path());
    ov::AsyncHandle handle = ov::load_bitmap_async(png());
    EXPECT_EQ(handle.take_result(), nullptr);
    EXPECT_TRUE(handle.valid()) << "taking a pending load changes nothing";
    held.release();
    ASSERT_TRUE(handle.wait());
    ov::Bitmap* bitmap = static_cast<ov::Bitmap*>(handle.take_result());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_NE(bitmap->texture, 0u);
    EXPECT_FALSE(handle.valid());
    EXPECT_EQ(handle.take_result(), nullptr);
    // The take passed ownership to the test, so this call accounts for the single destroy_texture;
    // the emptied handle adds none.
    ov::destroy_bitmap(bitmap);
    EXPECT_EQ(recording->count("destroy_texture"), 1u);
}

TEST_F(AsyncHandleTest, TakingAFailedLoadGivesNothingAndKeepsItsError) {
    ov::AsyncHandle handle = ov::load_bitmap_async((dir.path() / "missing.png").string());
    EXPECT_FALSE(handle.wait());
    EXPECT_EQ(handle.take_result(), nullptr);
    // A take that yields nothing leaves the handle holding its job, so the error can still be
    // read; a successful take empties it.
    EXPECT_TRUE(handle.valid());
    EXPECT_TRUE(handle.failed());
    EXPECT_FALSE(handle.error().empty());
}

TEST_F(AsyncHandleTest, ALoadCancelledWhileQueuedFailsWithoutBeingDecoded) {
    ov_test::HeldWorkers held(dir.path());
    ov::AsyncHandle handle = ov::load_bitmap_async(png());
    const std::shared_ptr<ov::detail::AsyncJob> job = handle.job;
    handle.cancel();
    // Cancelling does not remove a queued load from the count. With four workers, four held loads
    // and the cancelled one make five; it goes once a worker reaches it and marks it failed.
    EXPECT_EQ(ov::async_loads_pending(), 1u + ov::detail::async_worker_count(std::thread::hardware_concurrency()));
    held.release();
    ASSERT_TRUE(ov_test::wait_for_state(*job, ov::detail::async_failed));
    EXPECT_EQ(job->error, "The load was cancelled");
    EXPECT_EQ(job->bitmap, nullptr);
    EXPECT_EQ(ov::async_loads_pending(), 0u);
}

TEST_F(AsyncHandleTest, ADecodedLoadWhoseHandleIsGoneIsNeverUploaded) {
    // Declared outside the block so the job outlives the handle, whose destruction is what cancels
    // the load.
    std::shared_ptr<ov::detail::AsyncJob> job;
    {
        ov::AsyncHandle handle = decoded_bitmap(png());
        job = handle.job;
    }
    // The decoded job still counts as pending until the pump meets it, marks it failed and skips
    // the upload.
    EXPECT_EQ(ov::async_loads_pending(), 1u);
    ov::detail::pump_async_loads();
    EXPECT_EQ(recording->count("create_texture"), 0u);
    EXPECT_EQ(job->state, ov::detail::async_failed);
    EXPECT_EQ(job->error, "The load was cancelled");
    EXPECT_EQ(ov::async_loads_pending(), 0u);
}

TEST_F(AsyncHandleTest, WaitOnAnEmptyOrFailedHandleReturnsAtOnceWithoutUploading) {
    ov::AsyncHandle empty;
    EXPECT_FALSE(empty.wait());
    ov::AsyncHandle failed = ov::load_bitmap_async((dir.path() / "missing.png").string());
    ASSERT_TRUE(ov_test::wait_for_state(*failed.job, ov::detail::async_failed));
    // This load is ready for upload while the failed handle is waited on, so a wait that pumped
    // needlessly would show up as a create_texture call. Waiting on this handle afterwards does
    // complete it.
    ov::AsyncHandle decoded = decoded_bitmap(png());
    EXPECT_FALSE(failed.wait());
    EXPECT_EQ(recording->count("create_texture"), 0u);
    EXPECT_TRUE(decoded.wait());
}

TEST_F(AsyncHandleTest, MovesLeaveTheSourceEmptyAndAssignmentCancelsTheLoadItReplaces) {
    ov::AsyncHandle first = ov::load_bitmap_async(png());
    ASSERT_TRUE(first.wait());
    ov::AsyncHandle moved(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(moved.ready());

    ov::AsyncHandle second = ov::load_bitmap_async(png());
    ASSERT_TRUE(second.wait());
    const std::shared_ptr<ov::detail::AsyncJob> second_job = second.job;
    // The target still holds the first load, so one texture is destroyed here: the first one's.
    // The second job changes hands untouched, as the pointer comparison shows.
    moved = std::move(second);
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(moved.job, second_job);
    EXPECT_EQ(recording->count("destroy_texture"), 1u) << "the replaced ready load was destroyed";

    // Through the reference, source and target are the same object, so an assignment that
    // cancelled its target before moving would lose the ready load.
    ov::AsyncHandle& alias = moved;
    moved = std::move(alias);
    EXPECT_TRUE(moved.ready()) << "assigning a handle to itself changes nothing";
}

} // namespace
