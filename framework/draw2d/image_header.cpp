#include "draw2d/image_header.h"

#include "core/byte_order.h"
#include "draw2d/gif_codes.h"
#include "draw2d/image_data_walk.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace ov::detail {
namespace {

// Decimal fields of text headers saturate here: far past any accepted side,
// yet safe to multiply.
constexpr std::int64_t decimal_ceiling = std::int64_t{1} << 31;

bool has(EncodedBytes bytes, std::size_t at, std::size_t count) {
    return at <= bytes.size() && count <= bytes.size() - at;
}

bool starts_with(EncodedBytes bytes, std::size_t at, std::string_view text) {
    return has(bytes, at, text.size()) && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The larger of each side; the first short frame of either.
DeclaredSize larger_sides(DeclaredSize a, const DeclaredSize& b) {
    a.width = std::max(a.width, b.width);
    a.height = std::max(a.height, b.height);
    if (!a.short_frame) {
        a.short_frame = b.short_frame;
    }
    return a;
}

std::string_view as_text(EncodedBytes bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Skips white space and, when `comment` is given, comments that run from it
// to the end of the line ('\r' or '\n').
void skip_space(std::string_view text, std::size_t& at, char comment) {
    while (at < text.size()) {
        if (comment != '\0' && text[at] == comment) {
            while (at < text.size() && text[at] != '\n' && text[at] != '\r') {
                ++at;
            }
        } else if (std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        } else {
            return;
        }
    }
}

std::optional<std::int64_t> read_decimal(std::string_view text, std::size_t& at, char comment = '\0') {
    skip_space(text, at, comment);
    const std::size_t first = at;
    std::int64_t value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        value = std::min(value * 10 + (text[at] - '0'), decimal_ceiling);
        ++at;
    }
    if (at == first) {
        return std::nullopt;
    }
    return value;
}

// A BITMAPINFOHEADER or BITMAPCOREHEADER at `at`; a negative height marks
// top-down rows.
std::optional<DeclaredSize> dib_size(EncodedBytes bytes, std::size_t at) {
    constexpr std::uint32_t core_header_bytes = 12;
    if (!has(bytes, at, 4)) {
        return std::nullopt;
    }
    if (load_le32(bytes.data() + at) == core_header_bytes) {
        if (!has(bytes, at + 4, 4)) {
            return std::nullopt;
        }
        return DeclaredSize{load_le16(bytes.data() + at + 4), load_le16(bytes.data() + at + 6)};
    }
    if (!has(bytes, at + 4, 8)) {
        return std::nullopt;
    }
    const auto width = static_cast<std::int32_t>(load_le32(bytes.data() + at + 4));
    const auto height = static_cast<std::int32_t>(load_le32(bytes.data() + at + 8));
    return DeclaredSize{std::abs(std::int64_t{width}), std::abs(std::int64_t{height})};
}

bool is_jpeg_frame_marker(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A PNM number as the decoder reads it: the one character after its digits
// is taken with it, whatever it is, so "2#3" is 2 and then 3.
std::optional<std::int64_t> read_pnm_number(std::string_view text, std::size_t& at) {
    const std::optional<std::int64_t> value = read_decimal(text, at, '#');
    if (value && at < text.size()) {
        ++at;
    }
    return value;
}

// The next line of an XV header as the decoder reads it: up to a '\n', with
// every '\r' dropped; false when no '\n' ends it.
bool next_xv_line(std::string_view text, std::size_t& at, std::string& line) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
        return false;
    }
    line.clear();
    for (; at < end; ++at) {
        if (text[at] != '\r') {
            line += text[at];
        }
    }
    ++at;
    return true;
}

} // namespace

std::optional<DeclaredSize> bmp_declared_size(EncodedBytes bytes) {
    constexpr std::size_t dib_offset = 14;
    return dib_size(bytes, dib_offset);
}

