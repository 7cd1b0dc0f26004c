// A program that starts loads and ends without shutting the display down
// still exits normally: the pool joins its workers at exit. The check is this
// binary's own exit status.

#include "async/async_load.h"
#include "bitmap_ptr.h"
#include "draw2d/bitmap.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

namespace {

TEST(AsyncExit, LoadsLeftAtExitDoNotStopTheProgramFromEndingNormally) {
    static ov_test::TempDir dir;
    ov_test::BitmapPtr bitmap(ov::create_bitmap(2, 2));
    const std::string png = (dir.path() / "a.png").string();
    ASSERT_TRUE(ov::save_bitmap(bitmap.get(), png));
    static ov::AsyncHandle left_behind = ov::load_bitmap_async(png);
    static ov::AsyncHandle also_left = ov::load_bitmap_async((dir.path() / "missing.png").string());
    SUCCEED();
}

} // namespace
