#pragma once
// A bitmap freed at the end of a test, whatever the test's outcome.

#include "draw2d/bitmap.h"

#include <memory>

namespace ov_test {

struct BitmapDeleter {
    void operator()(ov::Bitmap* bitmap) const { ov::destroy_bitmap(bitmap); }
};
using BitmapPtr = std::unique_ptr<ov::Bitmap, BitmapDeleter>;

} // namespace ov_test
