// The watch over presents that ought to wait for the refresh, fed with the
// present times of the cases it tells apart.
#include "core/refresh_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using ov::detail::refresh_probe_presents;

constexpr std::uint64_t ms = 1'000'000; // ns

// Present times: `free_images` at once, then `count` more `step_ns` apart.
std::vector<std::uint64_t> presents(int free_images, int count, std::uint64_t step_ns) {
    std::vector<std::uint64_t> times;
    std::uint64_t now = 1000 * ms;
    for (int i = 0; i < free_images; ++i) times.push_back(now);
    for (int i = 0; i < count; ++i) times.push_back(now += step_ns);
    return times;
}

TEST(RefreshWatch, TellsWaitingPresentsFromOnesThatReturnAtOnce) {
    const int run = refresh_probe_presents * 4;
    struct Case {
        const char* what;
        std::vector<std::uint64_t> times;
        int refresh_hz;
        bool waits;
    };
    const Case cases[] = {
        {"60 Hz vertical sync behind three free images", presents(3, run, 16'667'000), 60, true},
        {"a slow program under vertical sync", presents(1, run, 40 * ms), 60, true},
        {"a 144 Hz display", presents(3, run, 6'945'000), 144, true},
        {"a refresh the display does not report", presents(3, run, 16'667'000), 0, true},
        {"presents that return at once", presents(1, run, 2 * ms), 60, false},
        {"presents just short of the refresh", presents(1, run, 12 * ms), 60, false},
        {"presents at once on a 144 Hz display", presents(1, run, 2 * ms), 144, false},
        {"too few presents for a verdict", presents(1, refresh_probe_presents - 1, 1 * ms), 60, true},
    };
    for (const Case& c : cases) {
        ov::detail::RefreshWatch watch;
        for (std::uint64_t t : c.times) watch.presented(t, c.refresh_hz);
        EXPECT_EQ(watch.presents_wait(), c.waits) << c.what;
    }
}

TEST(RefreshWatch, TheVerdictHoldsUntilRestart) {
    ov::detail::RefreshWatch watch;
    for (std::uint64_t t : presents(1, refresh_probe_presents, 1 * ms)) watch.presented(t, 60);
    ASSERT_FALSE(watch.presents_wait());
    // Presents that wait later on (pacing sleeps between them) do not turn it back.
    for (std::uint64_t t : presents(1, refresh_probe_presents * 2, 20 * ms)) watch.presented(t + 5000 * ms, 60);
    EXPECT_FALSE(watch.presents_wait());
    watch.restart();
    EXPECT_TRUE(watch.presents_wait());
    for (std::uint64_t t : presents(1, refresh_probe_presents * 2, 17 * ms)) watch.presented(t, 60);
    EXPECT_TRUE(watch.presents_wait());
}

} // namespace
