// Pixel access, clearing, blits and flood fill: pixel by pixel on memory
// bitmaps, call by call on the recording renderer for the screen and the
// bound render target.

#include "bitmap_test_support.h"

#include "draw2d/blit.h"
#include "draw2d/flood_fill.h"
#include "draw2d/pixels.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using ov::detail::PrimitiveType;
using ov_test::BitmapPtr;
using ov_test::gradient_bitmap;
using ov_test::pixel_at;
using PixelsOnScreen = ov_test::RecordingDisplayTest;

const ov::Colour red(255, 0, 0, 255);
const ov::Colour blue(0, 0, 255, 255);
// Alpha 0 and all channels 0 serve as the untouched background. The tests need this colour to
// differ from each gradient pixel, the one at (0, 0) included, or columns_of could not tell a
// copied column 0 from a gap.
const ov::Colour clear_black(0, 0, 0, 0);

// The fill goes through clear_to_colour, which raises cpu_newer. A test that wants to see another
// call raise the flag must lower it by hand first.
BitmapPtr filled(int w, int h, ov::Colour colour) {
    BitmapPtr bitmap(ov::create_bitmap(w, h));
    ov::clear_to_colour(bitmap.get(), colour);
    return bitmap;
}

// The bitmap's pixels as rows of characters: '.' for `background`, else the
// source column of a gradient pixel as a digit (gradient red byte).
std::vector<std::string> columns_of(const ov::Bitmap& bitmap, ov::Colour background) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.height; ++y) {
        std::string row;
        for (int x = 0; x < bitmap.width; ++x) {
            const ov::Colour c = pixel_at(bitmap, x, y);
            // The digit holds only for red bytes 0 to 9: red 3 gives '3', but red 10 would give
            // ':'. Keep gradients that are read this way at most ten columns wide.
            row += c == background ? '.' : static_cast<char>('0' + c.r);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(PixelsInMemory, PutpixelStoresBytesWithoutBlendingAndGetpixelReadsThem) {
    BitmapPtr bitmap = filled(4, 4, red);
    // The flag is still up from the fill; lowering it lets the check below prove that putpixel
    // itself raises it.
    bitmap->cpu_newer = false;
    // With alpha 0, a blended write would leave the red pixel as it was. Reading back all four
    // bytes shows a plain store.
    const ov::Colour see_through(10, 20, 30, 0);
    ov::putpixel(bitmap.get(), 1, 2, see_through);
    EXPECT_EQ(pixel_at(*bitmap, 1, 2), see_through);
    EXPECT_EQ(ov::getpixel(bitmap.get(), 1, 2), see_through);
    EXPECT_EQ(ov::getpixel(bitmap.get(), 0, 0), red);
    EXPECT_TRUE(bitmap->cpu_newer);

    bitmap->cpu_newer = false;
    // Each pair lies one step outside a different edge of the 4 x 4 bitmap: right, left, bottom,
    // top. A write there must neither store nor raise the flag, and a read gives the fixed
    // no-pixel colour.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{4, 0}, {-1, 0}, {0, 4}, {0, -1}}) {
        ov::putpixel(bitmap.get(), x, y, blue);
        EXPECT_EQ(ov::getpixel(bitmap.get(), x, y), ov::no_pixel_colour) << x << "," << y;
    }
    EXPECT_FALSE(bitmap->cpu_newer);
    EXPECT_EQ(ov::getpixel(nullptr, 0, 0), ov::Colour(0xff000000u));
    ov::putpixel(nullptr, 0, 0, blue); // nothing, no crash

    // The coordinates read below lie inside 4 x 4, so a plain range check would let them through;
    // the refusal has to come from block_compressed.
    ov::Bitmap compressed;
    compressed.width = compressed.height = 4;
    compressed.block_compressed = true;
    // The last error outlives the call that set it, so it is emptied first to tie the message to
    // this read.
    ov::clear_error();
    EXPECT_EQ(ov::getpixel(&compressed, 0, 0), ov::no_pixel_colour);
    EXPECT_EQ(ov::last_error(), "Block-compressed bitmaps have no CPU pixels");
}

TEST(PixelsInMemory, ClearToColourSetsEveryPixel) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {7, 3}, {64, 65}}) {
        BitmapPtr bitmap(ov::create_bitmap(w, h));
        bitmap->cpu_newer = false;
        // Four different channel values, so two channels swapped on the way to memory would show.
        const ov::Colour colour(1, 2, 3, 4);
        ov::clear_to_colour(bitmap.get(), colour);
        EXPECT_TRUE(bitmap->cpu_newer);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // ASSERT leaves the test at the first wrong pixel; with EXPECT a broken clear of
                // 64 x 65 would print 4160 failures.
                ASSERT_EQ(pixel_at(*bitmap, x, y), colour) << x << "," << y;
            }
        }
    }
    ov::clear_to_colour(nullptr, red);
}

