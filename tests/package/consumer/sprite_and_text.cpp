// sprite_and_text <file.png>: opens a window, draws a red sprite and a line of
// white text on black, saves the screen and checks the saved pixels. Exit
// code 0 when both show in the file.

#include <orvane/core/display.h>
#include <orvane/core/error.h>
#include <orvane/core/system.h>
#include <orvane/draw2d/bitmap.h>
#include <orvane/draw2d/draw.h>
#include <orvane/draw2d/pixels.h>
#include <orvane/draw2d/sprite.h>
#include <orvane/draw2d/text.h>

#include <cstdio>

namespace {

constexpr int screen_w = 160;
constexpr int screen_h = 120;
constexpr int sprite_side = 16;
constexpr int text_top = 60;

int fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, ov::last_error().c_str());
    return 1;
}

// Pixels of the rows [y0, y1) whose red, green and blue are all above 128.
int bright_pixels(ov::Bitmap* bitmap, int y0, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < bitmap->width; ++x) {
            const ov::Colour c = ov::getpixel(bitmap, x, y);
            count += c.r > 128 && c.g > 128 && c.b > 128 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: sprite_and_text <file.png>\n", stderr);
        return 2;
    }
    if (!ov::set_gfx_mode(1, screen_w, screen_h, 0, 0)) {
        return fail("Unable to open the display");
    }
    ov::Bitmap* sprite = ov::create_bitmap(sprite_side, sprite_side);
    if (!sprite) {
        return fail("Unable to create the sprite");
    }
    ov::rectfill(sprite, 0, 0, sprite_side, sprite_side, ov::Colour(255, 0, 0, 255));
    ov::clear_to_colour(ov::screen, ov::Colour(0, 0, 0, 255));
    ov::draw_sprite(sprite, 10, 10);
    ov::gprintf(10, text_top, ov::Colour(255, 255, 255, 255), "installed");
    const bool saved = ov::save_bitmap(ov::screen, argv[1]);
    ov::show_video_bitmap();
    ov::end_frame();
    ov::destroy_bitmap(sprite);
    ov::shutdown();
    if (!saved) {
        return fail("Unable to save the screen");
    }

    ov::Bitmap* shot = ov::load_bitmap(argv[1]);
    if (!shot) {
        return fail("Unable to read the screenshot back");
    }
    const ov::Colour centre = ov::getpixel(shot, 10 + sprite_side / 2, 10 + sprite_side / 2);
    const bool sprite_shows = centre.r > 200 && centre.g < 50 && centre.b < 50;
    const bool text_shows = bright_pixels(shot, text_top, screen_h) > 20;
    ov::destroy_bitmap(shot);
    if (!sprite_shows || !text_shows) {
        std::fprintf(stderr, "screenshot lacks the %s\n", sprite_shows ? "text" : "sprite");
        return 1;
    }
    return 0;
}