std::optional<DeclaredSize> ico_declared_size(EncodedBytes bytes) {
    constexpr std::size_t directory_bytes = 6;
    constexpr std::size_t entry_bytes = 16;
    constexpr std::size_t entry_image_offset = 12;
    if (!has(bytes, 0, directory_bytes)) {
        return std::nullopt;
    }
    const std::size_t entries = load_le16(bytes.data() + 4);
    DeclaredSize largest;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory_bytes + i * entry_bytes;
        if (!has(bytes, entry, entry_bytes)) {
            return std::nullopt;
        }
        const std::optional<DeclaredSize> size = dib_size(bytes, load_le32(bytes.data() + entry + entry_image_offset));
        if (!size) {
            return std::nullopt;
        }
        largest = larger_sides(largest, *size);
    }
    return largest;
}

std::optional<DeclaredSize> gif_declared_size(EncodedBytes bytes) {
    constexpr std::size_t screen_bytes = 13;
    constexpr std::uint8_t extension = 0x21;
    constexpr std::uint8_t image = 0x2C;
    constexpr std::uint8_t trailer = 0x3B;
    constexpr std::size_t image_descriptor_bytes = 10;
    constexpr std::uint8_t colour_table_flag = 0x80;
    constexpr std::uint8_t min_code_size = 1;
    constexpr std::uint8_t max_code_size = 8;
    // An LZW code takes at least one bit and stands for at most 4096 pixels
    // (the longest string its table holds), so no frame encodes more pixels
    // than this per byte of its data.
    constexpr std::uint64_t max_pixels_per_data_byte = 8 * 4096;
    if (!has(bytes, 0, screen_bytes)) {
        return std::nullopt;
    }
    DeclaredSize largest{load_le16(bytes.data() + 6), load_le16(bytes.data() + 8)};
    const auto colour_table_bytes = [](std::uint8_t flags) {
        return (flags & colour_table_flag) != 0 ? 3 * (std::size_t{2} << (flags & 7)) : 0;
    };
    // Sized blocks up to an empty one; returns the offset past it and adds
    // the bytes of the blocks that are present to `held`.
    const auto skip_blocks = [&](std::size_t at, std::uint64_t& held) {
        while (has(bytes, at, 1) && bytes[at] != 0) {
            held += std::min<std::uint64_t>(bytes[at], bytes.size() - at - 1);
            at += std::size_t{bytes[at]} + 1;
        }
        return at + 1;
    };
    // Walked as the decoder walks: extensions are skipped, and so is any
    // other stray byte. Every frame counts: the decoder passes over frames it
    // cannot use and decodes a later one.
    std::size_t at = screen_bytes + colour_table_bytes(bytes[10]);
    while (has(bytes, at, 1) && bytes[at] != trailer) {
        if (bytes[at] == extension) {
            std::uint64_t ignored = 0;
            at = skip_blocks(at + 2, ignored);
        } else if (bytes[at] == image && has(bytes, at, image_descriptor_bytes)) {
            const DeclaredSize frame{load_le16(bytes.data() + at + 5), load_le16(bytes.data() + at + 7)};
            largest = larger_sides(largest, frame);
            at += image_descriptor_bytes + colour_table_bytes(bytes[at + 9]);
            // Pixels are at most 8 bits; a larger code size sends the decoder
            // through tables far past its own, and a code size of 0 (a clear
            // code of 1) has it write outside them.
            if (has(bytes, at, 1) && (bytes[at] < min_code_size || bytes[at] > max_code_size)) {
                return std::nullopt;
            }
            // The decoder gives a frame without pixels up after its code size
            // and looks for the next frame inside its data, so the walk does too.
            const bool empty_frame = frame.width == 0 || frame.height == 0;
            if (!empty_frame && has(bytes, at, 1) && !gif_codes_defined(bytes, at + 1, bytes[at])) {
                largest.undefined_code = true;
            }
            std::uint64_t data_bytes = 0;
            at = empty_frame ? at + 1 : skip_blocks(at + 1, data_bytes); // past the code size (and the image data)
            const auto pixels = static_cast<std::uint64_t>(frame.width * frame.height);
            if (!largest.short_frame && pixels > data_bytes * max_pixels_per_data_byte) {
                largest.short_frame = ShortData{frame.width, frame.height, data_bytes};
            }
        } else {
            ++at;
        }
    }
    return largest;
}

