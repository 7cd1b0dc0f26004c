#include "draw2d/image_data_walk.h"

#include "core/byte_order.h"

#include <algorithm>

namespace ov::detail {
namespace {

// The bytes of `bytes` from `at` on; none when `at` is past its end.
std::uint64_t bytes_from(EncodedBytes bytes, std::uint64_t at) {
    return at < bytes.size() ? bytes.size() - at : 0;
}

} // namespace

std::optional<ShortData> tga_short_data(EncodedBytes bytes, std::int64_t width, std::int64_t height) {
    constexpr std::size_t header_bytes = 18;
    constexpr std::uint8_t run_length_types = 8; // added to the type of an image coded in run lengths
    constexpr std::uint8_t repeat_packet = 0x80; // else a packet of literal pixels
    constexpr std::uint8_t packet_count = 0x7F;  // pixels in the packet, less one
    if (bytes.size() < header_bytes) {
        return std::nullopt;
    }
    const bool run_lengths = bytes[2] > run_length_types;
    const std::uint8_t type = run_lengths ? bytes[2] - run_length_types : bytes[2];
    const std::uint64_t pixel_bytes = (std::uint64_t{bytes[16]} + 7) / 8;
    if (type < 1 || type > 3 || pixel_bytes < 1 || pixel_bytes > 4) {
        return std::nullopt; // colour-mapped, true colour and grey only, 8 to 32 bits a pixel
    }
    // An identification field and a colour map (its entries, whatever the
    // first one's number) come before the pixels.
    const std::uint64_t colour_map_bytes =
        bytes[1] != 0 ? std::uint64_t{load_le16(bytes.data() + 5)} * ((std::uint64_t{bytes[7]} + 7) / 8) : 0;
    const std::uint64_t data_start = header_bytes + bytes[0] + colour_map_bytes;
    const std::uint64_t data_bytes = bytes_from(bytes, data_start);
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (!run_lengths) {
        return data_bytes / pixel_bytes < pixels ? std::optional(ShortData{width, height, data_bytes}) : std::nullopt;
    }
    // Packets run on across rows; the decoder reads of the last one only
    // the pixels it still needs.
    std::uint64_t at = data_start;
    std::uint64_t held = 0;
    while (held < pixels && at < bytes.size()) {
        const std::uint8_t packet = bytes[at++];
        const std::uint64_t count = (packet & packet_count) + 1u;
        const std::uint64_t needed =
            (packet & repeat_packet) != 0 ? pixel_bytes : std::min(count, pixels - held) * pixel_bytes;
        if (bytes_from(bytes, at) < needed) {
            break;
        }
        at += needed;
        held += count;
    }
    return held < pixels ? std::optional(ShortData{width, height, data_bytes, held}) : std::nullopt;
}

std::optional<ShortData> qoi_short_data(EncodedBytes bytes, std::int64_t width, std::int64_t height) {
    constexpr std::size_t header_bytes = 14;
    constexpr std::size_t end_marker_bytes = 8; // the decoder reads no chunk that starts inside it
    constexpr std::uint8_t rgb_chunk = 0xFE;
    constexpr std::uint8_t rgba_chunk = 0xFF;
    constexpr std::uint8_t tag_mask = 0xC0; // the 2-bit tag of every other chunk
    constexpr std::uint8_t luma_tag = 0x80;
    constexpr std::uint8_t run_tag = 0xC0;
    constexpr std::uint8_t run_length = 0x3F; // pixels in a run, less one
    const std::uint64_t chunks_end =
        bytes.size() > header_bytes + end_marker_bytes ? bytes.size() - end_marker_bytes : header_bytes;
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    std::uint64_t at = header_bytes;
    std::uint64_t held = 0;
    while (held < pixels && at < chunks_end) {
        const std::uint8_t chunk = bytes[at];
        if (chunk == rgb_chunk) {
            at += 4;
        } else if (chunk == rgba_chunk) {
            at += 5;
        } else if ((chunk & tag_mask) == luma_tag) {
            at += 2;
        } else {
            at += 1; // index, difference or run
        }
        held += (chunk & tag_mask) == run_tag && chunk < rgb_chunk ? (chunk & run_length) + 1u : 1u;
    }
    if (held >= pixels) {
        return std::nullopt;
    }
    return ShortData{width, height, chunks_end - header_bytes, held};
}

} // namespace ov::detail
