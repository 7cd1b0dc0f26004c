#include "audio/ogg_header.h"

#include "audio/sound_format.h"
#include "core/byte_order.h"
#include "core/error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>

namespace ov::audio_detail {
namespace {

// Page header fields.
constexpr std::size_t page_header_bytes = 27;
constexpr std::size_t at_flags = 5;
constexpr std::size_t at_serial = 14;
constexpr std::size_t at_checksum = 22;
constexpr std::size_t at_segment_count = 26;
constexpr std::uint8_t first_page_flag = 0x02;
constexpr std::uint8_t packet_continues = 255; // a lacing value that does not end its packet

// Vorbis identification header: channels at 11, rate at 12, the two block
// size exponents at 28 (short in the low nibble, long in the high one).
constexpr std::size_t vorbis_id_bytes = 30;
constexpr unsigned vorbis_max_block_exponent = 13; // 8192 samples, the codec's largest block
constexpr int vorbis_header_packets = 3;           // identification, comment, setup

// Opus identification header: channels at 9. Opus always decodes at 48 kHz,
// and a packet holds at most 120 ms.
constexpr std::size_t opus_head_bytes = 19;
constexpr std::uint32_t opus_rate_hz = 48000;
constexpr std::uint32_t opus_max_packet_frames = 5760;
constexpr int opus_header_packets = 2; // identification, tags

constexpr std::uint32_t decoded_bits = 16;

constexpr std::array<std::uint32_t, 256> checksum_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    return table;
}();

// The page's checksum, taken with its own checksum field as zeros.
std::uint32_t page_checksum(const std::uint8_t* page, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = i >= at_checksum && i < at_checksum + 4 ? 0 : page[i];
        sum = (sum << 8) ^ checksum_table[(sum >> 24) ^ byte];
    }
    return sum;
}

// Frames at 48 kHz of one Opus frame, from its configuration number.
std::uint32_t opus_frame_frames(unsigned config) {
    static constexpr std::uint32_t silk[] = {480, 960, 1920, 2880};
    static constexpr std::uint32_t hybrid[] = {480, 960};
    static constexpr std::uint32_t celt[] = {120, 240, 480, 960};
    if (config < 12) return silk[config % 4];
    if (config < 16) return hybrid[config % 2];
    return celt[config % 4];
}

// Frames an Opus packet decodes to, from the first segment of its bytes: its
// table-of-contents byte and, for a packet of counted frames, the count byte.
// The most a packet may hold when they are missing.
std::uint32_t opus_packet_frames(std::span<const std::uint8_t> start) {
    if (start.empty()) return opus_max_packet_frames;
    const unsigned toc = start[0];
    const unsigned code = toc & 3u;
    std::uint32_t frames = code == 0 ? 1 : 2;
    if (code == 3) {
        if (start.size() < 2) return opus_max_packet_frames;
        frames = start[1] & 0x3Fu;
    }
    return std::min(frames * opus_frame_frames(toc >> 3), opus_max_packet_frames);
}

// One logical stream the mixer decodes, and what its packets so far bound.
struct Stream {
    PcmFormat format;
    bool opus = false;
    std::uint32_t vorbis_packet_frames = 0; // half the long block
    int headers_left = 0;                   // header packets, which decode to nothing
    bool packet_starts = true;              // the next lacing value begins a packet
    std::uint64_t frames = 0;
};

// The stream a first page's first packet opens; false when the mixer decodes
// no such stream (another codec).
bool open_stream(std::span<const std::uint8_t> packet, Stream& stream) {
    if (packet.size() >= vorbis_id_bytes && std::memcmp(packet.data(), "\x01vorbis", 7) == 0) {
        const unsigned long_exponent = std::min<unsigned>(packet[28] >> 4, vorbis_max_block_exponent);
        stream.format = {packet[11], detail::load_le32(packet.data() + 12), decoded_bits};
        stream.vorbis_packet_frames = (1u << long_exponent) / 2;
        stream.headers_left = vorbis_header_packets;
        return true;
    }
    if (packet.size() >= opus_head_bytes && std::memcmp(packet.data(), "OpusHead", 8) == 0) {
        stream.format = {packet[9], opus_rate_hz, decoded_bits};
        stream.opus = true;
        stream.headers_left = opus_header_packets;
        return true;
    }
    return false;
}