TEST(BlitInMemory, CopiesThePartInsideBothBitmapsAtTheRoundedPosition) {
    struct Case {
        const char* name;
        int sx, sy;
        float dx, dy;
        int w, h;
        std::vector<std::string> expected; // 6 x 2 destination
    };
    // Clipping moves source and destination together. With sx -2 and width 4, source columns -2
    // and -1 do not exist, so columns 0 and 1 land at 2 and 3, not at 0 and 1. A dx of -2.5
    // becomes -3: columns 0 to 2 fall off the left edge and 3, 4 and 5 land at 0, 1 and 2.
    const std::vector<Case> cases = {
        {"plain", 0, 0, 1, 0, 3, 1, {".012..", "......"}},
        {"half rounds up", 0, 0, 2.5f, 0, 2, 2, {"...01.", "...01."}},
        {"negative half rounds away from zero", 0, 0, -2.5f, 0, 6, 1, {"345...", "......"}},
        {"source clipped on the left", -2, 0, 0, 0, 4, 1, {"..01..", "......"}},
        {"source clipped on the right", 6, 0, 0, 0, 4, 1, {"67....", "......"}},
        {"beyond the destination", 0, 0, 5, 1, 9, 9, {"......", ".....0"}},
        {"nothing inside", 0, 0, 6, 0, 3, 1, {"......", "......"}},
    };
    // The source is wider than the 6-column destination, so a region can be cut by either bitmap's
    // edge.
    BitmapPtr source = gradient_bitmap(8, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapPtr destination = filled(6, 2, clear_black);
        // Lowered again after the fill. The flag follows any call with a positive size, not the
        // number of pixels copied, so even the "nothing inside" case must raise it.
        destination->cpu_newer = false;
        ov::blit(source.get(), destination.get(), c.sx, c.sy, c.dx, c.dy, c.w, c.h);
        EXPECT_EQ(columns_of(*destination, clear_black), c.expected);
        EXPECT_TRUE(destination->cpu_newer) << "set even when nothing was inside";
    }
}

TEST(BlitInMemory, RowsAndRegionSizeFollowTheSource) {
    BitmapPtr source = gradient_bitmap(4, 4);
    BitmapPtr destination = filled(4, 4, clear_black);
    // Five rows are asked for from source row 2, but only rows 2 and 3 exist, so two rows are
    // copied, to destination rows 1 and 2.
    ov::blit(source.get(), destination.get(), 1, 2, 0, 1, 2, 5);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool copied = x < 2 && (y == 1 || y == 2);
            // The shift between the bitmaps is sx - dx = 1 - 0 across and sy - dy = 2 - 1 down,
            // hence + 1 on both axes.
            const ov::Colour want = copied ? pixel_at(*source, x + 1, y + 1) : clear_black;
            EXPECT_EQ(pixel_at(*destination, x, y), want) << x << "," << y;
        }
    }
    // Sizes below 1 copy nothing and leave the flag.
    destination->cpu_newer = false;
    ov::blit(source.get(), destination.get(), 0, 0, 0, 0, 0, 4);
    ov::blit(source.get(), destination.get(), 0, 0, 0, 0, 4, -1);
    EXPECT_FALSE(destination->cpu_newer);
}

