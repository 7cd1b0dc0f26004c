#pragma once
// The small UTF-8 readers of the text module, and its writer. The readers do
// not validate: they only decide where characters start and what they stand
// for. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ov {

// What a byte sequence that is no character decodes to.
inline constexpr std::uint32_t replacement_character = 0xFFFD;

// The code point starting at `position` (which must lie inside the text), and
// `position` moved past every byte accepted. A byte that cannot start a
// sequence gives U+FFFD and is skipped; a sequence cut short by the end or by
// a byte that does not continue it gives U+FFFD with `position` left on that
// byte, so it is read again. Overlong forms, surrogates and values above
// U+10FFFF pass unchecked.
std::uint32_t decode_utf8(const std::string& text, std::size_t& position);

// The UTF-8 bytes of a code point: one to four of them, in the longest form
// for values above U+10FFFF (cut to 21 bits), as decode_utf8 reads them back.
std::string encode_utf8(std::uint32_t code_point);

namespace detail {

// Bytes of the character whose lead byte is text[position], read from the
// lead byte alone (4 from 0xF0, 3 from 0xE0, 2 from 0xC0, else 1) and cut at
// the end of the text.
std::size_t utf8_character_length(const std::string& text, std::size_t position);

} // namespace detail
} // namespace ov
