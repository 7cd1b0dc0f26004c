#include "audio/wav_header.h"

#include "audio/sound_format.h"
#include "core/error.h"
#include "core/little_endian.h"

#include <optional>
#include <string>

namespace ov::audio_detail {
namespace {

constexpr std::size_t kTagBytes = 4;
constexpr std::size_t kRiffHeaderBytes = 12; // "RIFF", its length, "WAVE"
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kFormatFieldBytes = 16;
constexpr const char* kKind = "WAV";

} // namespace

bool wav_header_acceptable(std::span<const std::uint8_t> bytes) {
    using std::to_string;
    // The mixer also reads a file that starts at "WAVE", without the RIFF
    // header, as a WAVE file; its chunks then follow the tag.
    std::size_t at = 0;
    if (bytes.size() >= kRiffHeaderBytes && chunk_tag_is(bytes.data(), "RIFF") && chunk_tag_is(bytes.data() + 8, "WAVE")) {
        at = kRiffHeaderBytes;
    } else if (bytes.size() >= kTagBytes && chunk_tag_is(bytes.data(), "WAVE")) {
        at = kTagBytes;
    } else {
        return true;
    }
    std::optional<PcmFormat> format;
    while (bytes.size() - at >= kChunkHeaderBytes) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint64_t length = detail::load_le32(chunk + 4);
        const std::uint64_t present = bytes.size() - at - kChunkHeaderBytes;
        if (chunk_tag_is(chunk, "data")) {
            if (!format) {
                return detail::fail("WAV file has no format chunk before its data");
            }
            if (length > present) {
                return detail::fail("WAV data chunk declares " + to_string(length) + " bytes but only " +
                                    to_string(present) + " follow");
            }
            const std::uint64_t frames = length * 8 / (std::uint64_t{format->bits_per_sample} * format->channels);
            return decoded_size_acceptable(*format, frames, kKind);
        }
        if (chunk_tag_is(chunk, "fmt ")) {
            if (length < kFormatFieldBytes || present < kFormatFieldBytes) {
                return detail::fail("WAV format chunk is cut short");
            }
            format = PcmFormat{detail::load_le16(chunk + 10), detail::load_le32(chunk + 12),
                               detail::load_le16(chunk + 22)};
            if (!pcm_format_acceptable(*format, kKind)) {
                return false;
            }
        }
        const std::uint64_t padded = length + (length & 1); // chunks are padded to even lengths
        if (padded > present) {
            break;
        }
        at += kChunkHeaderBytes + static_cast<std::size_t>(padded);
    }
    return detail::fail("WAV file has no complete data chunk");
}

} // namespace ov::audio_detail