TEST(BlitInMemory, CopiesWithinOneBitmapGoPixelByPixelInOrder) {
    // To the right over its own source: each pixel reads one already written.
    BitmapPtr row = gradient_bitmap(6, 1);
    // Column 0 is written to column 1 before column 1 is read, so its value runs along the whole
    // row. A copy through a buffer, or one with memmove, would give "001234" and change what
    // callers see.
    ov::blit(row.get(), row.get(), 0, 0, 1, 0, 5, 1);
    EXPECT_EQ(columns_of(*row, clear_black), (std::vector<std::string>{"000000"}));
    // To the left: a plain move.
    row = gradient_bitmap(6, 1);
    // Going left, each pixel is read before it is overwritten. Column 5 is outside the written
    // range and keeps its 5, which is why the last digit appears twice.
    ov::blit(row.get(), row.get(), 1, 0, 0, 0, 5, 1);
    EXPECT_EQ(columns_of(*row, clear_black), (std::vector<std::string>{"123455"}));
    // Downwards: later rows read rows written before them.
    BitmapPtr column = gradient_bitmap(1, 4);
    ov::blit(column.get(), column.get(), 0, 0, 0, 1, 1, 3);
    for (int y = 0; y < 4; ++y) {
        // The green byte of a gradient pixel is its row, so 0 everywhere means that row 0 was
        // carried down to the bottom.
        EXPECT_EQ(pixel_at(*column, 0, y).g, 0) << y;
    }
}

TEST(BlitInMemory, HugeOrNonFiniteArgumentsCostNothingAndDrawTheSame) {
    BitmapPtr source = gradient_bitmap(4, 4);
    BitmapPtr destination = filled(4, 4, clear_black);
    constexpr int big = std::numeric_limits<int>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The region has to be cut to the bitmaps before any loop runs; walking the size as given
    // would take about 2^31 steps for each row.
    ov::blit(source.get(), destination.get(), 0, 0, 0, 0, big, big);
    EXPECT_EQ(pixel_at(*destination, 3, 3), pixel_at(*source, 3, 3));
    BitmapPtr untouched = filled(4, 4, clear_black);
    // With the positive offsets the region starts far past the right edge. With the negative ones
    // it also ends off the bitmap, since adding a width of about 2.1e9 to -1e30 changes nothing.
    for (float d : {1e30f, -1e30f, inf, -inf}) {
        ov::blit(source.get(), untouched.get(), 0, 0, d, d, big, big);
        ov::masked_blit(source.get(), untouched.get(), 0, 0, d, 0, big, big);
        ov::stretch_blit(source.get(), untouched.get(), 0, 0, 4, 4, d, 0, big, big);
        // The smallest int plus the largest is -1, so this source region ends before column 0 and
        // nothing in it exists.
        ov::blit(source.get(), untouched.get(), std::numeric_limits<int>::min(), 0, 0, 0, big, 1);
    }
    // All the calls above share one destination, so a single stray pixel from any of them shows
    // here.
    EXPECT_EQ(columns_of(*untouched, clear_black), (std::vector<std::string>{"....", "....", "....", "...."}));
    // NaN positions are taken as 0.
    ov::blit(source.get(), untouched.get(), 0, 0, nan, nan, 1, 1);
    EXPECT_EQ(pixel_at(*untouched, 0, 0), pixel_at(*source, 0, 0));
    // A huge stretch is clipped to the destination: the 4 x 4 corner of a
    // big x big scaling of pixel (0, 0).
    ov::stretch_blit(source.get(), destination.get(), 0, 0, 4, 4, 0, 0, big, big);
    // Each source pixel covers about 2^29 destination columns and rows, so the whole destination
    // lies within pixel (0, 0). This pixel held source (3, 3) from the first blit, so the new
    // value also proves that the stretch wrote.
    EXPECT_EQ(pixel_at(*destination, 3, 3), pixel_at(*source, 0, 0));
}

