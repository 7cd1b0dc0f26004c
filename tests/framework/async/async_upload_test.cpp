// The upload step's budget: each upload is charged before it runs, the step
// stops once the budget is spent, and the first upload of a call always runs.

#include "async_fixtures.h"

#include "core/error.h"
#include "core/system.h"

namespace {

using ov_test::AsyncTest;

// One run of the upload step: the bitmaps waiting, the budget of each call, and how many uploads
// each call should make. The numbers in `per_call` add up to the number of bitmaps, so that
// nothing is pending at the end.
struct BudgetCase {
    const char* name;
    std::vector<int> sides; // square bitmaps, loaded in this order
    std::uint64_t budget;
    std::vector<std::size_t> per_call; // uploads made by each call until all are ready
};

// Sides 32, 4 and 4 cost 4096, 64 and 64 bytes.
const BudgetCase budget_cases[] = {
    {"zero allows one upload a call", {4, 4, 4}, 0, {1, 1, 1}},
    {"a first upload above the budget still runs", {32, 4}, 1000, {1, 1}},
    {"an upload that spends the budget exactly runs, the next waits", {32, 4, 4}, 4096 + 64, {2, 1}},
    {"the largest budget allows everything", {32, 4, 4}, ov::detail::unlimited_async_upload_budget, {3}},
};

TEST_F(AsyncTest, UploadStepSpendsItsBudgetInSubmissionOrder) {
    for (const BudgetCase& row : budget_cases) {
        SCOPED_TRACE(row.name);
        std::vector<ov::AsyncHandle> handles;
        for (std::size_t i = 0; i < row.sides.size(); ++i) {
            const int side = row.sides[i];
            // Each bitmap is decoded before the next is submitted, so all of them are waiting when
            // the first pump runs.
            handles.push_back(decoded_bitmap(
                ov_test::write_png(dir.path(), std::to_string(i) + ".png", side, side, ov::Colour(9, 9, 9))));
        }
        ov::set_async_upload_budget(row.budget);
        recording->clear();
        std::size_t ready_before = 0;
        for (const std::size_t uploads : row.per_call) {
            const std::size_t created_before = recording->count("create_texture");
            // Called without an argument, so it uses the budget set above. With 4160 bytes, the
            // 32-pixel bitmap leaves 64, the first small one leaves 0, and the second waits for
            // the next call.
            ov::detail::pump_async_loads();
            EXPECT_EQ(recording->count("create_texture") - created_before, uploads);
            for (std::size_t i = 0; i < handles.size(); ++i) {
                // Checks which loads are ready, not just how many: they must be the earliest
                // submitted.
                EXPECT_EQ(handles[i].ready(), i < ready_before + uploads) << "load " << i;
            }
            ready_before += uploads;
        }
        EXPECT_EQ(ov::async_loads_pending(), 0u);
    }
    // The budget is global and would carry over into later tests.
    ov::set_async_upload_budget(ov::detail::default_async_upload_budget);
}

TEST_F(AsyncTest, EndFrameRunsTheUploadStepWithTheDefaultBudget) {
    ov::AsyncHandle handle = decoded_bitmap(ov_test::write_png(dir.path(), "a.png", 2, 2, ov::Colour(1, 1, 1)));
    // No explicit pump here: ending the frame has to run the upload step by itself.
    ov::end_frame();
    EXPECT_TRUE(handle.ready());
}

TEST_F(AsyncTest, AFailedTextureUploadFailsTheLoadAndFreesTheBitmap) {
    ov::AsyncHandle handle = decoded_bitmap(ov_test::write_png(dir.path(), "a.png", 2, 2, ov::Colour(1, 1, 1)));
    // The bitmap is already decoded, so the failure can only come from the upload that wait()
    // runs.
    recording->fail("create_texture");
    ov::detail::set_error("sentinel");
    EXPECT_FALSE(handle.wait());
    EXPECT_EQ(handle.error(), "Unable to upload the texture to the graphics backend");
    EXPECT_EQ(handle.job->bitmap, nullptr);
    EXPECT_EQ(ov::last_error(), "sentinel");
    EXPECT_EQ(ov::async_loads_pending(), 0u);
}

} // namespace
