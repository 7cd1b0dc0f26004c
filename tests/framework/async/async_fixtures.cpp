/*
 * Gives the loading-pool tests control over timing that would otherwise depend on the workers. A
 * second thread takes the mixer's lock, one sound load per worker then blocks on it, and loads
 * started afterwards stay queued until release. Waiting is done by polling a job's state, which
 * runs no upload step, so a test decides when decoded bitmaps go further.
 */
#include "async_fixtures.h"

#include "audio/audio_backend.h"
#include "audio/audio_fx.h"
#include "core/display.h"
#include "core/error.h"

#include <chrono>
#include <stdexcept>

namespace ov_test {
namespace {

constexpr auto poll_interval = std::chrono::milliseconds(1);
constexpr auto deadline_after = std::chrono::seconds(20);

// A decoded job is not final: it still has the upload step ahead of it.
bool is_final(std::int32_t state) {
    return state == ov::detail::async_ready || state == ov::detail::async_failed || state == ov::detail::async_consumed;
}

} // namespace

std::string write_png(const std::filesystem::path& dir, const std::string& name, int width, int height,
                      ov::Colour fill) {
    BitmapPtr bitmap(ov::create_bitmap(width, height));
    for (std::size_t i = 0; i < bitmap->pixels.size(); i += 4) {
        bitmap->pixels[i] = fill.r;
        bitmap->pixels[i + 1] = fill.g;
        bitmap->pixels[i + 2] = fill.b;
        bitmap->pixels[i + 3] = fill.a;
    }
    const std::string path = (dir / name).string();
    if (!ov::save_bitmap(bitmap.get(), path)) throw std::runtime_error("cannot write " + path);
    return path;
}

bool wait_for_state(const ov::detail::AsyncJob& job, std::int32_t state) {
    const auto deadline = std::chrono::steady_clock::now() + deadline_after;
    for (;;) {
        const std::int32_t now = job.state;
        // Stopping on other final states lets a load that failed return false at once instead of
        // using up the deadline. The state is read once per turn so both tests see the same value.
        if (now == state || is_final(now)) return now == state;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(poll_interval);
    }
}

HeldWorkers::HeldWorkers(const std::filesystem::path& dir) {
    holder_ = std::thread([this] {
        // The mixer's lock is taken before holding_ is set, so the constructor starts no load
        // until the workers are sure to block. Waiting on changed_ gives up mutex_ but keeps the
        // mixer's lock.
        std::lock_guard mixer(ov::audio_detail::mixer_mutex());
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return let_go_; });
    });
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return holding_; });
    }
    const std::filesystem::path not_a_sound = dir / "held.wav";
    write_bytes(not_a_sound, Bytes(64, 'x'));
    const unsigned workers = ov::detail::async_worker_count(std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i) {
        handles_.push_back(ov::load_sample_async(not_a_sound.string()));
    }
    // A load in the loading state has left the queue, so once all have reached it no worker is
    // free.
    for (const ov::AsyncHandle& handle : handles_) {
        EXPECT_TRUE(wait_for_state(*handle.job, ov::detail::async_loading));
    }
}

HeldWorkers::~HeldWorkers() {
    // The holder thread must be joined before its std::thread is destroyed, or the program
    // terminates. After an earlier release() this call returns early.
    release();
    ov::audio_fx_shutdown();
}

void HeldWorkers::release() {
    {
        std::lock_guard lock(mutex_);
        if (let_go_) return;
        let_go_ = true;
    }
    changed_.notify_all();
    // The mixer's lock is freed as the holder thread ends; waiting for the failures before that
    // would run into the deadline.
    holder_.join();
    for (const ov::AsyncHandle& handle : handles_) {
        EXPECT_TRUE(wait_for_state(*handle.job, ov::detail::async_failed));
    }
}

void AsyncTest::SetUp() {
    ASSERT_TRUE(ov::set_gfx_mode(1, 64, 48, 0, 0)) << ov::last_error();
    // Drops the calls made while setting the mode, so tests count from zero.
    recording->clear();
    ov::clear_error();
}

void AsyncTest::TearDown() {
    EXPECT_EQ(recording->off_thread_calls, 0u) << "a renderer call came from a loader worker";
}

ov::AsyncHandle AsyncTest::decoded_bitmap(const std::string& path, const ov::AsyncBitmapOptions& options) {
    ov::AsyncHandle handle = ov::load_bitmap_async(path, options);
    EXPECT_TRUE(wait_for_state(*handle.job, ov::detail::async_decoded)) << path;
    return handle;
}

} // namespace ov_test