// Adds the frames of the packets that begin on this page.
void count_packets(const std::uint8_t* lacing, std::size_t segments, std::span<const std::uint8_t> body,
                   Stream& stream) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < segments; ++i) {
        if (stream.packet_starts && stream.headers_left > 0) {
            --stream.headers_left;
        } else if (stream.packet_starts) {
            stream.frames +=
                stream.opus ? opus_packet_frames(body.subspan(at, lacing[i])) : stream.vorbis_packet_frames;
        }
        stream.packet_starts = lacing[i] != packet_continues;
        at += lacing[i];
    }
}

// The links of a chained file, each beginning with the first pages of its
// streams. The mixer's Vorbis decoder leaks its list of stream numbers when a
// link after a Vorbis one holds no Vorbis stream, and fails on it anyway.
class ChainCheck {
public:
    void first_page(bool opens_vorbis) {
        if (!link_open) {
            link_open = true;
            link_has_vorbis = false;
        }
        link_has_vorbis = link_has_vorbis || opens_vorbis;
    }
    // False when the link whose first pages just ended breaks the chain.
    bool other_page() {
        if (!link_open) return true;
        link_open = false;
        if (first_link) {
            first_link = false;
            vorbis_chain = link_has_vorbis;
            return true;
        }
        return !vorbis_chain || link_has_vorbis;
    }

private:
    bool first_link = true;
    bool vorbis_chain = false; // the first link holds a Vorbis stream
    bool link_open = false;    // the pages so far are a link's first pages
    bool link_has_vorbis = false;
};

constexpr const char* broken_chain = "Ogg Vorbis file chains on to a link without a Vorbis stream";

// Converted bytes of every stream read so far.
std::uint64_t decoded_total(const std::map<std::uint32_t, Stream>& streams, std::uint64_t closed) {
    for (const auto& [serial, stream] : streams) closed += decoded_bytes(stream.format, stream.frames);
    return closed;
}

} // namespace

bool ogg_header_acceptable(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || !chunk_tag_is(bytes.data(), "OggS")) return true;
    std::map<std::uint32_t, Stream> streams;
    std::uint64_t closed_bytes = 0; // of streams whose serial a later first page took over
    ChainCheck chain;
    std::size_t at = 0;
    while (bytes.size() - at >= page_header_bytes) {
        const std::uint8_t* page = bytes.data() + at;
        const std::size_t segments = page[at_segment_count];
        if (!chunk_tag_is(page, "OggS")) {
            ++at;
            continue;
        }
        if (bytes.size() - at - page_header_bytes < segments) break;
        const std::uint8_t* lacing = page + page_header_bytes;
        std::size_t body_bytes = 0;
        for (std::size_t i = 0; i < segments; ++i) body_bytes += lacing[i];
        const std::size_t length = page_header_bytes + segments + body_bytes;
        if (bytes.size() - at < length) break;
        if (page_checksum(page, length) != detail::load_le32(page + at_checksum)) {
            ++at;
            continue;
        }
        const std::span<const std::uint8_t> body(lacing + segments, body_bytes);
        const std::uint32_t serial = detail::load_le32(page + at_serial);
        if ((page[at_flags] & first_page_flag) != 0) {
            if (const auto old = streams.find(serial); old != streams.end()) {
                closed_bytes += decoded_bytes(old->second.format, old->second.frames);
                streams.erase(old);
            }
            Stream stream;
            const std::size_t first_packet = segments > 0 ? lacing[0] : 0;
            const bool opened = open_stream(body.first(first_packet), stream);
            chain.first_page(opened && !stream.opus);
            if (opened) {
                if (!pcm_format_acceptable(stream.format, stream.opus ? "Ogg Opus" : "Ogg Vorbis")) return false;
                streams.emplace(serial, stream);
            }
        } else if (!chain.other_page()) {
            return detail::fail(broken_chain);
        }
        if (const auto stream = streams.find(serial); stream != streams.end()) {
            count_packets(lacing, segments, body, stream->second);
        }
        at += length;
    }
    if (!chain.other_page()) return detail::fail(broken_chain);
    return decoded_bytes_acceptable(decoded_total(streams, closed_bytes), "Ogg");
}

} // namespace ov::audio_detail
