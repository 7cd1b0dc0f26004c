// The built game run end to end as a player starts it: real OpenGL under the
// suite's X server, screenshots read back and checked region by region.
#include "draw2d/bitmap.h"
#include "game_run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using ov_test::GameRun;
using ov_test::read_text;

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = ov_test::fresh_test_folder("game_play"); }

    // Runs the game in the test's folder; `env` goes before the command
    // (for instance "DISPLAY=:4242" or "-u SDL_AUDIODRIVER").
    GameRun run(const std::string& args, const std::string& env = "") const {
        return ov_test::run_game(dir_, VORTALLION_BINARY, args, env);
    }

    // A Vulkan run watched by the validation layer, which writes to stdout.
    GameRun run_validated(const std::string& args) const {
        return run("--vulkan " + args, "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation");
    }

    void expect_no_validation_error() const {
        const std::string out = read_text(dir_ / "out.txt");
        EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    }

    fs::path dir_;
};

struct Region {
    int x0, y0, x1, y1; // inclusive
};

bool near_colour(const std::uint8_t* p, ov::Colour c, int tolerance) {
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

// Pixels of the region within `tolerance` of the colour in every channel.
int count_colour(const ov::Bitmap& bitmap, Region r, ov::Colour c, int tolerance = 12) {
    int count = 0;
    for (int y = r.y0; y <= r.y1; ++y) {
        for (int x = r.x0; x <= r.x1; ++x) {
            if (near_colour(&bitmap.pixels[ov::detail::pixel_offset(bitmap, x, y)], c, tolerance)) {
                ++count;
            }
        }
    }
    return count;
}

// Pixels of the region brighter than the scene's dark background.
int count_lit(const ov::Bitmap& bitmap, Region r) {
    int count = 0;
    for (int y = r.y0; y <= r.y1; ++y) {
        for (int x = r.x0; x <= r.x1; ++x) {
            const std::uint8_t* p = &bitmap.pixels[ov::detail::pixel_offset(bitmap, x, y)];
            if (p[0] + p[1] + p[2] > 120) {
                ++count;
            }
        }
    }
    return count;
}

// Width, height, bit depth and colour type from the PNG header.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
};

PngHeader png_header(const fs::path& path) {
    const std::string bytes = read_text(path);
    PngHeader header;
    if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0) {
        return header;
    }
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    header.width = be32(16);
    header.height = be32(20);
    header.bit_depth = std::uint8_t(bytes[24]);
    header.colour_type = std::uint8_t(bytes[25]);
    return header;
}

constexpr ov::Colour label(255, 90, 220);
constexpr ov::Colour value(235, 240, 255);
constexpr ov::Colour info(70, 235, 255);
constexpr ov::Colour green(180, 255, 90);
constexpr ov::Colour scanner_border(60, 120, 255);

struct Screenshot {
    ov::Bitmap* bitmap = nullptr;
    ~Screenshot() { ov::destroy_bitmap(bitmap); }
};

// The title screen's HUD and text, as every back end must show them.
void expect_title_hud(const ov::Bitmap& b) {
    EXPECT_GT(count_colour(b, {24, 10, 70, 24}, label), 10);      // "SCORE"
    EXPECT_GT(count_colour(b, {24, 30, 80, 44}, value), 10);      // the score
    EXPECT_GT(count_colour(b, {810, 10, 850, 24}, label), 10);    // "WAVE"
    EXPECT_GT(count_colour(b, {380, 200, 580, 216}, info), 20);   // "V O R T A L L I O N"
    EXPECT_GT(count_colour(b, {300, 245, 660, 316}, value), 100); // the three help lines
    EXPECT_GT(count_colour(b, {24, 690, 170, 704}, info), 10);    // ships and bombs
    EXPECT_GT(count_colour(b, {790, 690, 870, 704}, green), 10);  // rescued
    EXPECT_EQ(count_colour(b, {290, 57, 670, 60}, scanner_border, 4), 0);
}

