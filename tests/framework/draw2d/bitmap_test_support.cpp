/*
 * Builds the bitmaps and the display that the draw2d tests work on. Writing and reading pixels
 * both go through pixel_offset, so they agree on the layout. SetUp clears the log after opening
 * the display, which leaves calls_among to report only what the test itself causes.
 */
#include "bitmap_test_support.h"

namespace ov_test {

BitmapPtr gradient_bitmap(int w, int h) {
    BitmapPtr bitmap(ov::create_bitmap(w, h));
    if (bitmap) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = bitmap->pixels.data() + ov::detail::pixel_offset(*bitmap, x, y);
                // Coordinates wrap at 256: column 300 stores 44.
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(x + y);
                p[3] = 255;
            }
        }
    }
    return bitmap;
}

ov::Colour pixel_at(const ov::Bitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.pixels.data() + ov::detail::pixel_offset(bitmap, x, y);
    return ov::Colour(p[0], p[1], p[2], p[3]);
}

void RecordingDisplayTest::SetUp() {
    ASSERT_TRUE(ov::set_gfx_mode(1, screen_w, screen_h, 0, 0)) << ov::last_error();
    log().clear();
    ov::clear_error();
}

std::vector<std::string> RecordingDisplayTest::calls_among(const std::vector<std::string>& wanted) const {
    return recording.log->names_among(wanted);
}

} // namespace ov_test
