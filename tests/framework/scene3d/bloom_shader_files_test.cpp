// ov::Bloom::initialise against a data directory of its own (ORVANE_DATA_DIR,
// searched first): an empty vertex file, then an empty blur file, each named
// by its path, then a blur file that does not compile on the real OpenGL
// back end.

#include "fx_test_support.h"

#include "scene3d/graphics_fx_bloom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path glsl_folder() {
    const char* data = std::getenv("ORVANE_DATA_DIR");
    return std::filesystem::path(data != nullptr ? data : "") / "shaders" / "glsl";
}

void write(const std::string& name, const std::string& text) {
    ov_test::write_bytes(glsl_folder() / name, ov_test::Bytes(text.begin(), text.end()));
}

std::string shipped(const std::string& name) {
    const ov_test::Bytes bytes =
        ov_test::read_bytes(std::filesystem::path(OV_TEST_SOURCE_DIR) / "data" / "shaders" / "glsl" / name);
    return std::string(bytes.begin(), bytes.end());
}

TEST(BloomShaderFiles, FailuresOfTheFilesSurfaceInInitialise) {
    ASSERT_NE(std::getenv("ORVANE_DATA_DIR"), nullptr);
    std::filesystem::remove_all(glsl_folder());

    // Without a vertex stage nothing is loaded.
    write("fullscreen.vert", "");
    ov::Bloom bloom;
    EXPECT_FALSE(bloom.initialise());
    EXPECT_EQ(bloom.error(), "Unable to read GLSL shader: " + (glsl_folder() / "fullscreen.vert").string());

    write("fullscreen.vert", shipped("fullscreen.vert"));
    write("bright_pass.frag", shipped("bright_pass.frag"));
    write("blur_taps.glsl", shipped("blur_taps.glsl"));
    write("blur.frag", "");
    ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
    ASSERT_TRUE(ov::set_gfx_mode(1, 64, 48, 0, 0)) << ov::last_error();
    EXPECT_FALSE(bloom.initialise());
    EXPECT_FALSE(bloom.is_valid());
    EXPECT_EQ(bloom.error(), "Unable to read GLSL shader: " + (glsl_folder() / "blur.frag").string());

    write("blur.frag", "void main() { undeclared = 1.0; }\n");
    EXPECT_FALSE(bloom.initialise());
    EXPECT_NE(bloom.error().find("undeclared"), std::string::npos) << "the driver's verdict: " << bloom.error();

    // Once the file is there, a second initialise loads all three.
    write("blur.frag", shipped("blur.frag"));
    EXPECT_TRUE(bloom.initialise()) << bloom.error();
    bloom.shutdown();
    ov::display_shutdown();
    std::filesystem::remove_all(glsl_folder());
}

} // namespace
