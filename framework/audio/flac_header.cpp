#include "audio/flac_header.h"

#include "audio/sound_format.h"
#include "core/error.h"
#include "core/byte_order.h"

#include <bit>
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

// Frame headers: sync and codes (4 bytes), a coded number (1 to 7), the block
// size and rate when given in full (up to 4), and a checksum.
constexpr std::size_t frame_header_min_bytes = 6;
constexpr unsigned max_channel_code = 10; // 0 to 7 independent channels, 8 to 10 stereo pairs
constexpr unsigned reserved_sample_size_code = 3;

// CRC-8 of polynomial 0x07 over a frame header, from 0.
std::uint8_t header_checksum(std::span<const std::uint8_t> header) {
    unsigned sum = 0;
    for (const std::uint8_t byte : header) {
        sum ^= byte;
        for (int bit = 0; bit < 8; ++bit) sum = (sum & 0x80u) != 0 ? ((sum << 1) ^ 0x07u) & 0xFFu : sum << 1;
    }
    return static_cast<std::uint8_t>(sum);
}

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

// The rate, channels and sample size STREAMINFO gives.
PcmFormat stream_info_format(const std::uint8_t* body) {
    return {((body[12] >> 1) & 7u) + 1u,
            std::uint32_t{body[10]} << 12 | std::uint32_t{body[11]} << 4 | std::uint32_t{body[12]} >> 4,
            ((body[12] & 1u) << 4 | std::uint32_t{body[13]} >> 4) + 1u};
}

// STREAMINFO's format, judged as every other sound file's header is.
bool stream_info_acceptable(const PcmFormat& format) {
    if (format.bits_per_sample < min_bits_per_sample) {
        return detail::fail("FLAC STREAMINFO declares " + std::to_string(format.bits_per_sample) +
                            " bits per sample; at least 4 are needed");
    }
    return pcm_format_acceptable(format, "FLAC");
}

// Reads the 32-bit length at `at` of `body` and steps over it and the bytes
// it counts; false when either runs past the body. `count` is the length read.
bool skip_counted(std::span<const std::uint8_t> body, std::size_t& at, bool little_endian, std::uint64_t& count) {
    if (body.size() - at < 4) return false;
    const std::uint8_t* p = body.data() + at;
    count = little_endian ? detail::load_le32(p) : detail::load_be32(p);
    at += 4;
    if (count > body.size() - at) return false;
    at += static_cast<std::size_t>(count);
    return true;
}

bool skip_counted(std::span<const std::uint8_t> body, std::size_t& at, bool little_endian) {
    std::uint64_t count = 0;
    return skip_counted(body, at, little_endian, count);
}

// The vendor string and each comment, every one a little-endian length and
// its bytes, after which the count of comments comes. `empty_comment` tells
// whether a comment has no bytes.
bool vorbis_comment_fits(std::span<const std::uint8_t> body, bool& empty_comment) {
    std::size_t at = 0;
    if (!skip_counted(body, at, true) || body.size() - at < 4) return false;
    const std::uint64_t comments = detail::load_le32(body.data() + at);
    at += 4;
    for (std::uint64_t i = 0; i < comments; ++i) {
        std::uint64_t length = 0;
        if (!skip_counted(body, at, true, length)) return false;
        empty_comment = empty_comment || length == 0;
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
// counts even past the block's end. `empty_comment` is set for a comment
// block holding an empty comment.
bool block_fits(std::uint8_t type, std::span<const std::uint8_t> body, bool& empty_comment) {
    switch (type) {
    case application_type:
        return body.size() >= application_min_bytes;
    case seek_table_type:
        return body.size() % seek_point_bytes == 0;
    case vorbis_comment_type:
        return body.size() >= vorbis_comment_min_bytes && vorbis_comment_fits(body, empty_comment);
    case cue_sheet_type:
        return body.size() >= cue_sheet_min_bytes && cue_sheet_fits(body);
    case picture_type:
        return body.size() >= picture_min_bytes && picture_fits(body);
    default:
        return true;
    }
}

// The block size of the frame whose header starts `frame`, or 0 when no
// frame header starts there: the sync code, block size, rate, channel and
// sample size codes the decoder accepts, the coded frame or sample number,
// and the header's checksum.
std::uint32_t frame_block_size(std::span<const std::uint8_t> frame) {
    if (frame.size() < frame_header_min_bytes || frame[0] != 0xFF || (frame[1] & 0xFE) != 0xF8) return 0;
    const unsigned size_code = frame[2] >> 4;
    const unsigned rate_code = frame[2] & 0xFu;
    if (size_code == 0 || rate_code == 0xF || (frame[3] >> 4) > max_channel_code || (frame[3] & 1u) != 0 ||
        ((frame[3] >> 1) & 7u) == reserved_sample_size_code)
        return 0;
    // The frame or sample number, coded as UTF-8 is, in at most 7 bytes.
    std::size_t at = 4;
    const unsigned lead = frame[at++];
    const unsigned followers = lead < 0x80 ? 0 : lead < 0xC0 ? 7 : std::countl_one(static_cast<std::uint8_t>(lead)) - 1;
    if (followers > 6) return 0;
    for (unsigned i = 0; i < followers; ++i, ++at) {
        if (at >= frame.size() || (frame[at] & 0xC0) != 0x80) return 0;
    }
    const std::size_t size_bytes = size_code == 6 ? 1 : size_code == 7 ? 2 : 0;
    const std::size_t rate_bytes = rate_code == 12 ? 1 : rate_code >= 13 ? 2 : 0;
    if (frame.size() - at < size_bytes + rate_bytes + 1) return 0;
    std::uint32_t block = 0;
    if (size_code == 1)
        block = 192;
    else if (size_code <= 5)
        block = 576u << (size_code - 2);
    else if (size_code == 6)
        block = frame[at] + 1u;
    else if (size_code == 7)
        block = detail::load_be16(frame.data() + at) + 1u;
    else
        block = 256u << (size_code - 8);
    at += size_bytes + rate_bytes;
    return header_checksum(frame.first(at)) == frame[at] ? block : 0;
}

// Samples per channel of every frame the decoder can find after the metadata,
// found as it finds them: at each sync code whose header checks out. Frames
// are not stepped over, so a header-like run inside a frame counts too; the
// sum never falls short of what the decoder makes.
std::uint64_t frame_samples(std::span<const std::uint8_t> frames) {
    std::uint64_t samples = 0;
    for (std::size_t at = 0; at < frames.size(); ++at) {
        if (frames[at] == 0xFF) samples += frame_block_size(frames.subspan(at));
    }
    return samples;
}

} // namespace

bool flac_header_acceptable(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < marker_bytes || !chunk_tag_is(bytes.data(), "fLaC")) return true;
    std::size_t at = marker_bytes;
    PcmFormat format;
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
        if (first) {
            format = stream_info_format(block + block_header_bytes);
            if (!stream_info_acceptable(format)) return false;
        }
        bool empty_comment = false;
        if (!block_fits(type, {block + block_header_bytes, length}, empty_comment)) {
            return detail::fail("FLAC metadata block of type " + std::to_string(type) + " is cut short (" +
                                std::to_string(length) + " bytes)");
        }
        // The FLAC library hands an empty comment on as a null string, which
        // the mixer's decoder then reads as a C string.
        if (empty_comment) return detail::fail("FLAC comment block holds an empty comment");
        at += block_header_bytes + length;
        if ((block[0] & last_block_flag) != 0) break;
    }
    return decoded_size_acceptable(format, frame_samples(bytes.subspan(at)), "FLAC");
}

} // namespace ov::audio_detail
