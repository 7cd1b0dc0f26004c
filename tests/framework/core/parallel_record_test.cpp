/*
 * Exercises the code that splits recording work into jobs and runs them on worker threads plus the
 * calling thread. The cases cover how many chunks a draw count yields, how settings are clamped
 * and read back, that each index runs once before a run returns, and how workers are started, kept
 * and joined. Settings and workers are shared by the whole process, so each case goes through a
 * fixture that resets them. Cases that depend on how many workers exist first shut the old ones
 * down, and thread counts are compared with a baseline taken after that.
 */
#include "core/parallel_record.h"

#include "process_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using ov_test::process_threads;

// Restores the default settings around each test, so the cases do not leak
// into one another.
class ParallelRecord : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        reset();
        // Workers outlive the run that started them, so they are joined here; otherwise the next
        // case in this process would begin with leftovers.
        ov::detail::parallel_record_shutdown();
    }
    static void reset() {
        ov::set_parallel_recording(true);
        ov::set_parallel_recording_threshold(256);
        // Zero asks for an automatic count, which reads back as 1 to 4 rather than as zero.
        ov::set_parallel_recording_threads(0);
    }
};

// Runs `count` jobs and checks that every index ran exactly once.
void expect_each_index_once(unsigned count) {
    std::vector<std::atomic<int>> calls(count);
    ov::detail::parallel_record_run(count, [&](unsigned i) { calls[i].fetch_add(1); });
    // A failed ASSERT leaves only this helper, not the test that called it, so a looping caller
    // has to check HasFatalFailure itself.
    for (unsigned i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << "index " << i << " of " << count;
}

// The table agrees with one rule: a single chunk below the threshold, with one thread or with the
// switch off; otherwise draws / 128 rounded down, kept between 1 and the thread count. So 511
// draws give 3 chunks, and 1024 draws on 16 threads give 8.
TEST_F(ParallelRecord, ChunkCountsFollowThreadsThresholdAndSwitch) {
    struct Case {
        bool enabled;
        std::uint64_t threshold;
        unsigned threads;
        std::uint64_t draws;
        unsigned chunks;
    };
    // Reaching the threshold is not enough by itself: with threshold 0, 130 draws still make one
    // chunk because 130 / 128 is 1. With 100 threads asked for, 10000 / 128 is 78, and the cap of
    // 16 decides.
    const Case cases[] = {
        {true, 256, 4, 0, 1},     {true, 256, 4, 200, 1},      {true, 256, 4, 255, 1},   {true, 256, 4, 256, 2},
        {true, 256, 4, 300, 2},   {true, 256, 4, 511, 3},      {true, 256, 4, 10000, 4}, {true, 0, 2, 127, 1},
        {true, 0, 2, 130, 1},     {true, 0, 2, 256, 2},        {true, 0, 2, 100000, 2},  {true, 1000, 4, 999, 1},
        {true, 1000, 4, 1000, 4}, {true, 256, 100, 10000, 16}, {true, 256, 1, 10000, 1}, {false, 256, 4, 10000, 1},
        {true, 256, 16, 1024, 8},
    };
    for (const Case& c : cases) {
        ov::set_parallel_recording(c.enabled);
        ov::set_parallel_recording_threshold(c.threshold);
        ov::set_parallel_recording_threads(c.threads);
        EXPECT_EQ(ov::detail::parallel_record_chunks(c.draws), c.chunks)
            << "enabled " << c.enabled << " threshold " << c.threshold << " threads " << c.threads << " draws "
            << c.draws;
    }
}

TEST_F(ParallelRecord, SettingsReadBackAndSnapshot) {
    ov::set_parallel_recording_threshold(0);
    // A threshold of zero is stored as 1, the lowest value it can hold.
    EXPECT_EQ(ov::parallel_recording_threshold(), 1u);
    ov::set_parallel_recording_threads(100);
    EXPECT_EQ(ov::parallel_recording_threads(), 16u);
    ov::set_parallel_recording_threads(0);
    const unsigned automatic = ov::parallel_recording_threads();
    EXPECT_GE(automatic, 1u);
    EXPECT_LE(automatic, 4u);

    ov::set_parallel_recording(false);
    ov::set_parallel_recording_threshold(77);
    ov::set_parallel_recording_threads(3);
    // All three settings were moved away from the fixture's defaults, so a field the snapshot
    // failed to fill from the live settings would show.
    const ov::detail::ParallelRecordSettings s = ov::detail::parallel_record_settings();
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.threshold, 77u);
    EXPECT_EQ(s.threads, 3u);
    EXPECT_FALSE(ov::parallel_recording_enabled());
}

