// scripts/run_game.sh, which scripts/play.sh runs the built game through,
// started without a display as on a machine with none: it runs the game
// under an X server of its own and reports only the screenshot the run wrote.
#include "game_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string no_screenshot = "play: no display here, so the demo ran under Xvfb; it saved no screenshot\n";

std::string screenshot_at(const fs::path& file) {
    return "play: no display here, so the demo ran under Xvfb; its screenshot is " + file.string() + "\n";
}

class RunGameScript : public ::testing::Test {
protected:
    void SetUp() override { dir_ = ov_test::fresh_test_folder("game_run_script"); }

    ov_test::GameRun run(const std::string& options) const {
        const fs::path script = fs::path(OV_TEST_SOURCE_DIR) / "scripts" / "run_game.sh";
        return ov_test::run_game(dir_, script, std::string("'") + VORTALLION_BINARY + "' " + options, "-u DISPLAY");
    }

    fs::path dir_;
};

TEST_F(RunGameScript, ReportsTheScreenshotTheRunWrote) {
    struct Case {
        const char* options;
        const char* written; // empty: none
    };
    const Case cases[] = {
        {"--gl --shot-at 0", "vortallion-demo.png"},
        {"--gl --shot mine.png --shot-at 0", "mine.png"},
        {"--gl --shot first.png --shot last.png --shot-at 0", "last.png"}, // the last one wins, as in the game
        {"--gl --shot missing_folder/x.png --shot-at 0", ""},              // the game cannot save it
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const ov_test::GameRun result = run(c.options);
        EXPECT_EQ(result.exit_code, 0) << c.options << ": " << result.err;
        const std::string written = c.written;
        EXPECT_EQ(result.out, written.empty() ? no_screenshot : screenshot_at(dir_ / written)) << c.options;
        if (!written.empty()) {
            EXPECT_TRUE(fs::exists(dir_ / written)) << c.options;
        }
        if (written != "vortallion-demo.png") {
            EXPECT_FALSE(fs::exists(dir_ / "vortallion-demo.png")) << c.options;
        }
    }
}

TEST_F(RunGameScript, HelpPrintsTheOptionsAloneAndRunsNoDemo) {
    const ov_test::GameRun result = run("--help");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("--shot FILE"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("play:"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(dir_ / "vortallion-demo.png"));
}

// A picture an earlier run left is not this run's: a refused option saves
// nothing, and the game's exit code comes through.
TEST_F(RunGameScript, AnEarlierScreenshotIsNotReportedAgain) {
    std::ofstream(dir_ / "vortallion-demo.png") << "earlier";
    const ov_test::GameRun result = run("--gl --shot-at 99999");
    EXPECT_EQ(result.exit_code, 255) << result.err;
    EXPECT_EQ(result.out, no_screenshot);
}

} // namespace
