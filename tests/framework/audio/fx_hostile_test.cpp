// Hostile sound files: WAVE headers that claim more data than the file holds,
// rates and channel counts that would blow up the conversion, and short
// files the mixer gives up on early. Each is refused with its reason, from
// memory and from disk, without leaking the stream the mixer was handed.
#include "audio_fixtures.h"

#include "core/error.h"
#include "scratch_files.h"

#include <string>
#include <vector>

namespace {

using ov_test::AudioTest;
using Bytes = std::vector<std::uint8_t>;

void put_le(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// A chunk whose length field says `declared` while `body` is what follows.
Bytes chunk(const char* id, std::uint32_t declared, const Bytes& body) {
    Bytes c(id, id + 4);
    put_le(c, declared, 4);
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes chunk(const char* id, const Bytes& body) { return chunk(id, static_cast<std::uint32_t>(body.size()), body); }

Bytes format(std::uint32_t channels, std::uint32_t rate_hz, std::uint32_t bits) {
    Bytes f;
    put_le(f, 1, 2); // PCM
    put_le(f, channels, 2);
    put_le(f, rate_hz, 4);
    put_le(f, rate_hz * channels * bits / 8, 4);
    put_le(f, channels * bits / 8, 2);
    put_le(f, bits, 2);
    return chunk("fmt ", f);
}

Bytes riff_wave(const std::vector<Bytes>& chunks) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    return chunk("RIFF", body);
}

struct HostileSound {
    const char* name;
    Bytes bytes;
    std::string message; // empty: the mixer's own message
};

std::vector<HostileSound> hostile_sounds() {
    const Bytes pcm(400, 0);
    return {
        {"rate of 1 Hz", riff_wave({format(1, 1, 16), chunk("data", Bytes(4000, 0))}),
         "WAV sample rate of 1 Hz is outside 1000 to 384000 Hz"},
        {"data length past the file", riff_wave({format(1, 22050, 16), chunk("data", 0xFFFFFFF0u, pcm)}),
         "WAV data chunk declares 4294967280 bytes but only 400 follow"},
        {"no channels", riff_wave({format(0, 22050, 16), chunk("data", pcm)}),
         "WAV channel count of 0 is outside 1 to 8"},
        {"nine channels", riff_wave({format(9, 22050, 16), chunk("data", pcm)}),
         "WAV channel count of 9 is outside 1 to 8"},
        {"no bits per sample", riff_wave({format(1, 22050, 0), chunk("data", pcm)}),
         "WAV format declares 0 bits per sample"},
        {"data before the format", riff_wave({chunk("data", pcm), format(1, 22050, 16)}),
         "WAV file has no format chunk before its data"},
        {"format cut short", riff_wave({chunk("fmt ", Bytes(8, 1))}), "WAV format chunk is cut short"},
        {"no data chunk", riff_wave({format(1, 22050, 16), chunk("LIST", 0x1000, Bytes(4, 0))}),
         "WAV file has no complete data chunk"},
        // 1.5 MB of 8-bit mono at 1 kHz is 288 MB at the device's 48 kHz stereo.
        {"converted size past the limit", riff_wave({format(1, 1000, 8), chunk("data", Bytes(1500000, 128))}),
         "WAV sound would take 288000000 bytes once converted; the limit is 268435456"},
        // The mixer reads a file starting at "WAVE" as WAVE too.
        {"no RIFF header, data length past the file",
         Bytes{'W', 'A', 'V', 'E'} + format(1, 8256, 8) + chunk("data", 0xFFFF7374u, Bytes(8, 0)),
         "WAV data chunk declares 4294931316 bytes but only 8 follow"},
        // Too short for the mixer to read a header: it fails before taking the stream over.
        {"eleven bytes", {'t', 's', 't', 0, 0, 0, 0, 0, 0xE1, 0, 0}, ""},
    };
}

TEST_F(AudioTest, HostileSoundFilesAreRefusedWithTheirReason) {
    ov_test::TempDir dir;
    const std::string file = (dir.path() / "hostile.wav").string();
    for (const HostileSound& sound : hostile_sounds()) {
        ov::clear_error();
        EXPECT_EQ(ov::load_sample_from_memory(sound.bytes.data(), sound.bytes.size()), nullptr) << sound.name;
        const std::string from_memory = ov::last_error();
        if (sound.message.empty()) {
            EXPECT_FALSE(from_memory.empty()) << sound.name;
        } else {
            EXPECT_EQ(from_memory, sound.message) << sound.name;
        }
        ov_test::write_bytes(file, sound.bytes);
        ov::clear_error();
        EXPECT_EQ(ov::load_sample(file), nullptr) << sound.name;
        EXPECT_EQ(ov::last_error(), from_memory) << sound.name;
    }
}

TEST_F(AudioTest, AWaveAtTheEdgesOfTheLimitsStillLoads) {
    const Bytes edge = riff_wave({format(8, 384000, 16), chunk("LIST", Bytes(3, 0)), Bytes{0},
                                  chunk("data", Bytes(8 * 2 * 64, 0))});
    ov::Sample* sample = ov::load_sample_from_memory(edge.data(), edge.size());
    ASSERT_NE(sample, nullptr) << ov::last_error();
    ov::destroy_sample(sample);
}

} // namespace
