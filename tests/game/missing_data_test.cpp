// The built game run from a folder of its own, away from the build tree, with
// a copy of the shaders (ORVANE_DATA_DIR) that lacks one file: it stops at
// start-up naming that file.
#include "game_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Starts the real game program with incomplete data and checks its exit code and the beginning of
// its error text. Set-up puts the program into a fresh folder, each test prepares a data folder
// and passes it through the environment, and run_game returns what was written. Since the program
// also searches folders relative to itself, it has to sit away from the build, or it could find
// the missing file there.
class MissingData : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ov_test::fresh_test_folder("game_missing_data");
        fs::create_directories(dir_ / "bin");
        // A link keeps the program's own path outside the build's output folder.
        std::error_code not_linked;
        // Hard links do not cross file systems, so a failure is caught in not_linked instead of
        // thrown, and the program is copied.
        fs::create_hard_link(VORTALLION_BINARY, game(), not_linked);
        if (not_linked) fs::copy_file(VORTALLION_BINARY, game());
    }

    fs::path game() const { return dir_ / "bin" / "vortallion"; }

    // The shipped shaders under data/shaders, the SPIR-V from the build.
    fs::path data_copy() const {
        // The old copy goes first, so that the file taken out for the case before is back and one
        // file at a time is missing.
        const fs::path shaders = dir_ / "data" / "shaders";
        fs::remove_all(dir_ / "data");
        fs::create_directories(shaders);
        fs::copy(fs::path(OV_TEST_SOURCE_DIR) / "data" / "shaders", shaders, fs::copy_options::recursive);
        // skip_existing keeps what the source tree already put under vulkan; without it a file of
        // the same name would throw.
        fs::copy(OV_TEST_SPIRV_DIR, shaders / "vulkan", fs::copy_options::recursive | fs::copy_options::skip_existing);
        return dir_ / "data";
    }

    fs::path data_without(const fs::path& missing) const {
        const fs::path data = data_copy();
        // remove returns false when the file is not there, so a renamed shader fails here instead
        // of testing a complete copy.
        EXPECT_TRUE(fs::remove(data / "shaders" / missing)) << missing;
        return data;
    }

    fs::path dir_;
};

TEST_F(MissingData, EachBuiltInProgramsFileIsNamedAtStartUp) {
    struct Case {
        const char* backend;
        const char* missing;
        const char* stage; // how far start-up got
    };
    // In these cases GL and Vulkan miss a 2D program when the display opens and the others when
    // the scene is prepared; D3D12 reports even its 2D shader at the scene stage.
    const Case cases[] = {
        {"--gl", "glsl/default_2d.vert", "Unable to open the display: Unable to read GLSL shader: "},
        {"--gl", "glsl/mesh3d.frag", "Unable to prepare the scene: Unable to read GLSL shader: "},
        {"--gl", "glsl/blur.frag", "Unable to prepare the scene: Unable to read GLSL shader: "},
        {"--vulkan", "vulkan/vulkan_2d.frag.spv", "Unable to open the display: Unable to open Vulkan shader: "},
        {"--vulkan", "vulkan/vulkan_mesh3d.frag.spv", "Unable to prepare the scene: Unable to open Vulkan shader: "},
        {"--vulkan", "vulkan/vulkan_bright_pass.frag.spv",
         "Unable to prepare the scene: Unable to open Vulkan shader: "},
        {"--d3d12", "d3d/default_2d.frag.hlsl",
         "Unable to prepare the scene: Unable to load the D3D12 default 2D shader assets. Unable to read HLSL "
         "shader: "},
        {"--d3d12", "d3d/mesh3d.frag.hlsl",
         "Unable to prepare the scene: Unable to load the D3D12 3D mesh shaders. Unable to read HLSL shader: "},
        {"--d3d12", "d3d/sky.frag.hlsl",
         "Unable to prepare the scene: Unable to load the D3D12 sky shaders. Unable to read HLSL shader: "},
    };
    for (const Case& c : cases) {
        const fs::path data = data_without(c.missing);
        const std::string env = "ORVANE_DATA_DIR='" + data.string() + "'";
        const ov_test::GameRun result =
            ov_test::run_game(dir_, game(), std::string(c.backend) + " --shot x.png --shot-at 0", env);
        // 255 is what the system keeps of an exit code of -1. A program killed by a signal would
        // show as -1 or as 128 plus the signal number, so this stands for an orderly stop.
        EXPECT_EQ(result.exit_code, 255) << c.missing;
        const std::string named = c.stage + (data / "shaders" / c.missing).string();
        // rfind from position 0 matches at the start or not at all, so the message has to come
        // first and may go on after the path.
        EXPECT_EQ(result.err.rfind(named, 0), 0u) << c.missing << ": " << result.err;
        // Another back end would lack the file as well.
        EXPECT_EQ(result.err.find("--gl runs"), std::string::npos) << c.missing << ": " << result.err;
        EXPECT_FALSE(fs::exists(dir_ / "x.png")) << c.missing;
    }
}