TEST(BlitInMemory, MaskedBlitSkipsOnlyFullyTransparentSourcePixels) {
    BitmapPtr source(ov::create_bitmap(3, 1));
    // putpixel stores without blending, so it can plant exact alphas. Alpha 1 is the edge case:
    // almost invisible, yet it must be copied whole, not mixed with the red below it.
    ov::putpixel(source.get(), 0, 0, ov::Colour(9, 9, 9, 0));
    ov::putpixel(source.get(), 1, 0, ov::Colour(9, 9, 9, 1));
    ov::putpixel(source.get(), 2, 0, ov::Colour(9, 9, 9, 255));
    BitmapPtr destination = filled(3, 1, red);
    ov::masked_blit(source.get(), destination.get(), 0, 0, 0, 0, 3, 1);
    EXPECT_EQ(pixel_at(*destination, 0, 0), red);
    EXPECT_EQ(pixel_at(*destination, 1, 0), ov::Colour(9, 9, 9, 1));
    EXPECT_EQ(pixel_at(*destination, 2, 0), ov::Colour(9, 9, 9, 255));
}

TEST(BlitInMemory, StretchBlitSamplesTheNearestSourcePixel) {
    BitmapPtr source = gradient_bitmap(4, 4);
    BitmapPtr up = filled(6, 4, clear_black);
    // Two source columns spread over four: destination column x takes source column 1 + (x - 1) *
    // 2 / 4 in whole numbers, so 1 and 2 take column 1, and 3 and 4 take column 2. Columns 0 and 5
    // lie outside the target region and stay clear.
    ov::stretch_blit(source.get(), up.get(), 1, 1, 2, 2, 1, 0, 4, 4);
    EXPECT_EQ(columns_of(*up, clear_black), (std::vector<std::string>{".1122.", ".1122.", ".1122.", ".1122."}));
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(pixel_at(*up, 1, y).g, 1 + y / 2) << y; // rows 1, 1, 2, 2
    }

    // Three columns into two take source columns 0 and 1.
    BitmapPtr down = filled(2, 1, clear_black);
    // Sampling starts from the left edge of each pixel and rounds down: 0 * 3 / 2 = 0 and 1 * 3 /
    // 2 = 1. Sampling at pixel centres would pick columns 0 and 2 instead.
    ov::stretch_blit(source.get(), down.get(), 0, 0, 3, 1, 0, 0, 2, 1);
    EXPECT_EQ(columns_of(*down, clear_black), (std::vector<std::string>{"01"}));

    // Source pixels outside the source are skipped.
    BitmapPtr edge = filled(4, 1, clear_black);
    // At scale 1 the region covers source columns 2 to 5. Columns 4 and 5 do not exist, so their
    // places keep the background instead of repeating the edge.
    ov::stretch_blit(source.get(), edge.get(), 2, 0, 4, 1, 0, 0, 4, 1);
    EXPECT_EQ(columns_of(*edge, clear_black), (std::vector<std::string>{"23.."}));

    edge->cpu_newer = false;
    // An empty source width or an empty destination height ends the call before the flag is
    // touched, as with a plain blit.
    ov::stretch_blit(source.get(), edge.get(), 0, 0, 0, 1, 0, 0, 4, 1);
    ov::stretch_blit(source.get(), edge.get(), 0, 0, 1, 1, 0, 0, 4, 0);
    EXPECT_FALSE(edge->cpu_newer);
}

