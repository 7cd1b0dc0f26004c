// A thousand textures alive at once on every back end: each bitmap uploads
// and is drawn as its own sprite, giving the same picture everywhere.

#include "every_backend.h"

#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/sprite.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives each sprite of a 40 by 25 grid its own bitmap and colour, uploads them all, then draws
// them in one frame. The screen is read back and one pixel per cell compared with the colour
// recomputed from the same index.
constexpr int columns = 40;
constexpr int rows = 25; // 1,000 textures
constexpr int side = 2;  // of each sprite, in pixels

// Red encodes the column and green the row, so no two indices share a colour: 41 gives (16, 15,
// 135). Red peaks at 244 and green at 245, so the casts never wrap, and no colour matches the
// black clear.
ov::Colour colour_of(int i) {
    return ov::Colour(static_cast<unsigned char>(i % columns * 6 + 10),
                      static_cast<unsigned char>(i / columns * 10 + 5), static_cast<unsigned char>(255 - i % 7 * 20),
                      255);
}

class ManyTextures : public ov_test::EveryBackendTest {};

TEST_P(ManyTextures, AThousandSpritesOfTheirOwnTexturesAllLand) {
    ASSERT_TRUE(open(columns * side, rows * side)) << ov::last_error();
    std::vector<ov::Bitmap*> sprites;
    for (int i = 0; i < columns * rows; ++i) {
        ov::Bitmap* sprite = ov::create_bitmap(side, side);
        ASSERT_NE(sprite, nullptr) << ov::last_error();
        sprites.push_back(sprite);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) ov::detail::write_pixel(*sprite, x, y, colour_of(i));
        }
        // Marks the directly written pixels as newer before the upload.
        sprite->cpu_newer = true;
        ASSERT_TRUE(ov::upload_bitmap(sprite)) << "texture " << i << ": " << ov::last_error();
    }
    ov::clear_to_colour(0, 0, 0, 255);
    for (int i = 0; i < columns * rows; ++i) ov::draw_sprite(sprites[i], i % columns * side, i / columns * side);
    ov::show_video_bitmap();
    ASSERT_TRUE(ov::download_bitmap(ov::screen)) << ov::last_error();
    int missing = 0;
    for (int i = 0; i < columns * rows; ++i) {
        const ov::Colour drawn = ov::detail::read_pixel(*ov::screen, i % columns * side, i / columns * side);
        // The count rises only on a mismatch, and just the first three are named.
        if (drawn != colour_of(i) && missing++ < 3) ADD_FAILURE() << "sprite " << i;
    }
    EXPECT_EQ(missing, 0);
    for (ov::Bitmap* sprite : sprites) ov::destroy_bitmap(sprite);
}

INSTANTIATE_TEST_SUITE_P(Backends, ManyTextures, ov_test::every_backend(), ov_test::backend_test_name);

} // namespace