TEST_F(PlayTest, TitleScreenshotShowsTheTitleAndNoScanner) {
    const GameRun result = run("--gl --shot title --shot-at 0");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const fs::path png = dir_ / "title.png"; // the extension is added
    ASSERT_TRUE(fs::exists(png));
    const PngHeader header = png_header(png);
    EXPECT_EQ(header.width, 960u);
    EXPECT_EQ(header.height, 720u);
    EXPECT_EQ(header.bit_depth, 8);
    EXPECT_EQ(header.colour_type, 6); // RGBA

    Screenshot shot{ov::load_bitmap(png.string())};
    ASSERT_NE(shot.bitmap, nullptr);
    const ov::Bitmap& b = *shot.bitmap;
    expect_title_hud(b);
    // The scene is drawn under the HUD: the grid and the people on the ground.
    EXPECT_GT(count_lit(b, {0, 420, 959, 640}), 5000);
}

// The demo two seconds in, as every back end that rasterises must show it.
void expect_demo_screen(const ov::Bitmap& b) {
    // The scanner frame: its top and bottom edges and both sides.
    EXPECT_GT(count_colour(b, {300, 57, 660, 59}, scanner_border, 6), 300);
    EXPECT_GT(count_colour(b, {300, 99, 660, 101}, scanner_border, 6), 300);
    EXPECT_GT(count_colour(b, {289, 62, 291, 96}, scanner_border, 6), 30);
    EXPECT_GT(count_colour(b, {669, 62, 671, 96}, scanner_border, 6), 30);
    // No title text while playing.
    EXPECT_EQ(count_colour(b, {380, 200, 580, 216}, info, 4), 0);
    EXPECT_GT(count_colour(b, {24, 690, 170, 704}, info), 10);
    EXPECT_GT(count_colour(b, {790, 690, 870, 704}, green), 10);
    EXPECT_GT(count_colour(b, {24, 10, 70, 24}, label), 10);
    EXPECT_GT(count_lit(b, {0, 420, 959, 640}), 5000);
    EXPECT_GT(count_lit(b, {0, 110, 959, 400}), 500); // stars, enemies and their glows
}

TEST_F(PlayTest, DemoScreenshotShowsScannerHudAndALitScene) {
    const GameRun result = run("--gl --autoplay --shot demo.png --shot-at 2");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Screenshot shot{ov::load_bitmap((dir_ / "demo.png").string())};
    ASSERT_NE(shot.bitmap, nullptr);
    expect_demo_screen(*shot.bitmap);
}

// No display either: what is asked for on the command line is answered first.
constexpr const char* no_display = "SDL_VIDEODRIVER=x11 DISPLAY=:4242";

TEST_F(PlayTest, HelpListsTheOptionsAndExitsNormally) {
    for (const char* args : {"--help", "--gl --help --bogus --shot"}) {
        const GameRun result = run(args, no_display);
        EXPECT_EQ(result.exit_code, 0) << args;
        EXPECT_EQ(result.err, "") << args;
        for (const char* option :
             {"--autoplay", "--shot FILE", "--shot-at SECONDS", "--gl, --vulkan, --d3d12", "--help"}) {
            EXPECT_NE(result.out.find(option), std::string::npos) << args << " lacks " << option;
        }
    }
}

TEST_F(PlayTest, AnUnknownArgumentIsRefusedListingTheOptions) {
    const std::string options = run("--help", no_display).out;
    ASSERT_FALSE(options.empty());
    for (const char* argument : {"--bogus", "--GL", "-h"}) {
        const GameRun result = run(std::string("--gl ") + argument, no_display);
        EXPECT_EQ(result.exit_code, 255) << argument;
        EXPECT_EQ(result.err, std::string("Unknown graphics backend argument: ") + argument + "\n" + options);
    }
}

