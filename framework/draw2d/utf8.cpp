#include "draw2d/utf8.h"

#include <algorithm>
#include <iterator>

namespace ov {
namespace {

constexpr unsigned char continuation_mask = 0xC0;
constexpr unsigned char continuation_bits = 0x80;
constexpr std::uint32_t continuation_payload = 0x3F;
constexpr int continuation_shift = 6;

struct LeadByte {
    unsigned char mask; // bits that identify the lead byte
    unsigned char bits; // their value
    int continuations;  // bytes that must follow
};

// 110xxxxx, 1110xxxx and 11110xxx; the payload is the bits outside the mask.
constexpr LeadByte lead_bytes[] = {{0xE0, 0xC0, 1}, {0xF0, 0xE0, 2}, {0xF8, 0xF0, 3}};

// Bits a form carries: those of its lead byte outside the mask, and six a continuation.
int payload_bits(const LeadByte& form) {
    return 6 - form.continuations + form.continuations * continuation_shift;
}

bool is_continuation(unsigned char byte) {
    return (byte & continuation_mask) == continuation_bits;
}

} // namespace

std::uint32_t decode_utf8(const std::string& text, std::size_t& position) {
    if (position >= text.size()) {
        return replacement_character;
    }
    const auto lead = static_cast<unsigned char>(text[position++]);
    if (lead < 0x80) {
        return lead;
    }
    for (const LeadByte& form : lead_bytes) {
        if ((lead & form.mask) != form.bits) {
            continue;
        }
        std::uint32_t code_point = lead & static_cast<unsigned char>(~form.mask);
        for (int i = 0; i < form.continuations; ++i) {
            if (position >= text.size() || !is_continuation(static_cast<unsigned char>(text[position]))) {
                return replacement_character;
            }
            code_point = (code_point << continuation_shift) |
                         (static_cast<unsigned char>(text[position]) & continuation_payload);
            ++position;
        }
        return code_point;
    }
    return replacement_character;
}

std::string encode_utf8(std::uint32_t code_point) {
    if (code_point < 0x80) {
        return std::string(1, static_cast<char>(code_point));
    }
    // The shortest form that holds it, the longest for what none holds.
    const LeadByte* form = std::begin(lead_bytes);
    while (form + 1 != std::end(lead_bytes) && code_point >> payload_bits(*form) != 0) {
        ++form;
    }
    std::string bytes(static_cast<std::size_t>(form->continuations) + 1, '\0');
    for (int i = form->continuations; i > 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(continuation_bits | (code_point & continuation_payload));
        code_point >>= continuation_shift;
    }
    bytes[0] = static_cast<char>(form->bits | (code_point & static_cast<unsigned char>(~form->mask)));
    return bytes;
}

namespace detail {

std::size_t utf8_character_length(const std::string& text, std::size_t position) {
    if (position >= text.size()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[position]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(length, text.size() - position);
}

} // namespace detail
} // namespace ov
