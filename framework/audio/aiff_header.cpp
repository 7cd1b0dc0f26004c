#include "audio/aiff_header.h"

#include "audio/sound_format.h"
#include "core/byte_order.h"
#include "core/error.h"

#include <optional>
#include <string>

namespace ov::audio_detail {
namespace {

using detail::load_be16;
using detail::load_be32;

constexpr std::size_t form_header_bytes = 12; // "FORM", its length, the form type
constexpr std::size_t chunk_header_bytes = 8;
constexpr std::size_t common_bytes = 18;       // channels, frames, bits, 80-bit rate
constexpr std::size_t sound_prefix_bytes = 8;  // SSND's offset and block size
constexpr std::size_t voice_header_bytes = 20; // 8SVX's VHDR
constexpr std::size_t voice_rate_at = 12;
constexpr int extended_bias = 16383;
constexpr int mantissa_top_bit = 63;

// An 80-bit extended float as a whole rate: 0 for a negative or fractional
// one, saturated far above any accepted rate.
std::uint32_t extended_rate(const std::uint8_t* p) {
    if ((p[0] & 0x80) != 0) return 0;
    const int exponent = static_cast<int>(load_be16(p)) - extended_bias;
    if (exponent < 0) return 0;
    if (exponent > 31) return ~std::uint32_t{0};
    const std::uint64_t mantissa = std::uint64_t{load_be32(p + 2)} << 32 | load_be32(p + 6);
    return static_cast<std::uint32_t>(mantissa >> (mantissa_top_bit - exponent));
}

// What the chunk walk found; a field stays empty when its chunk is missing.
struct FormChunks {
    std::optional<PcmFormat> format;
    std::optional<std::uint64_t> frames; // AIFF: from COMM
    std::optional<std::uint64_t> data_start;
    std::optional<std::uint64_t> data_length; // 8SVX: BODY's length
};

// Walks the chunks as the mixer does: each padded to an even length, fields
// read whatever the chunk's length says, a later format chunk replacing an
// earlier one, and the walk ending once both chunks are found, at a chunk of
// length 0 or at the end of the bytes.
FormChunks walk_chunks(std::span<const std::uint8_t> bytes, bool voice) {
    FormChunks found;
    std::size_t at = form_header_bytes;
    while (!(found.format && found.data_start) && bytes.size() - at >= chunk_header_bytes) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint64_t length = load_be32(chunk + 4);
        const std::uint64_t present = bytes.size() - at - chunk_header_bytes;
        const std::uint8_t* body = chunk + chunk_header_bytes;
        if (length == 0) break;
        if (!voice && chunk_tag_is(chunk, "COMM") && present >= common_bytes) {
            found.format = PcmFormat{load_be16(body), extended_rate(body + 8), load_be16(body + 6)};
            found.frames = load_be32(body + 2);
        } else if (!voice && chunk_tag_is(chunk, "SSND") && present >= sound_prefix_bytes) {
            found.data_start = at + chunk_header_bytes + sound_prefix_bytes + std::uint64_t{load_be32(body)};
        } else if (voice && chunk_tag_is(chunk, "VHDR") && present >= voice_header_bytes) {
            found.format = PcmFormat{1, load_be16(body + voice_rate_at), 8};
        } else if (voice && chunk_tag_is(chunk, "BODY")) {
            found.data_start = at + chunk_header_bytes;
            found.data_length = length;
        }
        const std::uint64_t padded = length + (length & 1);
        if (padded > present) break;
        at += chunk_header_bytes + static_cast<std::size_t>(padded);
    }
    return found;
}

} // namespace

bool aiff_header_acceptable(std::span<const std::uint8_t> bytes) {
    using std::to_string;
    if (bytes.size() < form_header_bytes || !chunk_tag_is(bytes.data(), "FORM")) return true;
    const bool voice = chunk_tag_is(bytes.data() + 8, "8SVX");
    if (!voice && !chunk_tag_is(bytes.data() + 8, "AIFF")) return true;
    const std::string kind = voice ? "8SVX" : "AIFF";
    const FormChunks found = walk_chunks(bytes, voice);
    if (!found.format) return detail::fail(kind + " file has no complete " + (voice ? "VHDR" : "COMM") + " chunk");
    if (!found.data_start) return detail::fail(kind + " file has no complete " + (voice ? "BODY" : "SSND") + " chunk");
    if (!pcm_format_acceptable(*found.format, kind)) return false;

    const PcmFormat& format = *found.format;
    const std::uint64_t frame_bytes = std::uint64_t{format.channels} * ((format.bits_per_sample + 7) / 8);
    const std::uint64_t declared = voice ? *found.data_length : *found.frames * frame_bytes;
    const std::uint64_t present = *found.data_start <= bytes.size() ? bytes.size() - *found.data_start : 0;
    if (declared == 0) return detail::fail(kind + " file declares no sound data");
    if (declared > present) {
        return detail::fail(kind + " file declares " + to_string(declared) + " bytes of sound but only " +
                            to_string(present) + " follow");
    }
    return decoded_size_acceptable(format, declared / frame_bytes, kind);
}

} // namespace ov::audio_detail
