#pragma once
// The parallel-recording pool: back ends that record mesh draws into several
// command lists at once split a batch into numbered jobs and run them here,
// on persistent worker threads together with the calling thread. This module
// also holds the user-visible settings and counts the draws recorded in
// parallel for the frame statistics.

#include <cstdint>
#include <functional>

namespace ov {

// Settings. Callable from any thread; a change takes effect at the next
// chunking decision or settings snapshot.

// Allows or forbids splitting batches (allowed by default).
void set_parallel_recording(bool on);
bool parallel_recording_enabled();

// The smallest batch of draws that is split (default 256); 0 is stored as 1.
void set_parallel_recording_threshold(std::uint64_t draws);
std::uint64_t parallel_recording_threshold();

// Recording threads counting the caller; 0 selects the automatic count (the
// hardware threads, 1 to 4). Larger requests are capped at 16.
void set_parallel_recording_threads(unsigned threads);
// The effective thread count.
unsigned parallel_recording_threads();

namespace detail {

struct ParallelRecordSettings {
    bool enabled = true;
    std::uint64_t threshold = 0;
    unsigned threads = 1;
};

// A snapshot of the three settings, `threads` being the effective count.
// Any thread.
ParallelRecordSettings parallel_record_settings();

// How many jobs a batch of `draws` mesh draws gets: one per 128 draws up to
// the thread count, and 1 when recording is off, only one thread is allowed,
// or the batch is below the threshold or 128 draws. Any thread.
unsigned parallel_record_chunks(std::uint64_t draws);

// Calls `job` exactly once with every index in 0 .. count-1, on the pool's
// workers and the calling thread, and returns when every call has returned.
// The job runs concurrently with itself, must touch only the data of its own
// index and shared read-only data, and must not throw. Runs never overlap.
// Main thread (the renderer's owner).
void parallel_record_run(unsigned count, const std::function<void(unsigned)>& job);

// Stops and joins every worker; the next run starts fresh ones. Safe at any
// time, also repeatedly. Main thread.
void parallel_record_shutdown();

// The running total of draws recorded in parallel. Any thread.
void parallel_draws_add(std::uint64_t n);
std::uint64_t parallel_draws_recorded();

} // namespace detail
} // namespace ov