// Each back end names the file it looked for first, and every folder it
// looked in.
TEST_F(MissingData, AnEmptyDataFolderFindsNoShaders) {
    fs::create_directories(dir_ / "empty");
    const std::string env = "ORVANE_DATA_DIR='" + (dir_ / "empty").string() + "'";
    struct Case {
        const char* backend;
        const char* named;
    };
    const Case cases[] = {
        {"--gl", "Unable to open the display: Unable to read GLSL shader: glsl/default_2d.vert"},
        {"--vulkan", "Unable to open the display: Unable to open Vulkan shader: vulkan/vulkan_2d.vert.spv"},
        {"--d3d12", "Unable to prepare the scene: Unable to load the D3D12 default 2D shader assets. Unable to read "
                    "HLSL shader: d3d/default_2d.vert.hlsl"},
    };
    const std::string empty_shaders = (dir_ / "empty" / "shaders").string() + "/";
    // The folders in search order: the data folder, the one next to the program, its share folder
    // and the share folder beside bin. The text ends in a comma because more folders follow; the
    // last is checked on its own below.
    const std::string tried = " (tried " + (dir_ / "empty" / "shaders").string() + ", " +
                              (dir_ / "bin" / "shaders").string() + ", " +
                              (dir_ / "bin" / "share" / "orvane" / "shaders").string() + ", " +
                              (dir_ / "share" / "orvane" / "shaders").string() + ", ";
    for (const Case& c : cases) {
        const ov_test::GameRun result =
            ov_test::run_game(dir_, game(), std::string(c.backend) + " --shot x.png --shot-at 0", env);
        EXPECT_EQ(result.exit_code, 255) << c.backend;
        std::string named = c.named;
        // Puts the folder in front of the file name. The search runs from the end because earlier
        // parts, such as "display: ", hold the same separator; the 2 steps over it.
        named.insert(named.rfind(": ") + 2, empty_shaders);
        EXPECT_EQ(result.err.rfind(named + tried, 0), 0u) << result.err;
        EXPECT_TRUE(result.err.ends_with("/usr/local/share/orvane/shaders)\n")) << result.err;
    }
}

// Without the default font the display cannot open on any back end: no
// driver is to blame.
TEST_F(MissingData, AMissingFontOnVulkanDoesNotPointAtOpenGL) {
    fs::create_directories(dir_ / "no_fonts");
    // The shaders are complete and the font search is pointed at an empty folder, leaving the font
    // as the one thing missing.
    const std::string env =
        "ORVANE_DATA_DIR='" + data_copy().string() + "' XDG_DATA_DIRS='" + (dir_ / "no_fonts").string() + "'";
    const ov_test::GameRun result = ov_test::run_game(dir_, game(), "--vulkan --shot x.png --shot-at 0", env);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.err.rfind("Unable to open the display: Unable to load the default monospace font (tried ", 0), 0u)
        << result.err;
    EXPECT_EQ(result.err.find("--gl runs"), std::string::npos) << result.err;
}

} // namespace