TEST(FloodFill, FillsTheFourConnectedRegionOnly) {
    // '#' walls, '.' the region; the fill starts top left.
    const std::vector<std::string> picture = {
        "..#..",
        "..#..",
        "##.#.",
        "...#.",
    };
    BitmapPtr bitmap(ov::create_bitmap(5, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The picture is indexed row first, then column, while putpixel takes x first.
            ov::putpixel(bitmap.get(), x, y, picture[y][x] == '#' ? blue : red);
        }
    }
    bitmap->cpu_newer = false;
    const ov::Colour green(0, 255, 0, 255);
    // The region touches the open pixel (2, 2) only at the corner of (1, 1). A fill that also went
    // diagonally would leak through there and on to the right-hand side.
    ov::flood_fill(bitmap.get(), 0, 0, green);
    const std::vector<std::string> expected = {
        "gg#..",
        "gg#..",
        "##.#.",
        "...#.",
    };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            const ov::Colour want = expected[y][x] == 'g' ? green : expected[y][x] == '#' ? blue : red;
            EXPECT_EQ(pixel_at(*bitmap, x, y), want) << "diagonal gaps do not connect: " << x << "," << y;
        }
    }
    EXPECT_TRUE(bitmap->cpu_newer);

    // Already the fill colour: nothing changes, no flag.
    bitmap->cpu_newer = false;
    // (1, 1) is already green from the first fill, so the old and new colours are equal at the
    // start point.
    ov::flood_fill(bitmap.get(), 1, 1, green);
    EXPECT_FALSE(bitmap->cpu_newer);
    // Outside, null: nothing.
    ov::flood_fill(bitmap.get(), 5, 0, blue);
    ov::flood_fill(bitmap.get(), 0, -1, blue);
    ov::flood_fill(nullptr, 0, 0, blue);
    EXPECT_FALSE(bitmap->cpu_newer);
}

TEST(FloodFill, ALargeOpenRegionFillsInLinearTime) {
    constexpr int side = 1000;
    BitmapPtr bitmap = filled(side, side, red);
    // A wall with one gap, so the fill has to turn a corner.
    for (int y = 0; y < side - 1; ++y) {
        // The wall stands in column 500 and covers rows 0 to 998; only row 999 is open, so the
        // right half can be reached only along the bottom row.
        ov::putpixel(bitmap.get(), side / 2, y, blue);
    }
    ov::flood_fill(bitmap.get(), 0, 0, clear_black);
    int filled_pixels = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            filled_pixels += pixel_at(*bitmap, x, y) == clear_black;
        }
    }
    // Everything but the 999 wall pixels is filled: 1,000,000 - 999 = 999,001.
    EXPECT_EQ(filled_pixels, side * side - (side - 1));
}

TEST_F(PixelsOnScreen, PutpixelSubmitsOnePointAtThePixelCentre) {
    const ov::Colour colour(255, 0, 51, 255);
    ov::putpixel(ov::screen, 10, 10, colour);
    // The list is compared whole, so it fixes the order too: the pass is begun and the alpha mode
    // set before the one submit.
    EXPECT_EQ(log().names(), (std::vector<std::string>{"begin_2d", "set_premultiplied_alpha", "submit_2d"}));
    EXPECT_EQ(log().last("set_premultiplied_alpha")->ids, (std::vector<std::uint64_t>{0}));
    const auto* point = log().last("submit_2d");
    // The ids are the primitive type, the vertex count and the texture; 0 stands for no texture,
    // as the point has only its colour.
    EXPECT_EQ(point->ids, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(PrimitiveType::Points), 1, 0}));
    ASSERT_EQ(point->vertices.size(), 1u);
    // Pixel 10 covers 10.0 to 11.0, so its centre is at 10.5. On the edge at 10.0 the point could
    // fall into the neighbouring pixel.
    EXPECT_FLOAT_EQ(point->vertices[0].x, 10.5f);
    EXPECT_FLOAT_EQ(point->vertices[0].y, 10.5f);
    EXPECT_FLOAT_EQ(point->vertices[0].u, 0.0f);
    // Colour bytes become fractions of 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(point->vertices[0].b, 0.2f);
    EXPECT_FLOAT_EQ(point->vertices[0].a, 1.0f);

    log().clear();
    ov::putpixel(ov::screen, -1, 5, colour);
    // Valid columns end at screen_w - 1 and rows at screen_h - 1, so these are the first points
    // outside. They are dropped before a submit is made.
    ov::putpixel(ov::screen, screen_w, 0, colour);
    ov::putpixel(ov::screen, 0, screen_h, colour);
    EXPECT_EQ(log().count("submit_2d"), 0u);
}

