#pragma once
// Line and word scanning shared by the text model readers. Numbers are read
// as std::from_chars reads them (short decimals and integers by hand, for
// speed, with the same results), so they never depend on the C or C++
// locale.
//
// Any thread.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "core/regular_file.h"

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

// Whole files are read this much at a time into one buffer, kept in the
// caches while its lines are read (bytes).
inline constexpr std::size_t line_block_bytes = std::size_t(1) << 20;

enum class LineBlocksRead { whole, stopped, unreadable };

// Hands the `file.size()` bytes of `file` to `take` in blocks of whole lines
// (each ends just after a line feed, the last at the end of the file), read
// line_block_bytes at a time into one reused buffer, which grows only to hold
// a longer line. Stops early when `take` returns false. Unreadable when a
// read fails or the file has become shorter.
LineBlocksRead read_line_blocks(const RegularFile& file, const std::function<bool(const char*, std::size_t)>& take);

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

inline bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') <= 9;
}

// The numbers below are inline: the readers call them for every number of a
// file, and most numbers take the short path.

// Digit sums stop growing here, above every int32 magnitude and every exact
// float significand, so they never wrap however many digits follow.
inline constexpr std::uint64_t digit_sum_cap = std::uint64_t(1) << 33;

inline constexpr std::uint64_t powers_of_ten_to_8[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Eight digits, their values in the bytes of `values` from the first digit in
// the lowest byte, as one number (three multiplications instead of eight).
inline std::uint64_t eight_digits(std::uint64_t values) {
    values = values * 10 + (values >> 8);
    return (((values & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((values >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
           32;
}

// Appends the run of digits at `at` to `sum` (capped at digit_sum_cap) and
// returns where the run ends; eight characters at a time while eight are
// left before `end` (on little-endian machines, where the first character
// is the lowest byte).
inline const char* read_digits(const char* at, const char* end, std::uint64_t& sum) {
    constexpr std::uint64_t zeros = 0x3030303030303030ull;
    constexpr std::uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0ull;
    while (std::endian::native == std::endian::little && end - at >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, at, sizeof chunk);
        // Non-zero in each byte that is no digit: outside 0x30..0x3F, or
        // above 0x39. A carry out of such a byte only spoils later bytes.
        const std::uint64_t non_digits =
            ((chunk & high_nibbles) ^ zeros) | (((chunk + 0x0606060606060606ull) & high_nibbles) ^ zeros);
        const int count = non_digits == 0 ? 8 : std::countr_zero(non_digits) / 8;
        if (count == 0) return at;
        // Borrows also run only into later bytes, which the shift drops; the
        // digits move up behind leading zeros.
        const std::uint64_t digits = (chunk - zeros) << (8 * (8 - count));
        sum = std::min(digit_sum_cap, sum * powers_of_ten_to_8[count] + eight_digits(digits));
        at += count;
        if (count < 8) return at;
    }
    for (; at != end && is_digit(*at); ++at)
        sum = std::min(digit_sum_cap, sum * 10 + static_cast<std::uint64_t>(*at - '0'));
    return at;
}

// Every power of ten up to 10^10 is a float exactly (5^10 < 2^24), and so is
// every integer up to 2^24.
inline constexpr float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
inline constexpr std::ptrdiff_t max_exact_fraction_digits = 10;
inline constexpr std::uint64_t max_exact_significand = std::uint64_t(1) << 24;
// The one rounded operation is exact only where float arithmetic is done in
// float precision.
inline constexpr bool float_arithmetic_is_exact = FLT_EVAL_METHOD == 0;

// The common short forms of coordinates ("-12", "0.25", "7.07000"): an
// optional minus sign and digits with an optional point, whose digits as an
// integer and power of ten are both exact floats. One correctly rounded float
// division then gives the nearest float to the decimal, which is what
// from_chars gives. Where the number ends, or null for every other text
// (exponents, long or tiny fractions, inf, nan, no digits), which from_chars
// reads instead.
inline const char* read_short_decimal(const char* at, const char* end, float& value) {
    if constexpr (!float_arithmetic_is_exact) return nullptr;
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    std::uint64_t significand = 0;
    const char* const whole_end = read_digits(at, end, significand);
    const char* number_end = whole_end;
    std::ptrdiff_t fraction_digits = 0;
    if (number_end != end && *number_end == '.') {
        number_end = read_digits(number_end + 1, end, significand);
        fraction_digits = number_end - whole_end - 1;
    }
    const std::ptrdiff_t digits = (whole_end - at) + fraction_digits;
    // A point or exponent after the number would make it longer.
    if (digits == 0 || fraction_digits > max_exact_fraction_digits || significand > max_exact_significand ||
        (number_end != end && (*number_end == '.' || *number_end == 'e' || *number_end == 'E')))
        return nullptr;
    const float magnitude =
        static_cast<float>(significand) / exact_powers_of_ten[static_cast<std::size_t>(fraction_digits)];
    value = negative ? -magnitude : magnitude;
    return number_end;
}

// read_float_field for every form of number.
bool read_float_field_in_full(std::string_view& rest, float& value);

// The next word of `rest` as a float; false when there is none or anything
// of it is not the number. On success `rest` moves past the word; on failure
// it is left somewhere within the text.
inline bool read_float_field(std::string_view& rest, float& value) {
    const char* at = rest.data();
    const char* const end = at + rest.size();
    while (at != end && is_blank(*at)) ++at;
    const char* const number_end = read_short_decimal(at, end, value);
    if (!number_end || (number_end != end && !is_blank(*number_end))) return read_float_field_in_full(rest, value);
    rest = std::string_view(number_end, static_cast<std::size_t>(end - number_end));
    return true;
}

// A base-10 integer at `at` with an optional minus sign, as
// std::from_chars reads an int32: where its digits end, or null when no digit
// follows the sign or the number lies beyond the int32 range.
inline const char* read_int32(const char* at, const char* end, std::int32_t& value) {
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    std::uint64_t magnitude = 0;
    const char* const digits_end = read_digits(at, end, magnitude);
    const std::uint64_t limit = negative ? std::uint64_t(1) << 31 : (std::uint64_t(1) << 31) - 1;
    if (digits_end == at || magnitude > limit) return nullptr;
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return digits_end;
}

} // namespace ov::detail
