// Making samples: sound files from disk, memory and archives, raw PCM, and
// the argument checks and failures of each.
#include "audio_fixtures.h"

#include "../core/zip_fixtures.h"
#include "core/error.h"
#include "core/resource.h"

#include <climits>

namespace {

using ov_test::AudioTest;

// Stored as the last error before a call under test. If it is still there afterwards, the call set
// no message; if it is gone, the call replaced it.
const std::string sentinel = "earlier failure";

// 4410 mono frames at 44100 Hz, so a tenth of a second of sound.
std::vector<std::uint8_t> short_wave() {
    return ov_test::wave_file(ov_test::constant_pcm(4410, 1, 12000), 44100);
}

// The sample plays right after it was made.
void expect_playable(ov::Sample* sample) {
    // ASSERT_NE returns from this helper only, so after a null sample the calling test carries on
    // with its next check.
    ASSERT_NE(sample, nullptr) << ov::last_error();
    EXPECT_TRUE(ov::voice_is_playing(ov::play_sample(sample, 255, 128, 0, -1)));
    // The helper uses up the sample: callers must not touch the pointer afterwards.
    ov::destroy_sample(sample);
}

TEST_F(AudioTest, LoadsASoundFileFromDiskMemoryAndAnArchive) {
    const std::vector<std::uint8_t> wave = short_wave();
    ov_test::TempDir dir;
    const std::string file = (dir.path() / "beep.wav").string();
    ov_test::write_bytes(file, wave);
    const std::string archive_path = (dir.path() / "sounds.zip").string();
    // The same bytes go in once compressed and once as they are, so both ways of reading an entry
    // must yield a playable sound.
    ov_test::write_python_zip(archive_path, {{"sfx/beep.wav", ov_test::Method::deflated, wave},
                                             {"sfx/stored.wav", ov_test::Method::stored, wave}});
    ov::Archive archive;
    ASSERT_TRUE(archive.open(archive_path)) << ov::last_error();

    expect_playable(ov::load_sample(file));
    expect_playable(ov::load_sample_from_memory(wave.data(), wave.size()));
    expect_playable(ov::load_sample(archive, "sfx/beep.wav"));
    expect_playable(ov::load_sample(archive, "sfx/stored.wav"));
}

TEST_F(AudioTest, LoaderFailuresCarryTheMessageToTheCaller) {
    ov::detail::set_error(sentinel);
    EXPECT_EQ(ov::load_sample("no/such/sound.wav"), nullptr);
    // Both checks are needed: an error that was merely cleared would also differ from the
    // sentinel.
    EXPECT_FALSE(ov::last_error().empty());
    EXPECT_NE(ov::last_error(), sentinel);

    const std::uint8_t junk[64] = {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'};
    ov::detail::set_error(sentinel);
    EXPECT_EQ(ov::load_sample_from_memory(junk, sizeof junk), nullptr);
    EXPECT_FALSE(ov::last_error().empty());
    EXPECT_NE(ov::last_error(), sentinel);

    std::vector<std::uint8_t> truncated = short_wave();
    // A RIFF header, a PCM format chunk and a data chunk header take 44 bytes, so 30 bytes end
    // before any sample data.
    truncated.resize(30);
    ov::detail::set_error(sentinel);
    EXPECT_EQ(ov::load_sample_from_memory(truncated.data(), truncated.size()), nullptr);
    EXPECT_NE(ov::last_error(), sentinel);

    ov_test::TempDir dir;
    const std::string archive_path = (dir.path() / "sounds.zip").string();
    ov_test::write_python_zip(archive_path, {{"beep.wav", ov_test::Method::stored, short_wave()},
                                             {"empty.wav", ov_test::Method::stored, {}}});
    ov::Archive archive;
    ASSERT_TRUE(archive.open(archive_path)) << ov::last_error();
    EXPECT_EQ(ov::load_sample(archive, "nope.wav"), nullptr);
    // The exact text is compared, so no sentinel is needed before this call.
    EXPECT_EQ(ov::last_error(), "ZIP entry not found: nope.wav");
    ov::detail::set_error(sentinel);
    EXPECT_EQ(ov::load_sample(archive, "empty.wav"), nullptr);
    // An entry of zero bytes gives null without a message, just as a size of 0 does for memory, so
    // callers can't count on a new error text here.
    EXPECT_EQ(ov::last_error(), sentinel);
}

TEST_F(AudioTest, ArgumentChecksLeaveTheLastErrorAlone) {
    // 64 stereo frames are 128 values, enough for the mono and stereo rows with 64 frames. Three
    // channels would need 192, so that row must be refused before the data is read.
    const std::vector<std::int16_t> pcm = ov_test::constant_pcm(64, 2, 100);
    const std::uint8_t byte = 0;
    struct PcmCase {
        const char* what;
        const std::int16_t* data;
        std::uint64_t frames;
        int rate;
        int channels;
    };
    // The last two rows guard the size calculation. 2^62 frames * 2 channels * 2 bytes is 2^64,
    // which wraps to 0 in 64 bits; 2^31 frames * 1 * 2 is 2^32, which wraps to 0 in 32 bits.
    const PcmCase pcm_cases[] = {
        {"null data", nullptr, 64, 44100, 1},
        {"no frames", pcm.data(), 0, 44100, 1},
        {"rate 0", pcm.data(), 64, 0, 1},
        {"negative rate", pcm.data(), 64, -44100, 1},
        {"no channels", pcm.data(), 64, 44100, 0},
        {"three channels", pcm.data(), 64, 44100, 3},
        {"byte count past 64 bits", pcm.data(), 1ull << 62, 44100, 2},
        {"2^32 bytes", pcm.data(), 1ull << 31, 44100, 1},
    };
    for (const PcmCase& c : pcm_cases) {
        ov::detail::set_error(sentinel);
        EXPECT_EQ(ov::create_sample_from_pcm(c.data, c.frames, c.rate, c.channels), nullptr) << c.what;
        EXPECT_EQ(ov::last_error(), sentinel) << c.what;
    }
    // 2^31 is one more than INT_MAX. Only one byte really exists behind the pointer, so the size
    // must be refused before reading.
    const std::pair<const void*, std::uint64_t> memory_cases[] = {{nullptr, 16}, {&byte, 0}, {&byte, 1ull << 31}};
    for (const auto& [data, size] : memory_cases) {
        ov::detail::set_error(sentinel);
        EXPECT_EQ(ov::load_sample_from_memory(data, size), nullptr) << size;
        EXPECT_EQ(ov::last_error(), sentinel) << size;
    }
    ov::detail::set_error(sentinel);
    // 0 is the result when no voice was started; stopping or destroying null does nothing.
    EXPECT_EQ(ov::play_sample(nullptr, 255, 128, 0, 0), 0u);
    ov::stop_sample(nullptr);
    ov::destroy_sample(nullptr);
    EXPECT_EQ(ov::last_error(), sentinel);
}

TEST_F(AudioTest, PcmOfEveryRateAndChannelCountConverts) {
    // At 1 Hz the 10 frames last ten seconds and grow to 480,000 at a 48 kHz device, while 96000
    // Hz has to shrink.
    const std::pair<int, int> formats[] = {{1, 1}, {8000, 1}, {22050, 2}, {44100, 1}, {48000, 2}, {96000, 1}};
    for (const auto& [rate, channels] : formats) {
        const std::vector<std::int16_t> pcm = ov_test::constant_pcm(10, channels, 5000);
        ov::Sample* sample = ov::create_sample_from_pcm(pcm.data(), 10, rate, channels);
        SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
        expect_playable(sample);
    }
}

// SDL converts in a buffer len_mult times the input and keeps lengths in an
// int; 1 Hz mono to the 48 kHz stereo device needs 384,000 times the room,
// so more than INT_MAX / 384000 = 5592 bytes cannot be converted.
TEST_F(AudioTest, PcmTooLargeForTheConverterIsRefusedWithAMessage) {
    // 2800 frames * 2 bytes are 5600 bytes, just above the limit of 5592; 2796 frames would still
    // fit.
    const std::vector<std::int16_t> pcm = ov_test::constant_pcm(2800, 1, 5000);
    ov::clear_error();
    EXPECT_EQ(ov::create_sample_from_pcm(pcm.data(), 2800, 1, 1), nullptr);
    EXPECT_NE(ov::last_error().find("too large to convert"), std::string::npos) << ov::last_error();

    // At the device's own format nothing is converted and no such limit applies.
    const std::vector<std::int16_t> device_pcm = ov_test::constant_pcm(2800, 2, 5000);
    // These 11200 bytes are twice the refused amount, so passing shows that the limit depends on
    // the conversion and not on the input size alone.
    expect_playable(ov::create_sample_from_pcm(device_pcm.data(), 2800, ov_test::device_rate_hz, 2));
}

} // namespace