TEST_F(PixelsOnScreen, ClearingTheScreenClearsWhateverIsBound) {
    BitmapPtr target(ov::create_render_target(8, 8));
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    // Binding the target may log calls of its own; clearing here leaves only what the next call
    // does.
    log().clear();
    ov::clear_to_colour(ov::screen, ov::Colour(255, 0, 0, 128));
    ASSERT_EQ(log().names(), (std::vector<std::string>{"clear_frame"}));
    EXPECT_EQ(log().last("clear_frame")->values, (std::vector<float>{1, 0, 0, 128 / 255.0f}));
    // The call names the screen, yet the bound target is what was cleared, so it is the target's
    // CPU copy that is now behind.
    EXPECT_TRUE(target->gpu_newer);
    ov::end_render_target();
}

TEST_F(PixelsOnScreen, ReadingTheBoundTargetAfterGpuDrawingReadsItAgain) {
    BitmapPtr target(ov::create_render_target(8, 8));
    BitmapPtr sprite = gradient_bitmap(2, 2);
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    // This first read brings the CPU copy up to date, so a download counted in the loop can come
    // only from the drawing before it. The read that ends each round does the same for the next
    // one.
    ov::getpixel(target.get(), 0, 0);
    log().clear();
    // Each GPU drawing into the bound target makes its CPU copy stale.
    const std::vector<std::pair<const char*, std::function<void()>>> draws = {
        {"putpixel", [&] { ov::putpixel(target.get(), 1, 1, red); }},
        {"blit", [&] { ov::blit(sprite.get(), target.get(), 0, 0, 0, 0, 2, 2); }},
        {"masked blit", [&] { ov::masked_blit(sprite.get(), ov::screen, 0, 0, 0, 0, 2, 2); }},
        {"stretch blit", [&] { ov::stretch_blit(sprite.get(), target.get(), 0, 0, 2, 2, 0, 0, 4, 4); }},
        {"clear", [&] { ov::clear_to_colour(target.get(), red); }},
    };
    for (const auto& [name, draw] : draws) {
        SCOPED_TRACE(name);
        log().clear();
        draw();
        ov::getpixel(target.get(), 0, 0);
        // No download would mean a stale pixel was returned, and two would mean wasted work. The
        // masked blit counts as well, though it names the screen, because the screen stands for
        // the bound target.
        EXPECT_EQ(log().count("download_render_target"), 1u);
    }
    ov::end_render_target();
}

