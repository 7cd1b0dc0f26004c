// Sound files written by others through the sample loaders. The checks the
// loaders make before decoding must pass every file the mixer decodes, and a
// file it cannot decode fails with a message:
// - the WAVE files of Debian's sound-icons package (16-bit mono) and the Ogg
//   Vorbis files of sound-theme-freedesktop (mono and stereo, 8,000 to
//   96,000 Hz), from disk and from memory;
// - a tone written by SoX, FLAC's and LAME's encoders in the encodings they
//   offer for the formats the mixer reads.
// Each test skips when its packages are not installed.
#include "audio_fixtures.h"
#include "core/error.h"
#include "installed_files.h"
#include "scratch_files.h"

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using ov_test::AudioTest;

void expect_plays(ov::Sample* sample, const fs::path& file) {
    ASSERT_NE(sample, nullptr) << file << ": " << ov::last_error();
    EXPECT_TRUE(ov::voice_is_playing(ov::play_sample(sample, 255, 128, 0, -1))) << file;
    ov::destroy_sample(sample);
}

TEST_F(AudioTest, InstalledWaveAndOggFilesLoadAndPlay) {
    std::vector<fs::path> files = ov_test::installed_files("/usr/share/sounds/sound-icons", {".wav"});
    const std::vector<fs::path> ogg = ov_test::installed_files("/usr/share/sounds/freedesktop/stereo", {".oga"});
    files.insert(files.end(), ogg.begin(), ogg.end());
    if (files.empty()) GTEST_SKIP() << "neither sound-icons nor sound-theme-freedesktop is installed";
    for (const fs::path& file : files) {
        expect_plays(ov::load_sample(file.string()), file);
        const ov_test::Bytes bytes = ov_test::read_bytes(file);
        expect_plays(ov::load_sample_from_memory(bytes.data(), bytes.size()), file);
    }
}

bool encoders_installed() {
    return std::system("command -v sox >/dev/null 2>&1 && command -v flac >/dev/null 2>&1 && "
                       "command -v lame >/dev/null 2>&1") == 0;
}

struct EncodedSound {
    const char* file;    // its extension tells SoX the format
    const char* command; // made from "tone.wav" in the working folder
    bool decodes;        // false: refused, as the mixer has no decoder for it or the file is malformed
};

TEST_F(AudioTest, FilesOfOtherEncodersLoadOrFailWithAMessage) {
    if (!encoders_installed()) GTEST_SKIP() << "SoX, flac and lame are not all installed";
    const EncodedSound sounds[] = {
        {"u8.wav", "sox tone.wav -e unsigned -b 8 u8.wav", true},
        {"s24.wav", "sox tone.wav -b 24 s24.wav", true},
        {"s32.wav", "sox tone.wav -b 32 s32.wav", true},
        {"f32.wav", "sox tone.wav -e float -b 32 f32.wav", true},
        {"a_law.wav", "sox tone.wav -e a-law a_law.wav", true},
        {"u_law.wav", "sox tone.wav -e u-law u_law.wav", true},
        {"ms_adpcm.wav", "sox tone.wav -e ms-adpcm ms_adpcm.wav", true},
        {"ima_adpcm.wav", "sox tone.wav -e ima-adpcm ima_adpcm.wav", true},
        {"stereo_44k.wav", "sox tone.wav -c 2 -r 44100 stereo_44k.wav", true},
        {"tone.aiff", "sox tone.wav tone.aiff", true},
        {"tone.8svx", "sox tone.wav tone.8svx", true},
        {"u8.voc", "sox tone.wav -e unsigned -b 8 u8.voc", true},
        {"tone.ogg", "sox tone.wav tone.ogg", true},
        {"sox.flac", "sox tone.wav sox.flac", true},
        {"s24.flac", "sox tone.wav -b 24 s24.flac", true},
        {"best.flac", "flac -s -8 -o best.flac tone.wav", true},
        {"cbr.mp3", "lame --quiet -b 128 tone.wav cbr.mp3", true},
        {"vbr.mp3", "lame --quiet -V 2 tone.wav vbr.mp3", true},
        {"f64.wav", "sox tone.wav -e float -b 64 f64.wav", false},
        {"gsm.wav", "sox tone.wav -e gsm-full-rate gsm.wav", false},
        {"s24.aiff", "sox tone.wav -b 24 s24.aiff", false},
        {"tone.aifc", "sox tone.wav tone.aifc", false},
        // SoX declares the 16-bit block 8 bytes short, and the mixer stumbles on what follows.
        {"s16.voc", "sox tone.wav -b 16 s16.voc", false},
    };
    ov_test::TempDir dir;
    const std::string in_dir = "cd '" + dir.path().string() + "' && ";
    const std::string tone = in_dir + "sox -n -r 22050 -c 1 -b 16 tone.wav synth 0.3 sine 440";
    ASSERT_EQ(std::system(tone.c_str()), 0) << tone;
    for (const EncodedSound& sound : sounds) {
        const std::string command = in_dir + sound.command + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const fs::path file = dir.path() / sound.file;
        ov::clear_error();
        ov::Sample* sample = ov::load_sample(file.string());
        if (sound.decodes) {
            expect_plays(sample, file);
        } else {
            EXPECT_EQ(sample, nullptr) << file;
            EXPECT_NE(ov::last_error(), "") << file;
            ov::destroy_sample(sample);
        }
    }
}

} // namespace