std::optional<DeclaredSize> jpeg_declared_size(EncodedBytes bytes) {
    constexpr std::uint8_t start_of_scan = 0xDA;
    constexpr std::uint8_t end_of_image = 0xD9;
    std::size_t at = 2; // past the start-of-image marker
    while (has(bytes, at, 2)) {
        if (bytes[at] != 0xFF) {
            return std::nullopt;
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2; // markers without a segment
            continue;
        }
        if (marker == start_of_scan || marker == end_of_image || !has(bytes, at + 2, 2)) {
            return std::nullopt;
        }
        if (is_jpeg_frame_marker(marker)) {
            if (!has(bytes, at + 5, 4)) {
                return std::nullopt;
            }
            return DeclaredSize{load_be16(bytes.data() + at + 7), load_be16(bytes.data() + at + 5)};
        }
        at += 2 + std::size_t{load_be16(bytes.data() + at + 2)};
    }
    return std::nullopt;
}

std::optional<DeclaredSize> lbm_declared_size(EncodedBytes bytes) {
    constexpr std::size_t chunk_header_bytes = 8;
    std::size_t at = 12; // past "FORM", its length and the form type
    while (has(bytes, at, chunk_header_bytes)) {
        const std::size_t length = load_be32(bytes.data() + at + 4);
        if (starts_with(bytes, at, "BMHD")) {
            if (!has(bytes, at + chunk_header_bytes, 4)) {
                return std::nullopt;
            }
            return DeclaredSize{load_be16(bytes.data() + at + 8), load_be16(bytes.data() + at + 10)};
        }
        if (length > bytes.size()) {
            return std::nullopt;
        }
        at += chunk_header_bytes + length + (length & 1); // chunks are padded to even lengths
    }
    return std::nullopt;
}

std::optional<DeclaredSize> pcx_declared_size(EncodedBytes bytes) {
    if (!has(bytes, 4, 8)) {
        return std::nullopt;
    }
    // The window corners are signed and inclusive.
    const auto corner = [&](std::size_t at) {
        return std::int64_t{static_cast<std::int16_t>(load_le16(bytes.data() + at))};
    };
    return DeclaredSize{corner(8) - corner(4) + 1, corner(10) - corner(6) + 1};
}

std::optional<DeclaredSize> png_declared_size(EncodedBytes bytes) {
    constexpr std::size_t header_width = 16; // signature, chunk length and "IHDR"
    if (!has(bytes, header_width, 8) || !starts_with(bytes, 12, "IHDR")) {
        return std::nullopt;
    }
    return DeclaredSize{load_be32(bytes.data() + header_width), load_be32(bytes.data() + header_width + 4)};
}

std::optional<DeclaredSize> pnm_declared_size(EncodedBytes bytes) {
    const std::string_view text = as_text(bytes);
    std::size_t at = 2; // past "P1" to "P6"
    const std::optional<std::int64_t> width = read_pnm_number(text, at);
    const std::optional<std::int64_t> height = width ? read_pnm_number(text, at) : std::nullopt;
    if (!height) {
        return std::nullopt;
    }
    return DeclaredSize{*width, *height};
}

std::optional<DeclaredSize> qoi_declared_size(EncodedBytes bytes) {
    if (!has(bytes, 4, 8)) {
        return std::nullopt;
    }
    DeclaredSize size{load_be32(bytes.data() + 4), load_be32(bytes.data() + 8)};
    size.short_image = qoi_short_data(bytes, size.width, size.height);
    return size;
}

std::optional<DeclaredSize> tga_declared_size(EncodedBytes bytes) {
    constexpr std::size_t header_bytes = 18;
    if (!has(bytes, 0, header_bytes)) {
        return std::nullopt;
    }
    DeclaredSize size{load_le16(bytes.data() + 12), load_le16(bytes.data() + 14)};
    size.short_image = tga_short_data(bytes, size.width, size.height);
    return size;
}

