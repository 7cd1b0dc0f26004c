// The text readers' number scanning against std::from_chars, which it must
// match bit for bit (a table of edge forms and many random texts), and files
// read as blocks of whole lines.

#include "models/text_scan.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace ov_test {
namespace {

// Runs the number readers and std::from_chars over the same texts and compares whether each
// succeeded, the value, and how many characters were used. A failure gives a default record, so
// two refusals are equal whatever was left in the output variables. Floats are held as bit
// patterns, which tells -0 from 0 and lets a NaN equal itself. The texts come from a fixed table
// and from a seeded generator. The last test joins the blocks of a file again and checks where
// they end.
struct FloatRead {
    bool ok = false;
    std::uint32_t bits = 0;
    std::size_t used = 0;
    friend bool operator==(const FloatRead&, const FloatRead&) = default;
};

// What read_float_prefix promises, from std::from_chars alone.
FloatRead expected_float(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && ov::detail::is_blank(text[start])) ++start;
    // from_chars skips no white space and takes no plus sign, so both are stepped over here. The
    // count still starts at the beginning of the text: "  2.5" uses 5 characters and "+1" uses 2.
    std::size_t first = start;
    if (first < text.size() && text[first] == '+') {
        ++first;
        // Without this, dropping the plus of "+-1" would leave "-1", a valid number.
        if (first < text.size() && text[first] == '-') return {};
    }
    float value = 0.0f;
    const auto result =
        std::from_chars(text.data() + first, text.data() + text.size(), value, std::chars_format::general);
    // The error covers texts that are no number and numbers out of range alike, so "3.5e38", too
    // large for a float, is a refusal and not infinity.
    if (result.ec != std::errc{}) return {};
    return {true, std::bit_cast<std::uint32_t>(value), static_cast<std::size_t>(result.ptr - text.data())};
}

FloatRead actual_float(std::string_view text) {
    float value = 0.0f;
    std::size_t used = 0;
    if (!ov::detail::read_float_prefix(text, value, used)) return {};
    return {true, std::bit_cast<std::uint32_t>(value), used};
}

struct IntRead {
    bool ok = false;
    std::int32_t value = 0;
    std::size_t used = 0;
    friend bool operator==(const IntRead&, const IntRead&) = default;
};

// Neither blanks nor a plus are stepped over here, so " " and "+1" are refused. Reading stops at
// the first character that is no digit: "12/34" gives 12 with 2 used, and "0x10" gives 0 with 1
// used.
IntRead expected_int(std::string_view text) {
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (result.ec != std::errc{}) return {};
    return {true, value, static_cast<std::size_t>(result.ptr - text.data())};
}

IntRead actual_int(std::string_view text) {
    std::int32_t value = 0;
    // The reader returns the place after the last digit, or null when it refuses the text.
    const char* end = ov::detail::read_int32(text.data(), text.data() + text.size(), value);
    if (!end) return {};
    return {true, value, static_cast<std::size_t>(end - text.data())};
}

// Both readers run over the whole table. 16777217 is 2^24 + 1, which a float cannot hold and which
// rounds to the even 16777216. 1.000000059604644775390625 lies exactly between 1 and the next
// float and gives 1; the longer text with a last 1 far behind lies just above and rounds up.
// 4294967297 would wrap to 1 in 32 bits, and the long runs of zeros before 42 must not count as
// overflow.
const char* const edge_texts[] = {
    "0",
    "-0",
    "+0",
    "00",
    "1",
    "-1",
    "+1",
    "+-1",
    "--1",
    "-+1",
    "5.",
    "-5.",
    ".5",
    "-.5",
    "+.5",
    ".",
    "-",
    "+",
    "",
    " ",
    "  2.5",
    "\t-3",
    "1.",
    "1.2.3",
    "1..2",
    "0.1",
    "0.2",
    "0.3",
    "0.7",
    "7.07000",
    "0.00141",
    "1e",
    "1e+",
    "1e5",
    "1E-5",
    "1.5e",
    "2.5x",
    "3/4",
    "0x10",
    "inf",
    "-inf",
    "nan",
    "infinity",
    "16777216",
    "16777217",
    "16777218",
    "-16777217",
    "1677721.7",
    "167772.17",
    "0.0000000001",
    "0.00000000001",
    "1.0000000000",
    "1.00000000000",
    "99999999999999999999",
    "9999999999999999999",
    "1234567890.1234567890",
    "3.4028235e38",
    "3.5e38",
    "1e-46",
    "1e-39",
    "1.00000005960464477539062500000000001",
    "1.000000059604644775390625",
    "0.000000000000000000000000000000000000000000001401298464324817",
    "123456789012345678901234567890",
    "00000000000000000000000001.5",
    "1_0",
    "e5",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "4294967296",
    "4294967297",
    "18446744073709551616",
    "0000000000000000000000000000042",
    "-0000000000000000000000000000042",
    "12 34",
    "12/34",
    "12.",
};

