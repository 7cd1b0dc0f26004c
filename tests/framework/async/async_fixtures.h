#pragma once
// Helpers for the loading-pool tests: image files written at test time, FIFOs
// that hold a worker inside its read until the test lets it go, and waits on
// a job's state with a deadline.

#include "async/async_load.h"
#include "bitmap_ptr.h"
#include "draw2d/bitmap.h"
#include "recording_renderer.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ov_test {

// A PNG of width x height pixels, all `fill`, at dir / name; returns its path.
std::string write_png(const std::filesystem::path& dir, const std::string& name, int width, int height,
                      ov::Colour fill);

// Polls until the job is in `state` (true) or in another final
// state, or a deadline of several seconds passes (false).
bool wait_for_state(const ov::detail::AsyncJob& job, std::int32_t state);

// A named pipe ending in ".png": a worker that opens it blocks until
// release() opens and closes the writing end; the load then fails as an
// image that does not decode.
class HeldFifo {
public:
    explicit HeldFifo(const std::filesystem::path& path);
    ~HeldFifo();
    HeldFifo(const HeldFifo&) = delete;
    HeldFifo& operator=(const HeldFifo&) = delete;
    const std::string& path() const { return path_; }
    // Waits for the reader to open the pipe, then lets it go. Any thread.
    void release();

private:
    std::string path_;
    bool released_ = false;
};

// Keeps every worker of the pool busy on a FIFO, so later loads stay queued.
class HeldWorkers {
public:
    explicit HeldWorkers(const std::filesystem::path& dir);
    // Lets every worker go and waits until each FIFO load has failed.
    void release();

private:
    std::vector<std::unique_ptr<HeldFifo>> fifos_;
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
