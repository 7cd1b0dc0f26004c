/*
 * Decodes the two text forms found in glTF URIs, base64 payloads and percent escapes. Both
 * decoders make one pass, look characters up through small helpers that return -1 for a character
 * outside their set, and build a new buffer. Malformed input raises no error: base64 skips it and
 * percent decoding copies it through.
 */
#include "models/gltf_uri.h"

namespace ov::detail {
namespace {

constexpr int not_base64 = -1;
constexpr int bits_per_char = 6;
constexpr int bits_per_byte = 8;

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return not_base64;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::vector<std::uint8_t> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> out;
    // An upper bound on the output, as four characters give three bytes and the extra 3 covers a
    // partial group.
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t pending = 0;
    int pending_bits = 0;
    for (const char c : text) {
        const int value = base64_value(c);
        if (value == not_base64) {
            continue;
        }
        pending = (pending << bits_per_char) | static_cast<std::uint32_t>(value);
        pending_bits += bits_per_char;
        // At most 6 bits are left over, so one character completes at most one byte. For "TWE=",
        // 19 and 22 make the 12-bit value 1238: 1238 >> 4 is 77, 'M', and 6 stays pending. Then 4
        // makes 388, and 388 >> 2 is 97, 'a'.
        if (pending_bits >= bits_per_byte) {
            pending_bits -= bits_per_byte;
            out.push_back(static_cast<std::uint8_t>(pending >> pending_bits));
            pending &= (1u << pending_bits) - 1;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist, so a trailing "%4" is copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            // Steps over the digits, so decoded output is not decoded again: "%2541" becomes
            // "%41", not "A".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace ov::detail
