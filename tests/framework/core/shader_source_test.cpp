// Include expansion of the shader source reader: nested includes resolved
// from the including file's folder, every other byte kept, and the failures
// (missing file, malformed line, nesting past the limit or a cycle, a file
// that is no regular file or is too long, includes that multiply) as an empty
// text.

#include "core/shader_source.h"

#include "fifo_guard.h"
#include "scratch_files.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class ShaderSourceTest : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) {
        ov_test::write_bytes(dir.path() / name, ov_test::Bytes(text.begin(), text.end()));
    }
    std::string read(const std::string& name) { return ov::detail::read_shader_source(dir.path() / name); }

    ov_test::TempDir dir;
};

TEST_F(ShaderSourceTest, ExpandsNestedIncludesFromTheIncludingFolder) {
    write("main.frag", "#version 430 core\r\n  #include \"sub/a.glsl\"  \nvoid main() {}");
    write("sub/a.glsl", "// a\n#include \"b.glsl\"\nfloat a;\n");
    write("sub/b.glsl", "float b;"); // no final newline
    EXPECT_EQ(read("main.frag"), "#version 430 core\r\n// a\nfloat b;\nfloat a;\nvoid main() {}");
}

TEST_F(ShaderSourceTest, TextWithoutIncludesIsKeptExactly) {
    const std::string text = "#version 430 core\r\n// #include \"x.glsl\"\n#define INCLUDE 1\n\n";
    write("plain.frag", text);
    EXPECT_EQ(read("plain.frag"), text);
}

TEST_F(ShaderSourceTest, FailuresGiveAnEmptyText) {
    write("missing.frag", "#include \"nowhere.glsl\"\n");
    write("unquoted.frag", "#include <a.glsl>\n");
    write("unnamed.frag", "#include \"\"\n");
    write("self.glsl", "#include \"self.glsl\"\n");
    write("ping.glsl", "#include \"pong.glsl\"\n");
    write("pong.glsl", "#include \"ping.glsl\"\n");
    for (const char* name : {"missing.frag", "unquoted.frag", "unnamed.frag", "self.glsl", "ping.glsl", "none.frag"}) {
        EXPECT_EQ(read(name), "") << name;
    }
}

TEST_F(ShaderSourceTest, FifosFoldersAndFilesPastTheLimitGiveAnEmptyTextWithoutBlocking) {
    ov_test::make_fifo(dir.path() / "pipe.glsl");
    std::filesystem::create_directories(dir.path() / "folder.glsl");
    write("pipe.frag", "#include \"pipe.glsl\"\n");
    write("folder.frag", "#include \"folder.glsl\"\n");
    // Sparse: a readable start, kept out by its length alone.
    write("long.frag", "void main() {}\n");
    ASSERT_EQ(::truncate((dir.path() / "long.frag").c_str(), static_cast<off_t>(ov::detail::max_shader_file_bytes + 1)),
              0);
    for (const char* name : {"pipe.frag", "pipe.glsl", "folder.frag", "long.frag"}) {
        EXPECT_TRUE(ov_test::returns_without_blocking(dir.path() / "pipe.glsl", [&] {
            EXPECT_EQ(read(name), "") << name;
        })) << name;
    }
}

TEST_F(ShaderSourceTest, IncludesNestUpToTheDepthLimit) {
    // level0 includes level1 ... which includes level<last>, the only text.
    const auto file = [](int level) { return "level" + std::to_string(level) + ".glsl"; };
    const auto chain = [&](int last) {
        for (int level = 0; level < last; ++level) {
            write(file(level), "#include \"" + file(level + 1) + "\"\n");
        }
        write(file(last), "float deepest;\n");
    };
    chain(ov::detail::shader_include_depth);
    EXPECT_EQ(read("level0.glsl"), "float deepest;\n");
    chain(ov::detail::shader_include_depth + 1);
    EXPECT_EQ(read("level0.glsl"), "");
}

// Each level includes the next three times, so the deepest file would be
// read 3^8 = 6561 times (a few more repeats would make billions): refused by
// the count of included files.
TEST_F(ShaderSourceTest, IncludesThatMultiplyAreRefused) {
    const auto file = [](int level) { return "fan" + std::to_string(level) + ".glsl"; };
    for (int level = 0; level < ov::detail::shader_include_depth; ++level) {
        const std::string line = "#include \"" + file(level + 1) + "\"\n";
        write(file(level), line + line + line);
    }
    write(file(ov::detail::shader_include_depth), "float x;\n");
    EXPECT_EQ(read("fan0.glsl").size(), 0u);
}

// Two includes of a 9 MiB file: each read is within the limit, the text they
// make is not.
TEST_F(ShaderSourceTest, ExpansionsPastTheFileLimitAreRefused) {
    write("big.glsl", std::string(9u << 20, 'x'));
    write("twice.frag", "#include \"big.glsl\"\n#include \"big.glsl\"\n");
    write("once.frag", "#include \"big.glsl\"\n");
    EXPECT_EQ(read("twice.frag").size(), 0u);
    EXPECT_EQ(read("once.frag").size(), (9u << 20) + 1);
}

} // namespace
