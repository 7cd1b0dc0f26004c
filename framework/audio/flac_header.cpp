#include "audio/flac_header.h"

#include "audio/sound_format.h"
#include "core/error.h"
#include "core/byte_order.h"

#include <string>

namespace ov::audio_detail {
namespace {

constexpr std::size_t marker_bytes = 4;       // "fLaC"
constexpr std::size_t block_header_bytes = 4; // last-block flag and type, 24-bit length
constexpr std::uint8_t last_block_flag = 0x80;
constexpr std::uint8_t type_mask = 0x7F;
constexpr std::uint8_t stream_info_type = 0;
constexpr std::uint8_t invalid_type = 127;
constexpr std::size_t stream_info_bytes = 34;
constexpr std::uint32_t min_bits_per_sample = 4; // the format's own floor

// The smallest body of each metadata type whose fields the mixer's decoder
// reads, and the size a seek table's body is a whole number of: the decoder
// leaks what it made for STREAMINFO when a later block's fields do not fit.
constexpr std::uint8_t application_type = 2;
constexpr std::uint8_t seek_table_type = 3;
constexpr std::uint8_t vorbis_comment_type = 4;
constexpr std::uint8_t cue_sheet_type = 5;
constexpr std::uint8_t picture_type = 6;
constexpr std::size_t application_min_bytes = 4; // the application's id
constexpr std::size_t seek_point_bytes = 18;
constexpr std::size_t vorbis_comment_min_bytes = 8; // vendor length, comment count
constexpr std::size_t cue_sheet_min_bytes = 396;
constexpr std::size_t picture_min_bytes = 32;

// The rate, channels and sample size STREAMINFO gives, judged as every other
// sound file's header is.
bool stream_info_acceptable(const std::uint8_t* body) {
    const PcmFormat format{((body[12] >> 1) & 7u) + 1u,
                           std::uint32_t{body[10]} << 12 | std::uint32_t{body[11]} << 4 | std::uint32_t{body[12]} >> 4,
                           ((body[12] & 1u) << 4 | std::uint32_t{body[13]} >> 4) + 1u};
    if (format.bits_per_sample < min_bits_per_sample) {
        return detail::fail("FLAC STREAMINFO declares " + std::to_string(format.bits_per_sample) +
                            " bits per sample; at least 4 are needed");
    }
    return pcm_format_acceptable(format, "FLAC");
}

// Reads the 32-bit length at `at` of `body` and steps over it and the bytes
// it counts; false when either runs past the body.
bool skip_counted(std::span<const std::uint8_t> body, std::size_t& at, bool little_endian) {
    if (body.size() - at < 4) return false;
    const std::uint8_t* p = body.data() + at;
    const std::uint64_t count = little_endian ? detail::load_le32(p) : detail::load_be32(p);
    at += 4;
    if (count > body.size() - at) return false;
    at += static_cast<std::size_t>(count);
    return true;
}

// The vendor string and each comment, every one a little-endian length and
// its bytes, after which the count of comments comes.
bool vorbis_comment_fits(std::span<const std::uint8_t> body) {
    std::size_t at = 0;
    if (!skip_counted(body, at, true) || body.size() - at < 4) return false;
    const std::uint64_t comments = detail::load_le32(body.data() + at);
    at += 4;
    for (std::uint64_t i = 0; i < comments; ++i) {
        if (!skip_counted(body, at, true)) return false;
    }
    return true;
}

// The picture's type, then its MIME type and description, each a big-endian
// length and its bytes, four sizes, and the counted picture data.
bool picture_fits(std::span<const std::uint8_t> body) {
    std::size_t at = 4;
    if (body.size() < at || !skip_counted(body, at, false) || !skip_counted(body, at, false)) return false;
    at += 16; // width, height, depth, colours
    return at <= body.size() && skip_counted(body, at, false);
}

// The tracks a cue sheet counts in its last fixed byte, each with the index
// points its own last byte counts.
bool cue_sheet_fits(std::span<const std::uint8_t> body) {
    constexpr std::size_t track_bytes = 36;
    constexpr std::size_t index_bytes = 12;
    std::size_t at = cue_sheet_min_bytes;
    for (unsigned tracks = body[cue_sheet_min_bytes - 1]; tracks > 0; --tracks) {
        if (body.size() - at < track_bytes) return false;
        const std::size_t indices = body[at + track_bytes - 1];
        at += track_bytes;
        if (indices * index_bytes > body.size() - at) return false;
        at += indices * index_bytes;
    }
    return true;
}

// Whether a block's fields fit in its body: the decoder reads what a field
// counts even past the block's end.
bool block_fits(std::uint8_t type, std::span<const std::uint8_t> body) {
    switch (type) {
    case application_type:
        return body.size() >= application_min_bytes;
    case seek_table_type:
        return body.size() % seek_point_bytes == 0;
    case vorbis_comment_type:
        return body.size() >= vorbis_comment_min_bytes && vorbis_comment_fits(body);
    case cue_sheet_type:
        return body.size() >= cue_sheet_min_bytes && cue_sheet_fits(body);
    case picture_type:
        return body.size() >= picture_min_bytes && picture_fits(body);
    default:
        return true;
    }
}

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
        const std::size_t length = detail::load_be24(block + 1);
        if (first && (type != stream_info_type || length < stream_info_bytes)) {
            return detail::fail("FLAC file does not start with a STREAMINFO block");
        }
        if (!first && type == stream_info_type) return detail::fail("FLAC file has more than one STREAMINFO block");
        if (type == invalid_type) return detail::fail("FLAC file has a metadata block of the invalid type 127");
        if (length > bytes.size() - at - block_header_bytes) {
            return detail::fail("FLAC metadata block runs past the end of the file");
        }
        if (first && !stream_info_acceptable(block + block_header_bytes)) return false;
        if (!block_fits(type, {block + block_header_bytes, length})) {
            return detail::fail("FLAC metadata block of type " + std::to_string(type) + " is cut short (" +
                                std::to_string(length) + " bytes)");
        }
        if ((block[0] & last_block_flag) != 0) return true;
        at += block_header_bytes + length;
    }
}

} // namespace ov::audio_detail
