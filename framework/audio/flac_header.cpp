#include "audio/flac_header.h"

#include "audio/sound_format.h"
#include "core/error.h"

namespace ov::audio_detail {
namespace {

constexpr std::size_t marker_bytes = 4; // "fLaC"
constexpr std::size_t block_header_bytes = 4; // last-block flag and type, 24-bit length
constexpr std::uint8_t last_block_flag = 0x80;
constexpr std::uint8_t type_mask = 0x7F;
constexpr std::uint8_t stream_info_type = 0;
constexpr std::uint8_t invalid_type = 127;
constexpr std::size_t stream_info_bytes = 34;

} // namespace

bool flac_header_acceptable(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < marker_bytes || !chunk_tag_is(bytes.data(), "fLaC")) return true;
    std::size_t at = marker_bytes;
    for (bool first = true;; first = false) {
        if (bytes.size() - at < block_header_bytes) {
            return detail::fail("FLAC metadata ends before its last block");
        }
        const std::uint8_t* block = bytes.data() + at;
        const std::uint8_t type = block[0] & type_mask;
        const std::size_t length = std::size_t{block[1]} << 16 | std::size_t{block[2]} << 8 | block[3];
        if (first && (type != stream_info_type || length < stream_info_bytes)) {
            return detail::fail("FLAC file does not start with a STREAMINFO block");
        }
        if (!first && type == stream_info_type) return detail::fail("FLAC file has more than one STREAMINFO block");
        if (type == invalid_type) return detail::fail("FLAC file has a metadata block of the invalid type 127");
        if (length > bytes.size() - at - block_header_bytes) {
            return detail::fail("FLAC metadata block runs past the end of the file");
        }
        if ((block[0] & last_block_flag) != 0) return true;
        at += block_header_bytes + length;
    }
}

} // namespace ov::audio_detail
