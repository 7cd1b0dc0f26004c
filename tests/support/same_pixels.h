#pragma once
// Compares two RGBA8 pictures of the same size, rows top down, and names the
// first pixel and channel where they differ.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ov_test {

// Success when `actual` and `expected` hold the same bytes; otherwise a
// failure that says where the first difference lies in a picture `width`
// pixels wide, and both values there.
::testing::AssertionResult same_pixels(const std::vector<std::uint8_t>& actual,
                                       const std::vector<std::uint8_t>& expected, int width);

} // namespace ov_test
