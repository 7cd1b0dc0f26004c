/*
 * Builds 16-bit PCM of one constant level and passes it on as a sample or as the bytes of a WAVE
 * file. The file is written front to back into one byte vector, so the order of the calls is the
 * layout of the header. The fixture brings the sound system to a known volume with no voices
 * before a test and shuts it down afterwards.
 */
#include "audio_fixtures.h"

#include "core/error.h"

#include <cstring>
#include <string>
#include <thread>

namespace ov_test {
namespace {

constexpr int full_master_volume = 255;
constexpr std::chrono::milliseconds poll_interval{2};

// Lowest byte first, whatever the host's order: 0x1234 in 2 bytes gives 0x34, 0x12. `bytes` may be
// at most 4, the width of the value.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
    // Copies exactly four characters, hence the trailing space in "fmt ".
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

std::vector<std::int16_t> constant_pcm(std::uint64_t frames, int channels, std::int16_t level) {
    return std::vector<std::int16_t>(frames * static_cast<std::uint64_t>(channels), level);
}

ov::Sample* constant_sample(double seconds, int rate_hz, std::int16_t level) {
    // A fraction of a frame is dropped.
    const auto frames = static_cast<std::uint64_t>(seconds * rate_hz);
    const std::vector<std::int16_t> pcm = constant_pcm(frames, 1, level);
    return ov::create_sample_from_pcm(pcm.data(), frames, rate_hz, 1);
}

std::vector<std::uint8_t> wave_file(const std::vector<std::int16_t>& pcm, int rate_hz) {
    const auto data_bytes = static_cast<std::uint32_t>(pcm.size() * sizeof(std::int16_t));
    std::vector<std::uint8_t> out;
    put_tag(out, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    put_le(out, 36 + data_bytes, 4);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_le(out, 16, 4); // format chunk size
    put_le(out, 1, 2);  // PCM
    put_le(out, 1, 2);  // mono
    put_le(out, static_cast<std::uint32_t>(rate_hz), 4);
    put_le(out, static_cast<std::uint32_t>(rate_hz) * 2, 4); // bytes per second
    put_le(out, 2, 2);                                       // bytes per frame
    put_le(out, 16, 2);                                      // bits per sample
    put_tag(out, "data");
    put_le(out, data_bytes, 4);
    const std::size_t at = out.size();
    out.resize(at + data_bytes);
    std::memcpy(out.data() + at, pcm.data(), data_bytes);
    return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // Tested only after `done` has returned false, so the condition is tried at least once
        // even with a timeout of zero.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

void AudioTest::SetUp() {
    // A failure here skips the test's body, but TearDown still runs.
    ASSERT_TRUE(ov::audio_fx_init()) << ov::last_error();
    ov::audio_fx_set_volume(full_master_volume);
    ov::stop_all_samples();
}

void AudioTest::TearDown() {
    ov::stop_all_samples();
    ov::audio_fx_shutdown();
}

} // namespace ov_test