TEST(TextScan, FloatsReadAsFromCharsReadsThemOnEdgeForms) {
    for (const char* text : edge_texts) EXPECT_EQ(actual_float(text), expected_float(text)) << '"' << text << '"';
}

TEST(TextScan, IntegersReadAsFromCharsReadsThemOnEdgeForms) {
    for (const char* text : edge_texts) EXPECT_EQ(actual_int(text), expected_int(text)) << '"' << text << '"';
}

// Random texts of number characters, numbers printed in the common formats,
// and the shortest forms of random float bit patterns.
std::vector<std::string> random_texts() {
    // The fixed seed gives the same texts on each run, so a mismatch can be repeated.
    std::mt19937_64 random(31);
    std::vector<std::string> texts;
    // The digits stand in it four times, 40 of 48 characters, so that many of the texts begin with
    // a readable number.
    const std::string alphabet = "0123456789012345678901234567890123456789.-+eE /x";
    for (int i = 0; i < 200000; ++i) {
        std::string text(1 + random() % 14, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    const char* const formats[] = {"%.1f", "%.3f", "%.5f", "%.6f", "%.7f", "%.9f", "%.10f", "%.12f",
                                   "%.6g", "%.7g", "%.9g", "%g",   "%e",   "%.0f", "%.2f"};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    char buffer[64];
    for (int i = 0; i < 400000; ++i) {
        // The exponent runs from -40 to 19, so magnitudes stay below 2^19 = 524,288 and the
        // longest printed form fits the buffer easily.
        const double magnitude = std::ldexp(unit(random), static_cast<int>(random() % 60) - 40);
        const double value = random() % 2 ? magnitude : -magnitude;
        std::snprintf(buffer, sizeof buffer, formats[random() % std::size(formats)], value);
        texts.emplace_back(buffer);
        const auto bits = static_cast<std::uint32_t>(random());
        const auto [end, failure] =
            std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<float>(bits), std::chars_format::fixed);
        // to_chars writes no terminating zero, so the end is passed along. Random bits can also be
        // an infinity or a NaN, which are written as words.
        if (failure == std::errc{}) texts.emplace_back(buffer, end);
        // The range is -5,000,000,000 to 4,999,999,999, beyond 32 bits on both sides. The shift by
        // 0 to 33 bits then spreads the lengths down to 0 and -1.
        const auto integer = static_cast<std::int64_t>(random() % 10000000000ull) - 5000000000ll;
        texts.push_back(std::to_string(integer >> (random() % 34)));
    }
    return texts;
}

TEST(TextScan, NumbersReadAsFromCharsReadsThemOnRandomTexts) {
    int float_mismatches = 0, int_mismatches = 0;
    for (const std::string& text : random_texts()) {
        // The counter goes up only on a mismatch, and just the first ten of each kind are printed;
        // a broken reader would otherwise report up to 1.4 million texts.
        if (actual_float(text) != expected_float(text) && ++float_mismatches <= 10)
            ADD_FAILURE() << "float \"" << text << '"';
        if (actual_int(text) != expected_int(text) && ++int_mismatches <= 10) ADD_FAILURE() << "int \"" << text << '"';
    }
    EXPECT_EQ(float_mismatches, 0);
    EXPECT_EQ(int_mismatches, 0);
}

// Lines that cross the read pieces, one longer than three pieces, and a last
// line with and without its line feed.
TEST(TextScan, FilesComeInBlocksOfWholeLines) {
    const ov_test::TempDir dir;
    std::string text;
    // Line lengths go from 0 to 96 and start again, so empty lines are among them.
    for (std::size_t k = 0; text.size() < 2 * ov::detail::line_block_bytes; ++k)
        text += std::string(k % 97, 'a' + static_cast<char>(k % 26)) + "\n";
    text += std::string(3 * ov::detail::line_block_bytes + 5, 'x') + "\nlast";
    for (const std::string& whole : {text, text + "\n"}) {
        const ov::detail::RegularFile file(write_text(dir.path(), "lines.txt", whole));
        std::string joined;
        int blocks = 0;
        const auto read = ov::detail::read_line_blocks(file, [&](const char* block, std::size_t size) {
            joined.append(block, size);
            ++blocks;
            // Returning false stops the reading, so a block that ends inside a line shows up as a
            // result of stopped. Only the block that completes the file may end without a line
            // feed.
            return joined.size() == whole.size() || joined.back() == '\n';
        });
        EXPECT_EQ(read, ov::detail::LineBlocksRead::whole);
        EXPECT_EQ(joined, whole); // every block but the last ended after a line feed
        EXPECT_GE(blocks, 3);
        int taken = 0;
        // The same file object is read again and starts from the beginning. The callback refuses
        // at its second block, and no third call may follow.
        EXPECT_EQ(ov::detail::read_line_blocks(file, [&](const char*, std::size_t) { return ++taken < 2; }),
                  ov::detail::LineBlocksRead::stopped);
        EXPECT_EQ(taken, 2);
    }
}

} // namespace
} // namespace ov_test
