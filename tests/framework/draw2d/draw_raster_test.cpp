// Solid shapes drawn into the CPU pixels of memory bitmaps, compared pixel by
// pixel with small fixtures worked out by hand.

#include "bitmap_test_support.h"

#include "core/error.h"
#include "draw2d/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

namespace {

using ov_test::BitmapPtr;
using ov_test::pixel_at;

// The channels all differ, so a swap of two of them shows up as '?' in a picture instead of
// passing as ink.
const ov::Colour ink(200, 100, 50, 255);

// The bitmap as rows of '#' (ink), '.' (untouched, transparent black) and
// '?' (anything else), joined by newlines.
std::string picture(const ov::Bitmap& bitmap) {
    std::string out;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const ov::Colour c = pixel_at(bitmap, x, y);
            out += c == ink ? '#' : c == ov::Colour(0u) ? '.' : '?';
        }
        // The last row gets its newline too, so a fixture has to end with one to match.
        out += '\n';
    }
    return out;
}

// Draws on a fresh bitmap, which the fixtures expect to start as transparent black. The bitmap is
// destroyed on return, so the callback must not keep the pointer.
std::string picture_of(int w, int h, const std::function<void(ov::Bitmap*)>& draw) {
    BitmapPtr bitmap(ov::create_bitmap(w, h));
    draw(bitmap.get());
    return picture(*bitmap);
}

// Counts exact matches only. A pixel of some other colour is left out here, whereas a picture
// would show it as '?'.
int inked(const ov::Bitmap& bitmap) {
    int count = 0;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            count += pixel_at(bitmap, x, y) == ink ? 1 : 0;
        }
    }
    return count;
}

TEST(RasterShapes, NineByNineCircles) {
    // A row dy away from the centre reaches floor(sqrt(16 - dy * dy)) pixels to each side: 4 for
    // the middle row, then 3, 3, 2 and 0. The call with fractions must give the same disc, as 4.4,
    // 3.6 and 4.49 all round to 4.
    const std::string disc = "....#....\n"
                             "..#####..\n"
                             ".#######.\n"
                             ".#######.\n"
                             "#########\n"
                             ".#######.\n"
                             ".#######.\n"
                             "..#####..\n"
                             "....#....\n";
    EXPECT_EQ(picture_of(9, 9, [](ov::Bitmap* b) { ov::circlefill(b, 4, 4, 4, ink); }), disc);
    // Centre and radius are rounded first.
    EXPECT_EQ(picture_of(9, 9, [](ov::Bitmap* b) { ov::circlefill(b, 4.4f, 3.6f, 4.49f, ink); }), disc);
    // The outline is not the edge of the disc. Its points are rounded one by one: 25 degrees off
    // the vertical the offset is (1.69, 3.63), which becomes (2, 4). The top row is therefore five
    // pixels wide where the disc has a single pixel.
    EXPECT_EQ(picture_of(9, 9, [](ov::Bitmap* b) { ov::circle(b, 4, 4, 4, ink, 1); }), "..#####..\n"
                                                                                       ".##...##.\n"
                                                                                       "##.....##\n"
                                                                                       "#.......#\n"
                                                                                       "#.......#\n"
                                                                                       "#.......#\n"
                                                                                       "##.....##\n"
                                                                                       ".##...##.\n"
                                                                                       "..#####..\n");
}

TEST(RasterShapes, SmallDiscsAndHalvesRoundAwayFromZero) {
    // Radius 0.4 rounds to 0 and leaves the centre pixel. Radius 2 gives rows of 1, 3, 5, 3 and 1
    // pixels, 13 in all. The 9 by 9 bitmap is large enough that no disc is cut off and the counts
    // are complete.
    const auto count = [](float r) {
        BitmapPtr bitmap(ov::create_bitmap(9, 9));
        ov::circlefill(bitmap.get(), 4, 4, r, ink);
        return inked(*bitmap);
    };
    EXPECT_EQ(count(0.4f), 1);
    EXPECT_EQ(count(0.5f), 5); // radius 1: a plus
    EXPECT_EQ(count(2.0f), 13);
    // The corners round to 1 and 3, and the far edge is left out, so columns and rows 1 and 2 are
    // filled.
    EXPECT_EQ(picture_of(4, 4, [](ov::Bitmap* b) { ov::rectfill(b, 0.5f, 0.5f, 2.5f, 2.5f, ink); }), "....\n"
                                                                                                     ".##.\n"
                                                                                                     ".##.\n"
                                                                                                     "....\n");
    // The end at 0.5 rounds to 1. Unlike the far edge of a filled rectangle, it belongs to the
    // shape, so two pixels are set.
    EXPECT_EQ(picture_of(3, 3, [](ov::Bitmap* b) { ov::line(b, 0, 1, 0.5f, 1, ink, 1); }), "...\n"
                                                                                           "##.\n"
                                                                                           "...\n");
}

