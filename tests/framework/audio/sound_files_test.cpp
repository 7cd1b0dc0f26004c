// Sound files written by others through the sample loaders: the WAVE files
// of Debian's sound-icons package (16-bit mono) and the Ogg Vorbis files of
// sound-theme-freedesktop (mono and stereo, 8,000 to 96,000 Hz). The checks
// the loaders make before decoding must pass every one of them, from disk and
// from memory, and each plays. Skips when neither package is installed.
#include "audio_fixtures.h"
#include "core/error.h"
#include "scratch_files.h"

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using ov_test::AudioTest;

// Regular files (links name the same sounds again) in `folder` ending in
// `extension`, sorted.
std::vector<fs::path> sounds_in(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && !entry.is_symlink() && entry.path().extension() == extension) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void expect_plays(ov::Sample* sample, const fs::path& file) {
    ASSERT_NE(sample, nullptr) << file << ": " << ov::last_error();
    EXPECT_TRUE(ov::voice_is_playing(ov::play_sample(sample, 255, 128, 0, -1))) << file;
    ov::destroy_sample(sample);
}

TEST_F(AudioTest, InstalledWaveAndOggFilesLoadAndPlay) {
    std::vector<fs::path> files = sounds_in("/usr/share/sounds/sound-icons", ".wav");
    const std::vector<fs::path> ogg = sounds_in("/usr/share/sounds/freedesktop/stereo", ".oga");
    files.insert(files.end(), ogg.begin(), ogg.end());
    if (files.empty()) GTEST_SKIP() << "neither sound-icons nor sound-theme-freedesktop is installed";
    for (const fs::path& file : files) {
        expect_plays(ov::load_sample(file.string()), file);
        const ov_test::Bytes bytes = ov_test::read_bytes(file);
        expect_plays(ov::load_sample_from_memory(bytes.data(), bytes.size()), file);
    }
}

} // namespace