TEST_F(PixelsOnScreen, BlitsToTheScreenDrawTheClippedRegionAsAQuad) {
    BitmapPtr source = gradient_bitmap(100, 10);
    struct Case {
        const char* name;
        std::function<void()> draw;
        // Corner 0 and corner 2 lie opposite each other in the fan, so these two positions and
        // texture points fix the whole quad.
        float x0, y0, x1, y1, u0, v0, u1, v1;
    };
    // In the first case 10 of the 50 columns lie left of the source, so x starts at 5 + 10 = 15
    // and u ends at 40 / 100 = 0.4. In the second, x stays at 1.5: on the screen positions are not
    // rounded, unlike blits in memory. In the last, 5 missing source columns at twice the size
    // move the left edge by 10.
    const std::vector<Case> cases = {
        {"blit clipped on the left", [&] { ov::blit(source.get(), ov::screen, -10, 0, 5, 0, 50, 10); }, 15, 0, 55, 10,
         0, 0, 0.4f, 1},
        {"blit clipped at the bottom", [&] { ov::blit(source.get(), ov::screen, 90, 5, 1.5f, 2, 20, 20); }, 1.5f, 2,
         11.5f, 7, 0.9f, 0.5f, 1, 1},
        {"masked blit is a blit", [&] { ov::masked_blit(source.get(), ov::screen, -10, 0, 5, 0, 50, 10); }, 15, 0, 55,
         10, 0, 0, 0.4f, 1},
        // 10 pixels past the right edge at twice the size: 20 pixels narrower.
        {"stretch past the right edge",
         [&] { ov::stretch_blit(source.get(), ov::screen, 80, 0, 30, 10, 0, 0, 60, 20); }, 0, 0, 40, 20, 0.8f, 0, 1, 1},
        {"stretch clipped on the left", [&] { ov::stretch_blit(source.get(), ov::screen, -5, 0, 10, 10, 0, 0, 20, 5); },
         10, 0, 20, 5, 0, 0, 0.05f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log().clear();
        c.draw();
        const auto submits = log().named("submit_2d");
        // ASSERT, because submits[0] is read next and must exist.
        ASSERT_EQ(submits.size(), 1u);
        EXPECT_EQ(submits[0]->ids, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(PrimitiveType::TriangleFan),
                                                               4, source->texture}));
        const auto& v = submits[0]->vertices;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_FLOAT_EQ(v[0].x, c.x0);
        EXPECT_FLOAT_EQ(v[0].y, c.y0);
        EXPECT_FLOAT_EQ(v[2].x, c.x1);
        EXPECT_FLOAT_EQ(v[2].y, c.y1);
        EXPECT_FLOAT_EQ(v[0].u, c.u0);
        EXPECT_FLOAT_EQ(v[0].v, c.v0);
        EXPECT_FLOAT_EQ(v[2].u, c.u1);
        EXPECT_FLOAT_EQ(v[2].v, c.v1);
    }

    log().clear();
    ov::blit(source.get(), ov::screen, 100, 0, 0, 0, 5, 5); // entirely right of the source
    ov::blit(ov::screen, ov::screen, 0, 0, 0, 0, 5, 5);     // the screen is no texture
    ov::blit(nullptr, ov::screen, 0, 0, 0, 0, 5, 5);
    ov::stretch_blit(source.get(), ov::screen, 0, 0, 5, 5, 0, 0, 0, 5);
    // Start and width add up to more than an int can hold; a sum that wrapped could pass for a
    // region inside the source.
    ov::blit(source.get(), ov::screen, std::numeric_limits<int>::max(), 0, 0, 0, std::numeric_limits<int>::max(), 1);
    EXPECT_EQ(log().count("submit_2d"), 0u);

    // A huge scale stays a positive size.
    ov::stretch_blit(source.get(), ov::screen, 0, 0, 1, 1, 0, 0, std::numeric_limits<int>::max(), 1);
    ASSERT_EQ(log().count("submit_2d"), 1u);
    // The right edge should be near 2.1e9. A size that overflowed would come out negative or small
    // and fail this bound.
    EXPECT_GT(log().last("submit_2d")->vertices[2].x, 1e9f);
}

TEST_F(PixelsOnScreen, ScreenPixelsAreReadBackOnEveryCallAndFillsStayThere) {
    ov::getpixel(ov::screen, 0, 0);
    ov::getpixel(ov::screen, 1, 0);
    // Nothing is drawn between the two reads, and still each one downloads: the screen's CPU copy
    // is not kept for the next call.
    EXPECT_EQ(log().count("download_render_target"), 2u);
    log().clear();
    ov::flood_fill(ov::screen, 0, 0, red);
    EXPECT_EQ(log().count("download_render_target"), 1u);
    // pixel_at is used here because getpixel would download the screen again and replace the
    // filled copy.
    EXPECT_EQ(pixel_at(*ov::screen, screen_w - 1, screen_h - 1), red);
    EXPECT_EQ(log().count("upload_texture") + log().count("submit_2d"), 0u) << "nothing shown changes";
}

TEST_F(PixelsOnScreen, FloodFillShowsARenderTargetsFillAtOnce) {
    BitmapPtr target(ov::create_render_target(4, 4));
    log().clear();
    ov::flood_fill(target.get(), 0, 0, red);
    const auto* upload = log().last("upload_texture");
    ASSERT_NE(upload, nullptr);
    // The ids are the texture, width and height, so the whole target is uploaded and not just the
    // filled part.
    EXPECT_EQ(upload->ids, (std::vector<std::uint64_t>{target->texture, 4, 4}));
    // The upload has made the texture equal to the CPU copy, so the flag is down again. A fill in
    // a plain memory bitmap leaves it up.
    EXPECT_FALSE(target->cpu_newer);
}

} // namespace