TEST(RasterShapes, LinesIncludeBothEndsAndThickLinesStampDiscs) {
    // At column x the row is 2x/5 rounded: 0, 0.4, 0.8, 1.2, 1.6 and 2 become 0, 0, 1, 1, 2 and 2.
    EXPECT_EQ(picture_of(6, 3, [](ov::Bitmap* b) { ov::line(b, 0, 0, 5, 2, ink, 1); }), "##....\n"
                                                                                        "..##..\n"
                                                                                        "....##\n");
    EXPECT_EQ(picture_of(3, 3, [](ov::Bitmap* b) { ov::line(b, 1, 1, 1, 1, ink, 1); }), "...\n"
                                                                                        ".#.\n"
                                                                                        "...\n");
    // Thickness 2 and 3 stamp a plus at every point.
    const std::string plus_line = "......\n"
                                  "#####.\n"
                                  "######\n"
                                  "#####.\n"
                                  "......\n";
    // The stamps behave as discs whose radius is half the thickness with the fraction dropped, so
    // 2 and 3 both give radius 1. The centres run from column 0 to 4; the last one reaches column
    // 5 and the left arm of the first is clipped.
    EXPECT_EQ(picture_of(6, 5, [](ov::Bitmap* b) { ov::line(b, 0, 2, 4, 2, ink, 2); }), plus_line);
    EXPECT_EQ(picture_of(6, 5, [](ov::Bitmap* b) { ov::line(b, 0, 2, 4, 2, ink, 3); }), plus_line);
    // Thickness 4: a 13-pixel disc; 1.5: a single pixel.
    EXPECT_EQ(picture_of(5, 5, [](ov::Bitmap* b) { ov::line(b, 2, 2, 2, 2, ink, 4); }), "..#..\n"
                                                                                        ".###.\n"
                                                                                        "#####\n"
                                                                                        ".###.\n"
                                                                                        "..#..\n");
    EXPECT_EQ(picture_of(3, 3, [](ov::Bitmap* b) { ov::line(b, 1, 1, 1, 1, ink, 1.5f); }), "...\n"
                                                                                           ".#.\n"
                                                                                           "...\n");
}

TEST(RasterShapes, RectfillFillsFromTheSmallerUpToTheLargerCorner) {
    struct Case {
        float x1, y1, x2, y2;
        int pixels;
        int left, top, right, bottom; // inclusive bounds of the fill
    };
    // In the first case the corners round to (10, 11) and (21, 15). With the far edges left out
    // that is 11 columns by 4 rows, 44 pixels, ending at (20, 14). The second case swaps the
    // corners and must fill the same area.
    const Case cases[] = {
        {10.4f, 10.6f, 20.5f, 15.0f, 44, 10, 11, 20, 14},
        {20.5f, 15.0f, 10.4f, 10.6f, 44, 10, 11, 20, 14},
        {-40, -40, 100, 2, 64, 0, 0, 31, 1}, // clamped to the bitmap
        {-0.5f, -0.5f, 1, 1, 1, 0, 0, 0, 0},
        {-10, 0, -2, 5, 0, 0, 0, 0, 0}, // left of the bitmap
        {5, 5, 5, 20, 0, 0, 0, 0, 0},   // equal x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " " + std::to_string(c.x2) + "," +
                     std::to_string(c.y2));
        BitmapPtr bitmap(ov::create_bitmap(32, 32));
        ov::rectfill(bitmap.get(), c.x1, c.y1, c.x2, c.y2, ink);
        EXPECT_EQ(inked(*bitmap), c.pixels);
        // An empty fill has no corners to look at, so the bounds are read only when pixels are
        // expected. Together with the count, the two opposite corners catch a fill of the right
        // size in the wrong place.
        if (c.pixels > 0) {
            EXPECT_EQ(pixel_at(*bitmap, c.left, c.top), ink);
            EXPECT_EQ(pixel_at(*bitmap, c.right, c.bottom), ink);
        }
    }
}