TEST_F(PlayTest, RefusedArgumentsExitBeforeAnyWindow) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--gl --shot", "Missing value after --shot: the screenshot's file name\n"},
        {"--gl --shot-at", "Missing value after --shot-at: seconds from 0 to 3600\n"},
        {"--shot-at 1 --gl --shot", "Missing value after --shot: the screenshot's file name\n"},
        {"--gl --shot-at nan", "Invalid --shot-at value: nan (seconds from 0 to 3600)\n"},
        {"--gl --shot-at 1e40", "Invalid --shot-at value: 1e40 (seconds from 0 to 3600)\n"},
        {"--gl --shot-at 99999999999", "Invalid --shot-at value: 99999999999 (seconds from 0 to 3600)\n"},
        {"--gl --shot-at abc", "Invalid --shot-at value: abc (seconds from 0 to 3600)\n"},
        {"--gl --shot-at -5", "Invalid --shot-at value: -5 (seconds from 0 to 3600)\n"},
        {"--gl --shot-at 2s", "Invalid --shot-at value: 2s (seconds from 0 to 3600)\n"},
        {"--gl --shot ''", "Invalid --shot file name: it is empty\n"},
        {"--gl --shot . --shot-at 0", "Invalid --shot file name: . is a directory\n"},
        {"--gl --shot-at x --shot ''", "Invalid --shot-at value: x (seconds from 0 to 3600)\n"}, // the first refusal
    };
    for (const Case& c : cases) {
        const GameRun result = run(c.args, no_display);
        EXPECT_EQ(result.exit_code, 255) << c.args;
        EXPECT_EQ(result.err, c.message) << c.args;
    }
}

TEST_F(PlayTest, NoDisplayExitsSayingWhy) {
    const GameRun result = run("--gl --autoplay --shot x.png --shot-at 0", no_display);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.err.rfind("Unable to open the display: ", 0), 0u) << result.err;
    EXPECT_GT(result.err.size(), std::string("Unable to open the display: \n").size()) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

// Without a screenshot to save, a run nobody can see would go on for ever.
TEST_F(PlayTest, WithoutADisplayOnlyAScreenshotRunGoesOn) {
    struct Case {
        const char* env;
        const char* reason;
    };
    const Case cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "No display is available ("}, // SDL's own fallback
        {"SDL_VIDEODRIVER=offscreen", "No display is available (SDL started its offscreen video driver"},
        {"SDL_VIDEODRIVER=dummy", "No display is available (SDL started its dummy video driver"},
        {no_display, "No display is available ("},
    };
    for (const Case& c : cases) {
        const GameRun result = run("--gl --autoplay", c.env);
        EXPECT_EQ(result.exit_code, 255) << c.env;
        EXPECT_EQ(result.err.rfind(c.reason, 0), 0u) << c.env << ": " << result.err;
        EXPECT_TRUE(result.err.ends_with("): --shot FILE runs the game without one\n")) << result.err;
    }
    const GameRun shot = run("--gl --autoplay --shot offscreen.png --shot-at 0.5", "SDL_VIDEODRIVER=offscreen");
    EXPECT_EQ(shot.exit_code, 0) << shot.err;
    EXPECT_TRUE(fs::exists(dir_ / "offscreen.png"));
}

TEST_F(PlayTest, VulkanWithoutADriverPointsAtOpenGL) {
    const GameRun result = run("--vulkan --shot x.png --shot-at 0", "VK_ICD_FILENAMES=/nonexistent/icd.json");
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.err.rfind("Unable to open the display: ", 0), 0u) << result.err;
    EXPECT_TRUE(result.err.ends_with(" (--gl runs the game without a Vulkan driver)\n")) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

TEST_F(PlayTest, NoAudioDeviceStillPlaysAndSaves) {
    const GameRun result = run("--gl --autoplay --shot silent.png --shot-at 0.5", "SDL_AUDIODRIVER=no_such_driver");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::exists(dir_ / "silent.png"));
}

