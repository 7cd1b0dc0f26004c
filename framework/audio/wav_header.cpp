#include "audio/wav_header.h"

#include "audio/audio_backend.h"
#include "core/error.h"
#include "core/little_endian.h"

#include <cstring>
#include <optional>
#include <string>

namespace ov::audio_detail {
namespace {

constexpr std::size_t tag_bytes = 4;
constexpr std::size_t riff_header_bytes = 12; // "RIFF", its length, "WAVE"
constexpr std::size_t chunk_header_bytes = 8;
constexpr std::size_t format_field_bytes = 16;
constexpr std::uint64_t mixer_frame_bytes = mixer_channels * 2; // signed 16-bit

struct WavFormat {
    std::uint32_t channels = 0;
    std::uint32_t rate_hz = 0;
    std::uint32_t bits_per_sample = 0;
};

bool tag_is(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

bool format_acceptable(const WavFormat& format) {
    using std::to_string;
    if (format.rate_hz < min_wav_rate_hz || format.rate_hz > max_wav_rate_hz) {
        return detail::fail("WAV sample rate of " + to_string(format.rate_hz) + " Hz is outside " +
                            to_string(min_wav_rate_hz) + " to " + to_string(max_wav_rate_hz) + " Hz");
    }
    if (format.channels == 0 || format.channels > max_wav_channels) {
        return detail::fail("WAV channel count of " + to_string(format.channels) + " is outside 1 to " +
                            to_string(max_wav_channels));
    }
    if (format.bits_per_sample == 0) {
        return detail::fail("WAV format declares 0 bits per sample");
    }
    return true;
}

// The device-format size of `data_bytes` of this format, rounded up; every
// factor is small enough that nothing overflows 64 bits.
std::uint64_t decoded_bytes(const WavFormat& format, std::uint64_t data_bytes) {
    const std::uint64_t frames = data_bytes * 8 / (std::uint64_t{format.bits_per_sample} * format.channels);
    const std::uint64_t device_frames = (frames * mixer_rate_hz + format.rate_hz - 1) / format.rate_hz;
    return device_frames * mixer_frame_bytes;
}

} // namespace

bool wav_header_acceptable(std::span<const std::uint8_t> bytes) {
    using std::to_string;
    // The mixer also reads a file that starts at "WAVE", without the RIFF
    // header, as a WAVE file; its chunks then follow the tag.
    std::size_t at = 0;
    if (bytes.size() >= riff_header_bytes && tag_is(bytes.data(), "RIFF") && tag_is(bytes.data() + 8, "WAVE")) {
        at = riff_header_bytes;
    } else if (bytes.size() >= tag_bytes && tag_is(bytes.data(), "WAVE")) {
        at = tag_bytes;
    } else {
        return true;
    }
    std::optional<WavFormat> format;
    while (bytes.size() - at >= chunk_header_bytes) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint64_t length = detail::load_le32(chunk + 4);
        const std::uint64_t present = bytes.size() - at - chunk_header_bytes;
        if (tag_is(chunk, "data")) {
            if (!format) {
                return detail::fail("WAV file has no format chunk before its data");
            }
            if (length > present) {
                return detail::fail("WAV data chunk declares " + to_string(length) + " bytes but only " +
                                    to_string(present) + " follow");
            }
            if (decoded_bytes(*format, length) > max_decoded_sample_bytes) {
                return detail::fail("WAV sound would take " + to_string(decoded_bytes(*format, length)) +
                                    " bytes once converted; the limit is " + to_string(max_decoded_sample_bytes));
            }
            return true;
        }
        if (tag_is(chunk, "fmt ")) {
            if (length < format_field_bytes || present < format_field_bytes) {
                return detail::fail("WAV format chunk is cut short");
            }
            format = WavFormat{detail::load_le16(chunk + 10), detail::load_le32(chunk + 12),
                               detail::load_le16(chunk + 22)};
            if (!format_acceptable(*format)) {
                return false;
            }
        }
        const std::uint64_t padded = length + (length & 1); // chunks are padded to even lengths
        if (padded > present) {
            break;
        }
        at += chunk_header_bytes + static_cast<std::size_t>(padded);
    }
    return detail::fail("WAV file has no complete data chunk");
}

} // namespace ov::audio_detail