TEST(RasterShapes, TrianglesFillBothWindingsEdgesIncludedClippedToTheBitmap) {
    // Inside the triangle x + y is at most 8. Row 3 therefore still reaches the last column, 5,
    // while row 4 stops at column 4 and row 5 at column 3.
    const std::string clipped = "######\n"
                                "######\n"
                                "######\n"
                                "######\n"
                                "#####.\n"
                                "####..\n";
    EXPECT_EQ(picture_of(6, 6, [](ov::Bitmap* b) { ov::trianglefill(b, 0, 0, 8, 0, 0, 8, ink); }), clipped);
    // Swapping the last two corners reverses the winding, which turns the sign of the area and of
    // the edge tests. The picture must not change.
    EXPECT_EQ(picture_of(6, 6, [](ov::Bitmap* b) { ov::trianglefill(b, 0, 0, 0, 8, 8, 0, ink); }), clipped);
    EXPECT_EQ(picture_of(5, 4, [](ov::Bitmap* b) { ov::trianglefill(b, 1, 0, 3, 2, 1, 3, ink); }), ".#...\n"
                                                                                                   ".##..\n"
                                                                                                   ".###.\n"
                                                                                                   ".#...\n");
    // These corners lie on one line and enclose no area. Nothing is drawn, although pixels on the
    // edges of a real triangle are filled.
    EXPECT_EQ(picture_of(4, 4, [](ov::Bitmap* b) { ov::trianglefill(b, 0, 0, 1, 1, 3, 3, ink); }),
              "....\n....\n....\n....\n");
    // Huge corners cost no more than the bitmap's pixels.
    const std::string full = "####\n####\n####\n####\n";
    EXPECT_EQ(picture_of(4, 4, [](ov::Bitmap* b) { ov::trianglefill(b, -1e9f, -1e9f, 1e9f, -1e9f, 0, 1e9f, ink); }),
              full);
    // The distance between the two outer corners, 6e38, is beyond the largest float. Edge
    // arithmetic done in float on these corners would run into infinity.
    EXPECT_EQ(
        picture_of(4, 4, [](ov::Bitmap* b) { ov::trianglefill(b, -3e38f, -1e30f, 3e38f, -1e30f, 0, 1e38f, ink); }),
        full);
}

TEST(RasterShapes, FilledEllipsesKeepTheHorizontalRadiusAsAFloat) {
    // One row from the centre the half width is 4 * sqrt(1 - 1/4) = 3.46, cut to 3, which makes
    // seven pixels. At two rows it is 0 and only the centre column is left.
    EXPECT_EQ(picture_of(9, 5, [](ov::Bitmap* b) { ov::ellipsefill(b, 4, 2, 4, 2, ink); }), "....#....\n"
                                                                                            ".#######.\n"
                                                                                            "#########\n"
                                                                                            ".#######.\n"
                                                                                            "....#....\n");
    // A vertical radius rounding to 0 leaves one row of 2 * floor(rx) + 1.
    EXPECT_EQ(picture_of(9, 3, [](ov::Bitmap* b) { ov::ellipsefill(b, 4, 1, 2.7f, 0.3f, ink); }), ".........\n"
                                                                                                  "..#####..\n"
                                                                                                  ".........\n");
}

TEST(RasterShapes, HugeDiscsAndEllipsesAreClippedBeforeLooping) {
    // Radius 1024 with the centre far to the left: only the right edge shows.
    std::string edge;
    // Row 8 passes through the centre and ends at -1015 + 1024 = 9, so ten pixels show. In the
    // other rows the half width is slightly under 1024 and is cut to 1023, one pixel less.
    for (int y = 0; y < 16; ++y) {
        edge += y == 8 ? "##########......\n" : "#########.......\n";
    }
    EXPECT_EQ(picture_of(16, 16, [](ov::Bitmap* b) { ov::ellipsefill(b, -1015, 8, 1024, 1024, ink); }), edge);
    std::string disc_edge;
    // The same sum for the circle: -1000 + 1010 = 10 makes eleven pixels in the centre row and ten
    // in the others.
    for (int y = 0; y < 16; ++y) {
        disc_edge += y == 8 ? "###########.....\n" : "##########......\n";
    }
    EXPECT_EQ(picture_of(16, 16, [](ov::Bitmap* b) { ov::circlefill(b, -1000, 8, 1010, ink); }), disc_edge);

    std::string full;
    for (int y = 0; y < 16; ++y) {
        full += "################\n";
    }
    // A radius of 1e9 would mean two billion rows if the loop were not clipped first. 3e38 does
    // not fit an int, and its square does not fit a float.
    for (const float r : {1e9f, 3e38f}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(picture_of(16, 16, [r](ov::Bitmap* b) { ov::circlefill(b, 8, 8, r, ink); }), full);
        EXPECT_EQ(picture_of(16, 16, [r](ov::Bitmap* b) { ov::ellipsefill(b, 8, 8, r, r, ink); }), full);
    }
}

