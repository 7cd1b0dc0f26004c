#pragma once
// Helpers for the loading-pool tests: image files written at test time, loads
// that hold every worker until the test lets them go, and waits on a job's
// state with a deadline.

#include "async/async_load.h"
#include "bitmap_ptr.h"
#include "draw2d/bitmap.h"
#include "recording_renderer.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ov_test {

// A PNG of width x height pixels, all `fill`, at dir / name; returns its path.
std::string write_png(const std::filesystem::path& dir, const std::string& name, int width, int height,
                      ov::Colour fill);

// Polls until the job is in `state` (true) or in another final
// state, or a deadline of several seconds passes (false).
bool wait_for_state(const ov::detail::AsyncJob& job, std::int32_t state);

// Keeps every worker of the pool busy on a sound load held at the mixer's
// lock, so later loads stay queued. The held loads name a file that is no
// sound, so once let go each fails with the mixer's message.
class HeldWorkers {
public:
    explicit HeldWorkers(const std::filesystem::path& dir);
    // Lets the workers go and stops the sound worker the held loads started.
    ~HeldWorkers();
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    // Lets every worker go and waits until each held load has failed. Any
    // thread; once.
    void release();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool let_go_ = false;
    std::thread holder_; // holds the mixer's lock from holding_ until let_go_
    std::vector<ov::AsyncHandle> handles_;
};

// A display on the recording renderer, the log and last error cleared.
class AsyncTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a bitmap load and waits until it is decoded, so the upload step
    // meets loads in the order the test made them.
    ov::AsyncHandle decoded_bitmap(const std::string& path, const ov::AsyncBitmapOptions& options = {});

    ov::test::ScopedRecordingRenderer recording;
    TempDir dir;
};

} // namespace ov_test
