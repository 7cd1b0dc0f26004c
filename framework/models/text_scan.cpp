#include "models/text_scan.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace ov::detail {
namespace {

// Every power of ten up to 10^10 is a float exactly (5^10 < 2^24), and so is
// every integer up to 2^24.
constexpr float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int max_exact_fraction_digits = 10;
constexpr std::uint64_t max_exact_significand = std::uint64_t(1) << 24;
// Digits that always fit the 64-bit significand (10^19 < 2^64).
constexpr std::ptrdiff_t max_short_digits = 19;
// The one rounded operation is exact only where float arithmetic is done in
// float precision.
constexpr bool float_arithmetic_is_exact = FLT_EVAL_METHOD == 0;

bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') <= 9;
}

const char* read_digits(const char* at, const char* end, std::uint64_t& significand) {
    for (; at != end && is_digit(*at); ++at)
        significand = significand * 10 + static_cast<std::uint64_t>(*at - '0');
    return at;
}

// The common short forms of coordinates ("-12", "0.25", "7.07000"): an
// optional minus sign and digits with an optional point, whose digits as an
// integer and power of ten are both exact floats. One correctly rounded float
// division then gives the nearest float to the decimal, which is what
// from_chars gives. Where the number ends, or null for every other text
// (exponents, long or tiny fractions, inf, nan, no digits), which from_chars
// reads instead.
const char* read_short_decimal(const char* at, const char* end, float& value) {
    if constexpr (!float_arithmetic_is_exact)
        return nullptr;
    const bool negative = at != end && *at == '-';
    if (negative)
        ++at;
    std::uint64_t significand = 0;
    const char* const whole_end = read_digits(at, end, significand);
    const char* number_end = whole_end;
    if (number_end != end && *number_end == '.')
        number_end = read_digits(number_end + 1, end, significand);
    const std::ptrdiff_t fraction_digits = number_end == whole_end ? 0 : number_end - whole_end - 1;
    const std::ptrdiff_t digits = (whole_end - at) + fraction_digits;
    // A point, exponent or digit after the number would make it longer.
    if (digits == 0 || digits > max_short_digits || fraction_digits > max_exact_fraction_digits ||
        significand > max_exact_significand ||
        (number_end != end && (*number_end == '.' || *number_end == 'e' || *number_end == 'E')))
        return nullptr;
    const float magnitude =
        static_cast<float>(significand) / exact_powers_of_ten[static_cast<std::size_t>(fraction_digits)];
    value = negative ? -magnitude : magnitude;
    return number_end;
}

} // namespace

const char* read_int32(const char* at, const char* end, std::int32_t& value) {
    const bool negative = at != end && *at == '-';
    if (negative)
        ++at;
    // Capped once beyond every int32 magnitude, so the sum cannot wrap.
    constexpr std::uint64_t beyond = std::uint64_t(1) << 32;
    std::uint64_t magnitude = 0;
    const char* digit = at;
    for (; digit != end && is_digit(*digit); ++digit)
        magnitude = std::min(beyond, magnitude * 10 + static_cast<std::uint64_t>(*digit - '0'));
    const std::uint64_t limit = negative ? std::uint64_t(1) << 31 : (std::uint64_t(1) << 31) - 1;
    if (digit == at || magnitude > limit)
        return nullptr;
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return digit;
}

bool LineScanner::next(std::string_view& line) {
    if (done_ || rest_.empty())
        return false;
    const void* feed = std::memchr(rest_.data(), '\n', rest_.size());
    if (!feed) {
        line = rest_;
        done_ = true;
        return true;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(feed) - rest_.data());
    line = rest_.substr(0, length);
    rest_.remove_prefix(length + 1);
    return true;
}

std::string_view next_word(std::string_view& rest) {
    const char* at = rest.data();
    const char* const end = at + rest.size();
    while (at != end && is_blank(*at))
        ++at;
    const char* const start = at;
    while (at != end && !is_blank(*at))
        ++at;
    rest = std::string_view(at, static_cast<std::size_t>(end - at));
    return std::string_view(start, static_cast<std::size_t>(at - start));
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool read_float_prefix(std::string_view text, float& value, std::size_t& used) {
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start]))
        ++start;
    std::size_t digits = start;
    // from_chars takes a minus sign but no plus sign, and never a second sign.
    if (digits < text.size() && text[digits] == '+')
        ++digits;
    if (digits < text.size() && digits > start && text[digits] == '-')
        return false;
    const char* first = text.data() + digits;
    const char* last = text.data() + text.size();
    if (const char* short_end = read_short_decimal(first, last, value)) {
        used = static_cast<std::size_t>(short_end - text.data());
        return true;
    }
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Out of float range (1e999, 1e-999) counts as no number: such a value
    // is never a usable coordinate or colour.
    if (result.ec != std::errc{})
        return false;
    used = static_cast<std::size_t>(result.ptr - text.data());
    return true;
}

bool read_float_field(std::string_view& rest, float& value) {
    // The number must end where the word ends.
    std::size_t used = 0;
    if (!read_float_prefix(rest, value, used) || (used < rest.size() && !is_blank(rest[used])))
        return false;
    rest.remove_prefix(used);
    return true;
}

} // namespace ov::detail