TEST(RasterShapes, StrokesFarPastTheBitmapCostOnlyWhatReachesIt) {
    // Ends near the limits of the int range: walked point by point, each of
    // these would take billions of steps.
    constexpr float far = 2e9f;
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::string row_3 = "........\n........\n........\n########\n........\n........\n";
    // Thickness 3 stamps discs of radius 1, so a stroke along row 3 also covers the rows directly
    // above and below it.
    const std::string rows_2_to_4 = "........\n........\n########\n########\n########\n........\n";
    const std::string column_5 = ".....#..\n.....#..\n.....#..\n.....#..\n.....#..\n.....#..\n";
    // Both axes run over the same distance, so the line passes exactly through (0, 0), (1, 1) and
    // so on, down to (5, 5) in the last row.
    const std::string diagonal = "#.......\n.#......\n..#.....\n...#....\n....#...\n.....#..\n";
    std::string everything;
    for (int y = 0; y < 6; ++y) everything += "########\n";
    std::string untouched;
    for (int y = 0; y < 6; ++y) untouched += "........\n";
    struct Case {
        const char* name;
        std::function<void(ov::Bitmap*)> draw;
        // Refers to the strings built above, as several cases share one expected picture. Those
        // strings have to outlive the table.
        const std::string& expected;
    };
    // In the grazing case 3e9 is past INT_MAX, so the line's row is clamped to the end of the int
    // range. The thin rectangle has its sides two billion pixels away and leaves the bitmap
    // untouched. Of the thick triangle only the side along row 3 passes through the bitmap; the
    // other two meet far below it.
    const Case cases[] = {
        {"thin across", [](ov::Bitmap* b) { ov::line(b, -far, 3, far, 3, ink, 1); }, row_3},
        {"thin across backwards", [](ov::Bitmap* b) { ov::line(b, far, 3, -far, 3, ink, 1); }, row_3},
        {"thin down backwards", [](ov::Bitmap* b) { ov::line(b, 5, far, 5, -far, ink, 1); }, column_5},
        {"thin diagonal", [](ov::Bitmap* b) { ov::line(b, -far, -far, far, far, ink, 1); }, diagonal},
        {"thin past", [](ov::Bitmap* b) { ov::line(b, -far, 10, far, 10, ink, 1); }, untouched},
        {"thick across", [](ov::Bitmap* b) { ov::line(b, -far, 3, far, 3, ink, 3); }, rows_2_to_4},
        {"infinitely thick", [](ov::Bitmap* b) { ov::line(b, -far, 3, far, 3, ink, inf); }, everything},
        {"infinitely thick past", [](ov::Bitmap* b) { ov::line(b, -far, -far, far, -far, ink, inf); }, everything},
        // At the end of the int range no single disc covers the bitmap, and
        // only those near it reach down.
        {"infinitely thick grazing", [](ov::Bitmap* b) { ov::line(b, -far, 3e9f, far, 3e9f, ink, inf); }, everything},
        {"thin rectangle around", [](ov::Bitmap* b) { ov::rect(b, -far, -far, far, far, ink, 1); }, untouched},
        {"thick rectangle", [](ov::Bitmap* b) { ov::rect(b, -far, -far, far, far, ink, inf); }, everything},
        {"thick triangle", [](ov::Bitmap* b) { ov::triangle(b, -far, 3, far, 3, 0, far, ink, 3); }, rows_2_to_4},
    };
    // Only the pixels are compared. A stroke walked from end to end could still give the right
    // picture, and would show itself by the time the test takes.
    for (const Case& c : cases) {
        EXPECT_EQ(picture_of(8, 6, c.draw), c.expected) << c.name;
    }
}

