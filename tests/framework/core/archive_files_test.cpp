// ZIP archives written by others, read through ov::Archive and compared with
// what Python's zipfile reads from them: the COLLADA (.zae) and 3MF archives
// of Debian's assimp-testmodels package, and the Java archives installed
// under /usr/share/java, when there are any. The same names in the same
// order, and every file's bytes, which zipfile checks against their CRC-32.
// Skips when none is installed.

#include "bitmap_ptr.h"
#include "core/error.h"
#include "core/resource.h"
#include "draw2d/bitmap.h"
#include "installed_files.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using ov_test::FixtureEntry;
using ov_test::Method;

// Enough Java archives to meet several writers without making the run long.
constexpr std::size_t most_java_archives = 10;
constexpr std::uintmax_t largest_java_archive = 1 << 20;

std::vector<fs::path> installed_archives() {
    std::vector<fs::path> archives = ov_test::installed_files("/usr/share/assimp/models", {".zae", ".3mf"});
    std::size_t java = 0;
    for (const fs::path& jar : ov_test::installed_files("/usr/share/java", {".jar"})) {
        if (java == most_java_archives) break;
        std::error_code error;
        if (fs::file_size(jar, error) > largest_java_archive || error) continue;
        archives.push_back(jar);
        ++java;
    }
    return archives;
}

TEST(ArchiveFiles, InstalledArchivesReadAsPythonReadsThem) {
    const std::vector<fs::path> archives = installed_archives();
    if (archives.empty()) GTEST_SKIP() << "neither assimp-testmodels nor any Java archive is installed";
    for (const fs::path& path : archives) {
        SCOPED_TRACE(path.string());
        ov_test::TempDir scratch;
        const std::vector<FixtureEntry> expected = ov_test::read_python_zip(path, scratch.path());
        ov::Archive archive;
        ASSERT_TRUE(archive.open(path.string())) << ov::last_error();

        std::vector<std::string> names;
        for (const FixtureEntry& entry : expected) names.push_back(entry.name);
        EXPECT_EQ(archive.entries(), names);
        for (const FixtureEntry& entry : expected) {
            // A duplicate name reads as its first entry.
            const bool first = &*std::find_if(expected.begin(), expected.end(),
                                              [&](const FixtureEntry& e) { return e.name == entry.name; }) == &entry;
            if (entry.method == Method::directory || !first) continue;
            ov::clear_error();
            const ov_test::Bytes bytes = archive.read(entry.name);
            EXPECT_EQ(ov::last_error(), "") << entry.name;
            ASSERT_EQ(bytes.size(), entry.bytes.size()) << entry.name;
            const auto differ = std::mismatch(bytes.begin(), bytes.end(), entry.bytes.begin());
            EXPECT_TRUE(differ.first == bytes.end())
                << entry.name << " differs first at byte " << differ.first - bytes.begin();
        }
    }
}

// The textures packed with COLLADA models decode from inside the archive.
TEST(ArchiveFiles, ImagesInsideInstalledModelArchivesLoad) {
    const std::vector<fs::path> archives = ov_test::installed_files("/usr/share/assimp/models", {".zae"});
    if (archives.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
    std::size_t images = 0;
    for (const fs::path& path : archives) {
        ov::Archive archive;
        ASSERT_TRUE(archive.open(path.string())) << path << ": " << ov::last_error();
        for (const std::string& name : archive.entries()) {
            if (fs::path(name).extension() != ".png") continue;
            const ov_test::BitmapPtr bitmap(ov::load_bitmap(archive, name));
            ASSERT_NE(bitmap, nullptr) << path << ": " << name << ": " << ov::last_error();
            EXPECT_GT(bitmap->width, 0);
            EXPECT_GT(bitmap->height, 0);
            ++images;
        }
    }
    EXPECT_GT(images, 0u);
}

} // namespace
