// GLSL to SPIR-V through the external glslangValidator: numbered temporary
// files in the process's own folder that never outlive a compilation, the
// argument vector the compiler gets, and each failure sentence, the last ones
// from stand-in compilers.

#include "backends/vulkan/vulkan_glsl_compiler.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace ov::test {
namespace {

const char* const good_fragment = R"(#version 450
layout(location = 0) out vec4 colour;
void main() { colour = vec4(1.0); }
)";

// The output is left undeclared, so the compiler's log has to name colour, which the first test
// searches for.
const char* const broken_fragment = R"(#version 450
void main() { colour = vec4(1.0); }
)";

// An empty path counts as an empty folder, since then there is nowhere a file could have been
// left.
bool folder_is_empty() {
    const std::filesystem::path folder = detail::shader_file_folder();
    return folder.empty() || std::filesystem::is_empty(folder);
}

// Points the compiler at a shell script for one test.
class StandInCompiler {
public:
    explicit StandInCompiler(const std::string& body) {
        script = dir.path() / "compiler";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        // The script is run as a program of its own, so it needs execute permission.
        chmod(script.c_str(), 0700);
        // The path is a global, saved before it is replaced so that the destructor can put it
        // back.
        saved = detail::glslang_validator_path;
        detail::glslang_validator_path = script.string();
    }
    // Runs even when a failed ASSERT leaves the test early, so later tests get the real compiler
    // again.
    ~StandInCompiler() { detail::glslang_validator_path = saved; }
    StandInCompiler(const StandInCompiler&) = delete;
    StandInCompiler& operator=(const StandInCompiler&) = delete;

private:
    ov_test::TempDir dir;
    std::filesystem::path script;
    std::string saved;
};

TEST(VulkanGlslCompiler, CompilesAndLeavesNoFileBehind) {
    std::vector<std::uint32_t> words;
    std::string error;
    const std::uint64_t before = detail::shader_file_counter();
    ASSERT_TRUE(detail::compile_glsl_to_spirv(detail::ShaderStage::Fragment, good_fragment, words, error)) << error;
    ASSERT_FALSE(words.empty());
    // A SPIR-V module starts with this magic number; finding it in the first word also shows the
    // bytes were read in the right order.
    EXPECT_EQ(words[0], 0x07230203u);
    EXPECT_EQ(detail::shader_file_counter(), before + 1);
    EXPECT_TRUE(folder_is_empty());

    // The folder is this process's own, under the system's temporary folder.
    const std::filesystem::path folder = detail::shader_file_folder();
    EXPECT_EQ(folder.parent_path(), std::filesystem::absolute(std::filesystem::temp_directory_path()));
    EXPECT_EQ(folder.filename().string().rfind("orvane_shaders_", 0), 0u);
    // Only the owner may read, write or enter the folder; the mask drops the bits beyond the
    // ordinary permissions.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    EXPECT_FALSE(detail::compile_glsl_to_spirv(detail::ShaderStage::Fragment, broken_fragment, words, error));
    EXPECT_EQ(detail::shader_file_counter(), before + 2) << "a failure uses up its number too";
    EXPECT_TRUE(folder_is_empty());
    EXPECT_EQ(error.rfind("glslangValidator failed to compile the supplied Vulkan shader:\n", 0), 0u) << error;
    EXPECT_NE(error.find("colour"), std::string::npos) << "the compiler's log follows";
}

TEST(VulkanGlslCompiler, TheCompilerGetsAnArgumentVectorOfAbsolutePaths) {
    // Prints its arguments one a line and fails, so they come back in the log.
    const StandInCompiler compiler(R"(for a in "$@"; do echo "[$a]"; done; exit 3)");
    std::vector<std::uint32_t> words;
    std::string error;
    // The number is worked out before the call, because compiling advances the counter and puts
    // the new value in the file names.
    const std::string n = std::to_string(detail::shader_file_counter() + 1);
    EXPECT_FALSE(detail::compile_glsl_to_spirv(detail::ShaderStage::Compute, "x; rm -rf /", words, error));
    const std::string base = detail::shader_file_folder().string() + "/orvane_shader_" + n;
    EXPECT_EQ(error, "glslangValidator failed to compile the supplied Vulkan shader:\n"
                     "[-V]\n[--auto-map-locations]\n[--auto-map-bindings]\n[-S]\n[comp]\n[" +
                         base + ".comp]\n[-o]\n[" + base + ".comp.spv]\n");
    EXPECT_EQ(base.front(), '/');
    EXPECT_TRUE(folder_is_empty());
}

TEST(VulkanGlslCompiler, EachFailureHasItsSentence) {
    struct Case {
        const char* compiler; // a shell body; $8 is the output path
        const char* error;
    };
    // A silent failure gives the sentence without the colon and log. Six bytes are not a whole
    // number of 32-bit words and an empty file holds none, so both sizes are invalid. Success
    // without an output file is a read error, and death by a signal counts as a failed
    // compilation.
    const Case cases[] = {
        {"exit 1", "glslangValidator failed to compile the supplied Vulkan shader"},
        {"printf 'abcdef' > \"$8\"", "The compiled Vulkan shader output has an invalid size."},
        {": > \"$8\"", "The compiled Vulkan shader output has an invalid size."},
        {"exit 0", "Unable to read the compiled Vulkan shader output."},
        {"kill -9 $$", "glslangValidator failed to compile the supplied Vulkan shader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compiler);
        const StandInCompiler compiler(c.compiler);
        std::vector<std::uint32_t> words;
        std::string error;
        EXPECT_FALSE(detail::compile_glsl_to_spirv(detail::ShaderStage::Vertex, good_fragment, words, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(folder_is_empty());
    }
    {
        // Used only to save the path and restore it at the end of the block; its script is not
        // run, since the next statement points the compiler at a file that does not exist.
        const StandInCompiler missing("exit 0");
        detail::glslang_validator_path = "/nonexistent/glslangValidator";
        std::vector<std::uint32_t> words;
        std::string error;
        EXPECT_FALSE(detail::compile_glsl_to_spirv(detail::ShaderStage::Vertex, good_fragment, words, error));
        EXPECT_EQ(error, "glslangValidator failed to compile the supplied Vulkan shader");
    }
}

} // namespace
} // namespace ov::test