TEST(RasterShapes, OutlinesOfThreeHundredSixtyPoints) {
    BitmapPtr bitmap(ov::create_bitmap(256, 256));
    ov::circle(bitmap.get(), 128, 128, 100, ink, 1);
    // Neighbouring points on this circle are about 1.75 pixels apart, so few of them round to the
    // same pixel. The count can fall a little short of 360 but cannot exceed it.
    EXPECT_LE(inked(*bitmap), 360);
    EXPECT_GT(inked(*bitmap), 300);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (pixel_at(*bitmap, x, y) == ink) {
                // Rounding moves a point by at most half a pixel on each axis, which is sqrt(0.5),
                // or about 0.707, along the diagonal. The tolerance lies just above that.
                EXPECT_NEAR(std::hypot(x - 128.0, y - 128.0), 100.0, 0.71) << x << "," << y;
            }
        }
    }
    // Thickness 2 stamps a plus at every outline point: a stroke three pixels wide.
    EXPECT_EQ(picture_of(11, 11, [](ov::Bitmap* b) { ov::rect(b, 2, 2, 8, 8, ink, 2); }), "...........\n"
                                                                                          "..#######..\n"
                                                                                          ".#########.\n"
                                                                                          ".#########.\n"
                                                                                          ".###...###.\n"
                                                                                          ".###...###.\n"
                                                                                          ".###...###.\n"
                                                                                          ".#########.\n"
                                                                                          ".#########.\n"
                                                                                          "..#######..\n"
                                                                                          "...........\n");
    // The slanted side is the set of pixels where x + y is 4, one in each row. The inside must
    // stay empty.
    EXPECT_EQ(picture_of(5, 5, [](ov::Bitmap* b) { ov::triangle(b, 0, 0, 4, 0, 0, 4, ink, 1); }), "#####\n"
                                                                                                  "#..#.\n"
                                                                                                  "#.#..\n"
                                                                                                  "##...\n"
                                                                                                  "#....\n");
}

TEST(RasterShapes, ArcsAndSplinesJoinLinesBetweenRoundedPoints) {
    // The control points are evenly spaced along row 2, so the curve is a straight run from column
    // 1 to column 7. The lines between its rounded points must leave no gaps.
    const float straight[8] = {1, 2, 3, 2, 5, 2, 7, 2};
    EXPECT_EQ(picture_of(9, 4, [&](ov::Bitmap* b) { ov::spline(b, straight, ink, 1); }), ".........\n"
                                                                                         ".........\n"
                                                                                         ".#######.\n"
                                                                                         ".........\n");
    BitmapPtr bitmap(ov::create_bitmap(16, 16));
    // The angles are in degrees, with 0 pointing right and 90 pointing down the rows. The arc
    // therefore starts at (2 + 10, 2) and ends at (2, 2 + 10).
    ov::arc(bitmap.get(), 2, 2, 0, 90, 10, ink, 1);
    EXPECT_EQ(pixel_at(*bitmap, 12, 2), ink);
    EXPECT_EQ(pixel_at(*bitmap, 2, 12), ink);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (pixel_at(*bitmap, x, y) == ink) {
                // The tolerance is wider than for the circle. The segment ends are rounded first,
                // the pixels between them are rounded again, and the straight segments run
                // slightly inside the true arc.
                EXPECT_NEAR(std::hypot(x - 2.0, y - 2.0), 10.0, 1.0) << x << "," << y;
                EXPECT_TRUE(x >= 2 && y >= 2) << x << "," << y;
            }
        }
    }
}

TEST(RasterShapes, ColoursAreStoredWithoutBlending) {
    BitmapPtr bitmap(ov::create_bitmap(2, 1));
    ov::rectfill(bitmap.get(), 0, 0, 2, 1, ov::Colour(255, 255, 255, 255));
    // The line's alpha is 0, so blending would have left the white pixel as it was. Finding the
    // line's exact four channels shows that the pixel was replaced.
    ov::line(bitmap.get(), 0, 0, 0, 0, ov::Colour(10, 20, 30, 0), 1);
    EXPECT_EQ(pixel_at(*bitmap, 0, 0), ov::Colour(10, 20, 30, 0));
    EXPECT_EQ(pixel_at(*bitmap, 1, 0), ov::Colour(255, 255, 255, 255));
    // Drawing has to mark the CPU pixels as newer; without the flag, a later draw of the bitmap
    // would not know that its texture is out of date.
    EXPECT_TRUE(bitmap->cpu_newer);
}

