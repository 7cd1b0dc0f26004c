// The frame loop's fixed step: the wall time decides only how many steps a
// frame takes, so demo runs paced differently reach the same game.
#define VORTALLION_NO_MAIN
#include "game/vortallion.cpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(StepClockTest, WallTimeBecomesWholeStepsAndALongFrameAtMostThree) {
    struct Case {
        std::vector<std::uint64_t> frame_ms;
        std::vector<int> steps;
    };
    const Case cases[] = {
        {{16, 17, 17, 16, 17, 17}, {0, 1, 2, 0, 1, 2}}, // 100 ms: 6 steps
        {{0, 0, 0}, {0, 0, 0}},
        {{50}, {3}},
        {{500, 16, 17}, {3, 0, 1}},        // the rest of a long frame is dropped, not caught up
        {{8, 8, 8, 8}, {0, 0, 1, 0}},      // faster than 60 per second: a step every other frame or so
        {{33, 1}, {1, 1}},                 // 33 ms leaves 16.3 ms banked
        {{UINT64_MAX, 16, 17}, {3, 0, 1}}, // an absurd reading cannot overflow the bank
    };
    for (const Case& c : cases) {
        StepClock clock;
        std::vector<int> steps;
        for (const std::uint64_t ms : c.frame_ms) {
            steps.push_back(clock.steps_after(ms));
        }
        EXPECT_EQ(steps, c.steps) << "first frame " << c.frame_ms.front() << " ms";
    }
}

TEST(StepClockTest, TheScreenshotStepIsTheFirstToReachItsTime) {
    EXPECT_EQ(shot_step(0.0f), 0u);
    EXPECT_EQ(shot_step(2.0f), 120u);
    EXPECT_EQ(shot_step(8.0f), 480u);
    EXPECT_EQ(shot_step(0.01f), 1u);
    EXPECT_EQ(shot_step(3600.0f), 216000u);
}

// What two runs are compared by.
struct Outcome {
    std::uint64_t steps = 0;
    std::int32_t score = 0;
    std::int32_t wave = 0;
    std::int32_t ships = 0;
    Phase phase = Phase::Title;
    float ship_x = 0.0f;
    float ship_y = 0.0f;
    std::size_t debris = 0;
    std::size_t glows = 0;
    std::size_t shots = 0;
    float next_draw = 0.0f; // the random stream was read as often
    bool operator==(const Outcome&) const = default;
};

// A demo game from the seed, played for `steps` steps with frames that take
// the listed milliseconds in turn.
Outcome play_demo(const std::vector<std::uint64_t>& frame_ms, std::uint64_t steps) {
    std::srand(random_seed);
    Game game;
    prepare_rules(game);
    new_game(game);
    StepProgress progress;
    for (std::size_t frame = 0; progress.steps < steps && frame < 100000; ++frame) {
        advance_game(game, progress, frame_ms[frame % frame_ms.size()], true, steps);
    }
    return {progress.steps,    game.score,        game.wave,    game.ships,
            game.phase,        game.ship_x,       game.ship_y,  game.debris.boxes.size(),
            game.glows.size(), game.shots.size(), random_unit()};
}

TEST(StepClockTest, DemoRunsPacedDifferentlyReachTheSameGame) {
    // 40 s of game time: kills, debris, lost ships and at least one game over.
    constexpr std::uint64_t steps = 2400;
    const Outcome steady = play_demo({16, 17, 17}, steps);
    ASSERT_EQ(steady.steps, steps);
    EXPECT_GT(steady.score, 0) << "the demo player scored";
    const std::vector<std::vector<std::uint64_t>> pacings = {
        {1}, {50}, {7, 90, 0, 33, 16, 250, 3}, {17, 16, 17, 100, 16, 17}};
    for (const std::vector<std::uint64_t>& pacing : pacings) {
        EXPECT_TRUE(play_demo(pacing, steps) == steady) << "first frame " << pacing.front() << " ms";
    }
}

} // namespace