TEST_F(PlayTest, UnsavableScreenshotStillEndsNormallySayingWhy) {
    const GameRun result = run("--gl --shot missing_folder/shot.png --shot-at 0");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "Screenshot missing_folder/shot.png not saved: Unable to open bitmap output file\n");
    EXPECT_FALSE(fs::exists(dir_ / "missing_folder"));
}

} // namespace

namespace {

// The other back ends: Vulkan draws the first frame and the demo two seconds
// in, watched by the validation layer, with OpenGL's HUD and scanner;
// Direct3D 12 plays into the demo (it records its draws without rasterising
// them).
TEST_F(PlayTest, VulkanDrawsTheFirstFrameWithoutAWordFromTheValidationLayer) {
    const GameRun result = run_validated("--autoplay --shot vk.png --shot-at 0");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_no_validation_error();
    Screenshot shot{ov::load_bitmap((dir_ / "vk.png").string())};
    ASSERT_NE(shot.bitmap, nullptr);
    const ov::Bitmap& b = *shot.bitmap;
    EXPECT_GT(count_colour(b, {300, 57, 660, 59}, scanner_border, 6), 300);
    EXPECT_GT(count_colour(b, {24, 10, 70, 24}, label), 10);
    EXPECT_GT(count_lit(b, {0, 420, 959, 640}), 5000);
}

TEST_F(PlayTest, VulkanDemoScreenshotShowsScannerHudAndALitScene) {
    const GameRun result = run_validated("--autoplay --shot demo.png --shot-at 2");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_no_validation_error();
    Screenshot shot{ov::load_bitmap((dir_ / "demo.png").string())};
    ASSERT_NE(shot.bitmap, nullptr);
    expect_demo_screen(*shot.bitmap);
}

// The HUD and the scanner strip are 2D drawn over the scene: the same on both
// back ends, their lines on the same rows, and the window's picture opaque on
// both. The scene shows through the translucent scanner, and 3D pictures are
// alike but not equal, so the whole band may differ on a few pixels.
TEST_F(PlayTest, VulkanShowsTheHudAndScannerOfOpenGLOpaque) {
    ASSERT_EQ(run("--gl --autoplay --shot gl.png --shot-at 2").exit_code, 0);
    ASSERT_EQ(run_validated("--autoplay --shot vk.png --shot-at 2").exit_code, 0);
    expect_no_validation_error();
    Screenshot gl{ov::load_bitmap((dir_ / "gl.png").string())};
    Screenshot vk{ov::load_bitmap((dir_ / "vk.png").string())};
    ASSERT_TRUE(gl.bitmap && vk.bitmap);
    ASSERT_EQ(gl.bitmap->width, vk.bitmap->width);
    ASSERT_EQ(gl.bitmap->height, vk.bitmap->height);
    constexpr int level_tolerance = 8;
    const auto differs = [&](int x, int y) {
        const std::uint8_t* a = &gl.bitmap->pixels[ov::detail::pixel_offset(*gl.bitmap, x, y)];
        const std::uint8_t* b = &vk.bitmap->pixels[ov::detail::pixel_offset(*vk.bitmap, x, y)];
        for (int c = 0; c < 4; ++c) {
            if (std::abs(a[c] - b[c]) > level_tolerance) return true;
        }
        return false;
    };
    const auto differing = [&](Region r) {
        int count = 0;
        for (int y = r.y0; y <= r.y1; ++y) {
            for (int x = r.x0; x <= r.x1; ++x) count += differs(x, y) ? 1 : 0;
        }
        return count;
    };
    const int right = gl.bitmap->width - 1;
    EXPECT_EQ(differing({0, 0, right, 40}), 0) << "the score, high score and wave texts";
    EXPECT_EQ(differing({290, 58, 670, 58}), 0) << "the scanner's top edge";
    EXPECT_EQ(differing({290, 100, 670, 100}), 0) << "the scanner's bottom edge";
    constexpr int hud_bottom = 103;
    constexpr double scene_share = 0.0025; // of the band, where the scene shows through
    EXPECT_LE(differing({0, 0, right, hud_bottom}), static_cast<int>(scene_share * (right + 1) * (hud_bottom + 1)));
    int translucent = 0;
    for (std::size_t i = 3; i < vk.bitmap->pixels.size(); i += 4) translucent += vk.bitmap->pixels[i] != 255 ? 1 : 0;
    EXPECT_EQ(translucent, 0);
}

// The layer draws on the Vulkan device under the validation layer.
TEST_F(PlayTest, Direct3D12TitleScreenShowsTheHudAndTitleTextWhereOpenGLDoes) {
    const GameRun result = run("--d3d12 --shot title --shot-at 0", "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_no_validation_error();
    Screenshot shot{ov::load_bitmap((dir_ / "title.png").string())};
    ASSERT_NE(shot.bitmap, nullptr);
    expect_title_hud(*shot.bitmap);
}

// The share of the pictures' pixels that differ by more than `level` in a
// channel of colour or alpha.
double differing_share(const ov::Bitmap& a, const ov::Bitmap& b, int level) {
    int count = 0;
    for (std::size_t i = 0; i + 4 <= a.pixels.size() && i + 4 <= b.pixels.size(); i += 4) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(a.pixels[i + c] - b.pixels[i + c]) > level) {
                ++count;
                break;
            }
        }
    }
    return static_cast<double>(count) / static_cast<double>(a.width * a.height);
}