// Every shape that plots a point makes the pixels current first, even when
// all its points fall outside the bitmap, so the failure is always reported.
TEST(RasterShapes, BitmapsWithoutCpuPixelsAreLeftAlone) {
    const std::function<void(ov::Bitmap*)> shapes[] = {
        [](ov::Bitmap* b) { ov::circlefill(b, 2, 2, 2, ink); },
        [](ov::Bitmap* b) { ov::circlefill(b, -50, -50, 2, ink); },
        [](ov::Bitmap* b) { ov::ellipsefill(b, -50, 2, 3, 1, ink); },
        [](ov::Bitmap* b) { ov::trianglefill(b, 20, 0, 30, 0, 25, 3, ink); },
        [](ov::Bitmap* b) { ov::line(b, -9, -9, -5, -5, ink, 3); },
        [](ov::Bitmap* b) { ov::line(b, -9, -9, -5, -5, ink, 1); },
        [](ov::Bitmap* b) { ov::circle(b, 40, 40, 3, ink, 1); },
    };
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        SCOPED_TRACE("shape " + std::to_string(i));
        BitmapPtr bitmap(ov::create_bitmap(4, 4));
        // The state is set by hand, with no compressed data needed. A new bitmap has CPU pixels,
        // so they are cleared along with the flag to give the drawing code nothing to write into.
        bitmap->block_compressed = true;
        bitmap->pixels.clear();
        bitmap->cpu_newer = false;
        // Cleared for each shape, so that the message left by the one before cannot satisfy the
        // check below.
        ov::clear_error();
        shapes[i](bitmap.get());
        EXPECT_TRUE(bitmap->pixels.empty());
        // A set flag would claim newer CPU pixels for a bitmap that has none.
        EXPECT_FALSE(bitmap->cpu_newer);
        EXPECT_EQ(ov::last_error(), "Block-compressed bitmaps have no CPU pixels");
    }
}

using RasterOnRenderer = ov_test::RecordingDisplayTest;

TEST_F(RasterOnRenderer, AnUnboundRenderTargetShowsTheDrawingAtOnce) {
    BitmapPtr target(ov::create_render_target(16, 16));
    // Creating the target may log calls of its own, so the log is emptied to leave just those made
    // by the drawing.
    log().clear();
    ov::line(target.get(), 0, 0, 3, 0, ink, 1);
    // Its GPU content is read first, then the drawing goes up once.
    EXPECT_EQ(calls_among({"download_render_target", "upload_texture", "submit_2d"}),
              (std::vector<std::string>{"download_render_target", "upload_texture"}));
    EXPECT_EQ(pixel_at(*target, 3, 0), ink);
    // The upload has already brought the texture up to date, so the flag is clear again, unlike
    // for the ordinary bitmap further down.
    EXPECT_FALSE(target->cpu_newer);

    // Arcs upload after every segment; thick lines after every point.
    log().clear();
    ov::arc(target.get(), 8, 8, 0, 90, 5, ink, 1);
    // A quarter turn at radius 5 would need just 2 segments by length. The minimum of 8 applies,
    // and with it come eight uploads.
    EXPECT_EQ(log().count("upload_texture"), 8u);
    log().clear();
    ov::line(target.get(), 0, 4, 3, 4, ink, 2);
    // Columns 0 to 3 make four points, so four discs are stamped and uploaded one after another.
    EXPECT_EQ(log().count("upload_texture"), 4u);

    // An ordinary bitmap's texture is updated only when it is next drawn.
    BitmapPtr memory(ov::create_bitmap(4, 4));
    // Uploading first gives the bitmap a texture that the drawing can make stale. Otherwise a
    // count of 0 might only mean that there was no texture to update yet.
    ASSERT_TRUE(ov::upload_bitmap(memory.get()));
    log().clear();
    ov::line(memory.get(), 0, 0, 3, 3, ink, 1);
    EXPECT_EQ(log().count("upload_texture"), 0u);
    EXPECT_TRUE(memory->cpu_newer);
}

} // namespace
