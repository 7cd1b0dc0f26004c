/*
 * Walks the chunks of a WAVE file up to its data chunk and refuses the file when a header field
 * disagrees with the bytes present. The format chunk is checked on the way and must come before
 * the data, because only its sample size and channel count turn the data's length into frames. The
 * format and that frame count then go to the check of the decoded size.
 */
#include "audio/wav_header.h"

#include "audio/sound_format.h"
#include "core/error.h"
#include "core/byte_order.h"

#include <optional>
#include <string>

namespace ov::audio_detail {
namespace {

constexpr std::size_t tag_bytes = 4;
constexpr std::size_t riff_header_bytes = 12; // "RIFF", its length, "WAVE"
constexpr std::size_t chunk_header_bytes = 8;
constexpr std::size_t format_field_bytes = 16;
constexpr const char* wav_kind = "WAV";

} // namespace

bool wav_header_acceptable(std::span<const std::uint8_t> bytes) {
    using std::to_string;
    // The mixer also reads a file that starts at "WAVE", without the RIFF
    // header, as a WAVE file; its chunks then follow the tag.
    std::size_t at = 0;
    if (bytes.size() >= riff_header_bytes && chunk_tag_is(bytes.data(), "RIFF") &&
        chunk_tag_is(bytes.data() + 8, "WAVE")) {
        at = riff_header_bytes;
    } else if (bytes.size() >= tag_bytes && chunk_tag_is(bytes.data(), "WAVE")) {
        at = tag_bytes;
    } else {
        return true;
    }
    std::optional<PcmFormat> format;
    // The subtraction cannot wrap: at starts behind bytes already checked and grows only by a
    // chunk that fits.
    while (bytes.size() - at >= chunk_header_bytes) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint64_t length = detail::load_le32(chunk + 4);
        const std::uint64_t present = bytes.size() - at - chunk_header_bytes;
        if (chunk_tag_is(chunk, "data")) {
            if (!format) {
                return detail::fail("WAV file has no format chunk before its data");
            }
            if (length > present) {
                return detail::fail("WAV data chunk declares " + to_string(length) + " bytes but only " +
                                    to_string(present) + " follow");
            }
            // Bits of data over bits per frame: 176400 bytes of 16-bit stereo give 1411200 / 32 =
            // 44100 frames.
            const std::uint64_t frames = length * 8 / (std::uint64_t{format->bits_per_sample} * format->channels);
            return decoded_size_acceptable(*format, frames, wav_kind);
        }
        if (chunk_tag_is(chunk, "fmt ")) {
            if (length < format_field_bytes || present < format_field_bytes) {
                return detail::fail("WAV format chunk is cut short");
            }
            // Offsets count from the chunk's tag; the last field ends at byte 24, the end of the
            // 16 body bytes checked above.
            format =
                PcmFormat{detail::load_le16(chunk + 10), detail::load_le32(chunk + 12), detail::load_le16(chunk + 22)};
            if (!pcm_format_acceptable(*format, wav_kind)) {
                return false;
            }
        }
        // In 64 bits an odd length of 0xFFFFFFFF pads to 0x100000000 instead of wrapping to 0.
        const std::uint64_t padded = length + (length & 1); // chunks are padded to even lengths
        if (padded > present) {
            break;
        }
        at += chunk_header_bytes + static_cast<std::size_t>(padded);
    }
    return detail::fail("WAV file has no complete data chunk");
}

} // namespace ov::audio_detail