// The demo is deterministic, so each back end's screenshot at a game time
// shows OpenGL's picture: the 3D scene, the bloom and the HUD, alike up to
// the rasterisers' sampling of edges and glows. The bound is the share
// Vulkan meets against OpenGL (at most 0.0054 measured), with a margin.
struct DemoTimes {
    const char* name;
    const char* backend_option;
};

class DemoMatchesOpenGL : public PlayTest, public ::testing::WithParamInterface<DemoTimes> {};

TEST_P(DemoMatchesOpenGL, AtSeveralGameTimes) {
    constexpr int level = 24;
    constexpr double allowed_share = 0.01;
    for (const char* at : {"0", "2", "5"}) {
        SCOPED_TRACE(std::string("game time ") + at);
        const std::string shot = std::string(" --autoplay --shot-at ") + at + " --shot ";
        ASSERT_EQ(run("--gl" + shot + "gl.png").exit_code, 0);
        const GameRun other = run(std::string(GetParam().backend_option) + shot + "other.png",
                                  "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation");
        ASSERT_EQ(other.exit_code, 0) << other.err;
        expect_no_validation_error();
        Screenshot gl{ov::load_bitmap((dir_ / "gl.png").string())};
        Screenshot theirs{ov::load_bitmap((dir_ / "other.png").string())};
        ASSERT_TRUE(gl.bitmap && theirs.bitmap);
        ASSERT_EQ(gl.bitmap->width, theirs.bitmap->width);
        ASSERT_EQ(gl.bitmap->height, theirs.bitmap->height);
        const double share = differing_share(*gl.bitmap, *theirs.bitmap, level);
        std::printf("%s at %s s: %.5f of the pixels differ by more than %d\n", GetParam().name, at, share, level);
        EXPECT_LE(share, allowed_share);
        // Not two black pictures.
        EXPECT_GT(count_lit(*gl.bitmap, {0, 420, 959, 640}), 5000);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoMatchesOpenGL,
                         ::testing::Values(DemoTimes{"Vulkan", "--vulkan"}, DemoTimes{"D3D12", "--d3d12"}),
                         [](const ::testing::TestParamInfo<DemoTimes>& info) { return info.param.name; });

TEST_F(PlayTest, Direct3D12PlaysTheDemoAndEndsNormally) {
    const GameRun result = run("--d3d12 --autoplay --shot d3d.png --shot-at 1");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::exists(dir_ / "d3d.png"));
}

} // namespace
