#pragma once
// Fixtures shared by the bitmap tests: test bitmaps, a display opened on the
// recording renderer, and small helpers over its call log. Scratch folders and
// files come from scratch_files.h.

#include "bitmap_ptr.h"
#include "core/display.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "recording_renderer.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ov_test {

// A w x h memory bitmap whose pixel (x, y) is (x, y, x + y, 255).
BitmapPtr gradient_bitmap(int w, int h);

// Pixel (x, y) of a bitmap's CPU copy.
ov::Colour pixel_at(const ov::Bitmap& bitmap, int x, int y);

// A 64 x 48 display whose renderer records every call; the log is empty and
// the last error clear when a test starts.
class RecordingDisplayTest : public ::testing::Test {
protected:
    static constexpr int screen_w = 64;
    static constexpr int screen_h = 48;

    void SetUp() override;

    ov::test::RecordingLog& log() { return *recording.log; }
    // The names of the calls recorded so far that are in `wanted`, in order.
    std::vector<std::string> calls_among(const std::vector<std::string>& wanted) const;

    ov::test::ScopedRecordingRenderer recording;
};

} // namespace ov_test
