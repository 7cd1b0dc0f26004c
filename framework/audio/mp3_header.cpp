#include "audio/mp3_header.h"

#include "audio/sound_format.h"
#include "core/error.h"

#include <array>
#include <cstring>

namespace ov::audio_detail {
namespace {

constexpr std::size_t frame_header_bytes = 4;
constexpr std::size_t id3_header_bytes = 10;
constexpr std::uint8_t id3_footer_flag = 0x10;

// Header fields: version (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1; 1 is reserved),
// layer (3 is layer I, 1 layer III; 0 is reserved), bit rate and sample rate
// indices (15 and 3 are reserved).
constexpr unsigned mpeg1 = 3;
constexpr unsigned reserved_version = 1;
constexpr unsigned layer_1 = 3;
constexpr unsigned layer_2 = 2;

constexpr std::array<std::array<std::uint32_t, 3>, 4> rates_hz{
    {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}}};

// Kilobits a second by bit rate index: MPEG-1 layers I, II and III, then
// MPEG-2 and 2.5 layer I, and their layers II and III. Index 0 is the free
// format, whose frames the header does not size.
constexpr std::array<std::array<std::uint32_t, 15>, 5> kilobits{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};

struct Frame {
    std::uint32_t rate_hz = 0;
    std::uint32_t channels = 0;
    std::uint32_t samples = 0; // per channel
    std::size_t bytes = 0;     // 0 for the free format
};

// The frame whose header starts at `p` (four bytes), or none.
bool read_frame(const std::uint8_t* p, Frame& frame) {
    const unsigned version = (p[1] >> 3) & 3u, layer = (p[1] >> 1) & 3u;
    const unsigned bit_rate = p[2] >> 4, rate = (p[2] >> 2) & 3u;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || version == reserved_version || layer == 0 || bit_rate == 15 ||
        rate == 3)
        return false;
    const bool padded = (p[2] & 2u) != 0;
    frame.rate_hz = rates_hz[version][rate];
    frame.channels = (p[3] >> 6) == 3 ? 1 : 2;
    const std::size_t table = version == mpeg1 ? 3 - layer : layer == layer_1 ? 3 : 4;
    const std::uint64_t bits_per_second = std::uint64_t{kilobits[table][bit_rate]} * 1000;
    if (layer == layer_1) {
        frame.samples = 384;
        frame.bytes = static_cast<std::size_t>((12 * bits_per_second / frame.rate_hz + padded) * 4);
    } else if (layer == layer_2 || version == mpeg1) {
        frame.samples = 1152;
        frame.bytes = static_cast<std::size_t>(144 * bits_per_second / frame.rate_hz + padded);
    } else {
        frame.samples = 576;
        frame.bytes = static_cast<std::size_t>(72 * bits_per_second / frame.rate_hz + padded);
    }
    if (bits_per_second == 0) frame.bytes = 0;
    return true;
}

// Where the frames begin: past an ID3 tag when the file starts with one.
std::size_t first_frame(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < id3_header_bytes || std::memcmp(bytes.data(), "ID3", 3) != 0) return 0;
    std::size_t size = 0;
    for (std::size_t i = 6; i < id3_header_bytes; ++i) size = size << 7 | (bytes[i] & 0x7Fu);
    return id3_header_bytes + size + ((bytes[5] & id3_footer_flag) != 0 ? id3_header_bytes : 0);
}

} // namespace

bool mp3_header_acceptable(std::span<const std::uint8_t> bytes) {
    const bool tagged = bytes.size() >= 3 && std::memcmp(bytes.data(), "ID3", 3) == 0;
    const bool framed = bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE6) == 0xE2;
    if (!tagged && !framed) return true; // the mixer takes it for another format
    std::uint64_t decoded = 0;
    for (std::size_t at = first_frame(bytes); at < bytes.size() && bytes.size() - at >= frame_header_bytes;) {
        Frame frame;
        if (!read_frame(bytes.data() + at, frame)) {
            ++at;
            continue;
        }
        decoded += decoded_bytes({frame.channels, frame.rate_hz, 16}, frame.samples);
        // A frame of the free format is sized by the next header, which the
        // byte-wise search finds.
        at += frame.bytes > 0 ? frame.bytes : 1;
    }
    return decoded_bytes_acceptable(decoded, "MP3");
}

} // namespace ov::audio_detail
