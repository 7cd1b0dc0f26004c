#pragma once
// Line and word scanning shared by the text model readers. Numbers are read
// as std::from_chars reads them (short decimals and integers by hand, for
// speed, with the same results), so they never depend on the C or C++
// locale.
//
// Any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ov::detail {

// Blank, tab, carriage return, vertical tab and form feed: a carriage return
// before a line feed stays on the line and counts as white space. Inline:
// the readers test every character of their text.
inline bool is_blank(char c) {
    // Tab to carriage return are 9 to 13; of them only the line feed is no
    // blank.
    return c == ' ' || (static_cast<unsigned char>(c - '\t') <= '\r' - '\t' && c != '\n');
}

// Yields the text's lines, split at each line feed (which is dropped).
class LineScanner {
public:
    LineScanner(const char* text, std::size_t size) : rest_(text, size) {}
    // False once the text is used up; a text ending in a line feed has no
    // empty last line.
    bool next(std::string_view& line);

private:
    std::string_view rest_;
    bool done_ = false;
};

// The next white-space separated word of `rest`, which moves past it; empty
// when none is left.
std::string_view next_word(std::string_view& rest);
// `text` without leading and trailing white space.
std::string_view trim_blanks(std::string_view text);

// A float at the start of `text` after leading white space, with an optional
// sign, in decimal or exponent form ("inf" and "nan" included); `used` is the
// count of characters consumed, white space included. False when no number
// starts there or it lies beyond the float range.
bool read_float_prefix(std::string_view text, float& value, std::size_t& used);
// The next word of `rest` as a float; false when there is none or anything
// of it is not the number. On success `rest` moves past the word; on failure
// it is left somewhere within the text.
bool read_float_field(std::string_view& rest, float& value);

// A base-10 integer at `at` with an optional minus sign, as
// std::from_chars reads an int32: where its digits end, or null when no digit
// follows the sign or the number lies beyond the int32 range.
const char* read_int32(const char* at, const char* end, std::int32_t& value);

} // namespace ov::detail