TEST_F(ParallelRecord, SmallRunsStayOnTheCaller) {
    bool called = false;
    ov::detail::parallel_record_run(0, [&](unsigned) { called = true; });
    EXPECT_FALSE(called);

    std::thread::id ran_on;
    // A run of one job can only pass index 0, so 99 left in place would mean the job never ran.
    unsigned index = 99;
    ov::detail::parallel_record_run(1, [&](unsigned i) {
        ran_on = std::this_thread::get_id();
        index = i;
    });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(index, 0u);
}

TEST_F(ParallelRecord, RunReturnsOnlyAfterEveryJobFinished) {
    std::vector<std::atomic<int>> finished(3);
    ov::detail::parallel_record_run(3, [&](unsigned i) {
        // The jobs sleep 20, 40 and 60 ms, so they end at different times; a run that returned
        // after the first or second would leave a flag at zero.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * (i + 1)));
        finished[i] = 1;
    });
    for (const auto& f : finished) EXPECT_EQ(f.load(), 1);
}

// With exactly one worker, two jobs that each wait for the other can only
// finish when the calling thread runs one of them.
TEST_F(ParallelRecord, CallingThreadDoesItsShare) {
    // Without workers left from before, a run of two starts just one. Spare workers could take
    // both jobs and hide a caller that does nothing.
    ov::detail::parallel_record_shutdown();
    std::atomic<int> started{0};
    std::atomic<bool> timed_out{false};
    std::mutex ids_mutex;
    std::set<std::thread::id> ids;
    ov::detail::parallel_record_run(2, [&](unsigned) {
        {
            // The set needs the lock, and the inner scope gives it back before the wait below;
            // holding it while spinning would keep the other job from ever counting itself.
            std::lock_guard lock(ids_mutex);
            ids.insert(std::this_thread::get_id());
        }
        started.fetch_add(1);
        // The deadline turns a deadlock into a failed check instead of a hung test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started.load() < 2) {
            if (std::chrono::steady_clock::now() > deadline) {
                timed_out = true;
                return;
            }
            std::this_thread::yield();
        }
    });
    EXPECT_FALSE(timed_out.load());
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 1u);
}

TEST_F(ParallelRecord, ManyRunsWithChangingSettingsAndShutdowns) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<unsigned> count_of(1, 8);
    std::uniform_int_distribution<std::uint64_t> draws_of(0, 3000);
    for (int run = 0; run < 2000; ++run) {
        // Run 0 is included, and 97 and 13 share no factor, so shutdowns mostly fall between
        // setting changes; they meet only at runs 0 and 1261.
        if (run % 97 == 0) ov::detail::parallel_record_shutdown();
        if (run % 13 == 0) {
            ov::set_parallel_recording_threads(count_of(rng));
            ov::set_parallel_recording_threshold(draws_of(rng));
        }
        // Alternate between counts the caller chose and counts the chunker chose.
        const unsigned count = run % 2 == 0 ? count_of(rng) : ov::detail::parallel_record_chunks(draws_of(rng));
        // The count is 1 to 8 on both paths, since the chunker never exceeds the thread setting,
        // itself drawn from 1 to 8.
        expect_each_index_once(count);
        if (HasFatalFailure()) return;
    }
}

TEST_F(ParallelRecord, ShutdownJoinsWorkersAndTheNextRunStartsFreshOnes) {
    ov::detail::parallel_record_shutdown();
    // The second call finds nothing to join and must still return normally.
    ov::detail::parallel_record_shutdown();
    const std::size_t baseline = process_threads();

    expect_each_index_once(5);
    // The caller takes one share, so five jobs need four workers.
    EXPECT_EQ(process_threads(), baseline + 4);
    expect_each_index_once(3); // workers are reused, never shrunk by a run
    EXPECT_EQ(process_threads(), baseline + 4);

    ov::detail::parallel_record_shutdown();
    EXPECT_EQ(process_threads(), baseline);
    ov::detail::parallel_record_shutdown();
    EXPECT_EQ(process_threads(), baseline);

    expect_each_index_once(4);
    // Three workers, not the earlier four: after a shutdown the pool grows again from nothing to
    // what the run needs.
    EXPECT_EQ(process_threads(), baseline + 3);
}

TEST_F(ParallelRecord, ParallelDrawCounterAccumulates) {
    // The counter belongs to the process and has no reset here, so only the difference counts: 4
    // threads x 1000 calls x 3 draws = 12000. A lost update would make it smaller.
    const std::uint64_t before = ov::detail::parallel_draws_recorded();
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t)
        adders.emplace_back([] {
            for (int i = 0; i < 1000; ++i) ov::detail::parallel_draws_add(3);
        });
    for (std::thread& t : adders) t.join();
    EXPECT_EQ(ov::detail::parallel_draws_recorded() - before, 12000u);
}

} // namespace