std::optional<DeclaredSize> tiff_declared_size(EncodedBytes bytes) {
    constexpr std::uint16_t image_width_tag = 256;
    constexpr std::uint16_t image_length_tag = 257;
    constexpr std::uint16_t short_type = 3;
    constexpr std::size_t entry_bytes = 12;
    if (!has(bytes, 0, 8)) {
        return std::nullopt;
    }
    const bool big = bytes[0] == 'M';
    const auto u16 = [&](std::size_t at) { return big ? load_be16(bytes.data() + at) : load_le16(bytes.data() + at); };
    const auto u32 = [&](std::size_t at) { return big ? load_be32(bytes.data() + at) : load_le32(bytes.data() + at); };
    const std::size_t directory = u32(4);
    if (!has(bytes, directory, 2)) {
        return std::nullopt;
    }
    const std::size_t entries = u16(directory);
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * entry_bytes;
        if (!has(bytes, entry, entry_bytes)) {
            return std::nullopt;
        }
        const std::uint16_t tag = u16(entry);
        const std::int64_t value =
            u16(entry + 2) == short_type ? std::int64_t{u16(entry + 8)} : std::int64_t{u32(entry + 8)};
        if (tag == image_width_tag) {
            width = value;
        } else if (tag == image_length_tag) {
            height = value;
        }
    }
    if (!width || !height) {
        return std::nullopt;
    }
    return DeclaredSize{*width, *height};
}

std::optional<DeclaredSize> webp_declared_size(EncodedBytes bytes) {
    constexpr std::size_t chunk_data = 20; // past "RIFF", its length, "WEBP" and the chunk header
    constexpr std::uint32_t side_14_bits = 0x3FFF;
    if (starts_with(bytes, 12, "VP8 ") && has(bytes, chunk_data + 6, 4)) {
        return DeclaredSize{load_le16(bytes.data() + chunk_data + 6) & side_14_bits,
                            load_le16(bytes.data() + chunk_data + 8) & side_14_bits};
    }
    if (starts_with(bytes, 12, "VP8L") && has(bytes, chunk_data + 1, 4)) {
        const std::uint32_t bits = load_le32(bytes.data() + chunk_data + 1);
        return DeclaredSize{(bits & side_14_bits) + 1, ((bits >> 14) & side_14_bits) + 1};
    }
    if (starts_with(bytes, 12, "VP8X") && has(bytes, chunk_data + 4, 6)) {
        return DeclaredSize{std::int64_t{load_le24(bytes.data() + chunk_data + 4)} + 1,
                            std::int64_t{load_le24(bytes.data() + chunk_data + 7)} + 1};
    }
    return std::nullopt;
}

std::optional<DeclaredSize> xcf_declared_size(EncodedBytes bytes) {
    constexpr std::size_t signature_bytes = 14; // "gimp xcf file" or "gimp xcf vNNN", then a zero
    if (!has(bytes, signature_bytes, 8)) {
        return std::nullopt;
    }
    return DeclaredSize{load_be32(bytes.data() + signature_bytes), load_be32(bytes.data() + signature_bytes + 4)};
}

std::optional<DeclaredSize> xv_declared_size(EncodedBytes bytes) {
    // The decoder skips every line after "P7 332" up to one that begins with
    // "#END_OF_COMMENTS" and reads "width height" from the line after it; a
    // line beginning with "#BUILTIN:" before that means no pixels.
    const std::string_view text = as_text(bytes);
    std::size_t at = 0;
    std::string line;
    if (!next_xv_line(text, at, line)) {
        return std::nullopt;
    }
    bool found = false;
    while (!found && next_xv_line(text, at, line)) {
        if (line.starts_with("#BUILTIN:")) {
            return std::nullopt;
        }
        found = line.starts_with("#END_OF_COMMENTS");
    }
    if (!found || !next_xv_line(text, at, line)) {
        return std::nullopt;
    }
    std::size_t in_line = 0;
    const std::optional<std::int64_t> width = read_decimal(line, in_line);
    const std::optional<std::int64_t> height = width ? read_decimal(line, in_line) : std::nullopt;
    if (!height) {
        return std::nullopt;
    }
    return DeclaredSize{*width, *height};
}

} // namespace ov::detail
