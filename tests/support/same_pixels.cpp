/*
 * Finds the first byte where two pictures differ and turns its offset into a column, row and
 * channel for the failure message.
 */
#include "same_pixels.h"

#include <algorithm>

namespace ov_test {

::testing::AssertionResult same_pixels(const std::vector<std::uint8_t>& actual,
                                       const std::vector<std::uint8_t>& expected, int width) {
    // Unequal sizes must return here, because std::mismatch below reads as many bytes of expected
    // as actual holds.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size();
    }
    const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin());
    if (differ.first == actual.end()) return ::testing::AssertionSuccess();
    const auto at = static_cast<std::size_t>(differ.first - actual.begin());
    // With width 8, byte 53 is pixel 13, reported as column 5, row 1, channel 1.
    const std::size_t pixel = at / 4;
    return ::testing::AssertionFailure() << "pixel " << pixel % static_cast<std::size_t>(width) << ", "
                                         << pixel / static_cast<std::size_t>(width) << ", channel " << at % 4 << ": "
                                         << int{*differ.first} << " against " << int{*differ.second};
}

} // namespace ov_test
