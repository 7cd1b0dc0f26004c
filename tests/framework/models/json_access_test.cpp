// The JSON access layer the model readers share: lookups by reference with
// the library's own errors, saturating integers and floats checked after
// narrowing.

#include "models/json_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace ov_test {
namespace {

using ov::detail::Json;

// Checks how JSON members are looked up and how numbers are narrowed to 32-bit integers and
// floats. Error cases run twice through error_of, once with the access function and once with the
// matching JSON library call, and the two texts must be equal. error_of catches only the library's
// exceptions, so anything else thrown ends the test. The number tests run tables of JSON text,
// which pins the exact edges of each range.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Json::exception& error) {
        return error.what();
    }
    return "(no exception)";
}

TEST(JsonAccess, LookupsByReferenceWithTheLibrarysErrors) {
    const Json doc = Json::parse(R"({"a": [1, 2], "s": "x", "n": 2.5})");
    // Comparing addresses shows that the result is the element inside doc and not a copy.
    EXPECT_EQ(ov::detail::find_member(doc, "a"), &doc["a"]);
    EXPECT_EQ(ov::detail::find_member(doc, "missing"), nullptr);
    EXPECT_EQ(&ov::detail::member_or(doc, "missing", ov::detail::empty_json_object()),
              &ov::detail::empty_json_object());
    EXPECT_EQ(&ov::detail::member_or(doc, "a", ov::detail::empty_json_array()), &doc["a"]);
    EXPECT_EQ(ov::detail::scalar_member<std::string>(doc, "s", "d"), "x");
    EXPECT_EQ(ov::detail::scalar_member<std::string>(doc, "t", "d"), "d");
    EXPECT_EQ(ov::detail::scalar_member<double>(doc, "n", 0.0), 2.5);
    // The same texts the library's value() gives.
    const Json array = Json::array();
    EXPECT_EQ(error_of([&] { ov::detail::find_member(array, "k"); }), error_of([&] { (void)array.value("k", 0); }));
    EXPECT_EQ(error_of([&] { ov::detail::scalar_member<std::string>(doc, "n", ""); }),
              error_of([&] { (void)doc.value("n", std::string()); }));
}

TEST(JsonAccess, IntegersSaturateInsteadOfOverflowing) {
    struct Case {
        const char* text;
        std::int32_t as_int;
        std::uint32_t as_uint;
    };
    constexpr std::int32_t imax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t imin = std::numeric_limits<std::int32_t>::min();
    constexpr std::uint32_t umax = std::numeric_limits<std::uint32_t>::max();
    // Fractions are cut towards zero before the range applies: 2147483647.5 is over the signed
    // limit but still fits unsigned as 2147483647. Negative input gives 0 for the unsigned type.
    const Case cases[] = {
        {"7", 7, 7},
        {"-7", -7, 0},
        {"2.9", 2, 2},
        {"-2.9", -2, 0},
        {"true", 1, 1},
        {"false", 0, 0},
        {"1e30", imax, umax},
        {"-1e30", imin, 0},
        {"4294967296", imax, umax},
        {"18446744073709551615", imax, umax},
        {"-9223372036854775808", imin, 0},
        {"2147483647.5", imax, 2147483647u},
    };
    for (const Case& c : cases) {
        const Json value = Json::parse(c.text);
        EXPECT_EQ(ov::detail::saturating_integer<std::int32_t>(value), c.as_int) << c.text;
        EXPECT_EQ(ov::detail::saturating_integer<std::uint32_t>(value), c.as_uint) << c.text;
    }
    // Not reachable from parsed text (the parser refuses 1e400), but from values built in code.
    EXPECT_EQ(ov::detail::saturating_integer<int>(Json(std::numeric_limits<double>::quiet_NaN())), imax);
    EXPECT_EQ(ov::detail::saturating_integer<int>(Json(-std::numeric_limits<double>::infinity())), imin);
    const Json doc = Json::parse(R"({"i": 1e99, "s": "3"})");
    // The fallback 5 is for a missing key only; a number that is present but too large saturates,
    // and a string is an error even if it holds digits.
    EXPECT_EQ(ov::detail::saturating_member<int>(doc, "i", 5), imax);
    EXPECT_EQ(ov::detail::saturating_member<int>(doc, "none", 5), 5);
    EXPECT_EQ(error_of([&] { ov::detail::saturating_member<int>(doc, "s", 0); }),
              error_of([&] { (void)doc["s"].get<int>(); }));
}

TEST(JsonAccess, FloatsAreFiniteAfterNarrowing) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The limit is judged after rounding to float. 3.40282356e38 lies just above the largest float
    // but rounds down to it, while 3.4028235677973366e38 is the halfway point and rounds to
    // infinity. 1e-50 becomes zero, which is finite.
    for (const Case& c :
         {Case{"1.5", true}, Case{"-3", true}, Case{"3.4028234663852886e38", true}, Case{"3.40282356e38", true},
          Case{"3.4028235677973366e38", false}, Case{"1e300", false}, Case{"-1e39", false}, Case{"1e-50", true},
          Case{"true", false}, Case{"\"1\"", false}, Case{"null", false}}) {
        // A value no case contains, so a refused input that still wrote to the output would show.
        float value = 7.0f;
        EXPECT_EQ(ov::detail::finite_float(Json::parse(c.text), value), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(value, 7.0f) << c.text;
        }
    }
}

} // namespace
} // namespace ov_test
