// Image files written by another program: Pillow (Debian's python3-pil)
// saves one picture as PNG, BMP, TGA, GIF, TIFF, PCX, PNM and lossless WebP
// in the colour types and compressions it offers, and decodes each file back
// to RGBA itself. The bitmap loader must read every one of them, by its file
// name as a game does, to exactly Pillow's pixels, but for TIFF's alpha:
// libtiff's RGBA reader, which SDL_image decodes TIFF with, hands colours
// over multiplied by their alpha. Skips when Pillow is not installed for
// Debian's Python.

#include "bitmap_test_support.h"
#include "same_pixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ov_test::BitmapPtr;
using ov_test::Bytes;

constexpr const char* debian_python = "/usr/bin/python3";
constexpr int picture_width = 37;
constexpr int picture_height = 23;

// Writes each case into the folder given as its argument, with Pillow's own
// RGBA decode of the file beside it (the file's name and ".rgba").
constexpr const char* pillow_writer = R"(
import sys
from PIL import Image
out = sys.argv[1]
W, H = 37, 23
rgba = Image.new("RGBA", (W, H))
rgba.putdata([(x * 255 // (W - 1), y * 255 // (H - 1), 40 if (x // 5 + y // 4) % 2 else 220,
               0 if x < 4 else 255 if x >= 30 else (x - 4) * 9) for y in range(H) for x in range(W)])
rgb = rgba.convert("RGB")
grey = rgb.convert("L")
one_bit = rgb.convert("1")
palette = rgb.quantize(16)
cases = [
    ("rgba.png", rgba, {}), ("rgb.png", rgb, {}), ("grey.png", grey, {}), ("grey_alpha.png", rgba.convert("LA"), {}),
    ("palette_clear.png", palette, {"transparency": 3}), ("palette_4bit.png", palette, {"bits": 4}),
    ("one_bit.png", one_bit, {}),
    ("rgb.bmp", rgb, {}), ("palette.bmp", palette, {}), ("one_bit.bmp", one_bit, {}),
    ("rgb.tga", rgb, {}), ("rgba.tga", rgba, {}), ("rle.tga", rgba, {"compression": "tga_rle"}),
    ("palette.tga", palette, {}), ("grey.tga", grey, {}),
    ("palette_clear.gif", palette, {"transparency": 3}),
    ("raw.tiff", rgb, {}), ("lzw.tiff", rgba, {"compression": "tiff_lzw"}),
    ("deflate.tiff", rgb, {"compression": "tiff_adobe_deflate"}), ("packbits.tiff", rgba, {"compression": "packbits"}),
    ("rgb.pcx", rgb, {}), ("palette.pcx", palette, {}),
    ("rgb.ppm", rgb, {}), ("grey.pgm", grey, {}), ("one_bit.pbm", one_bit, {}),
    ("lossless.webp", rgba, {"lossless": True}),
]
with open(out + "/cases", "w") as names:
    for name, image, options in cases:
        image.save(out + "/" + name, **options)
        with open(out + "/" + name + ".rgba", "wb") as f:
            f.write(Image.open(out + "/" + name).convert("RGBA").tobytes())
        names.write(name + "\n")
)";

bool pillow_installed() {
    return std::system((std::string(debian_python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0;
}

// Colours multiplied by alpha as libtiff rounds them.
Bytes premultiplied(Bytes rgba) {
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * rgba[i + 3] + 127) / 255);
    }
    return rgba;
}

std::vector<std::string> lines_of(const Bytes& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::uint8_t c : text) {
        if (c != '\n') {
            line += static_cast<char>(c);
        } else if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

TEST(ImageFiles, FilesOfAnotherWriterDecodeAsItDecodesThem) {
    if (!pillow_installed()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    ov_test::TempDir dir;
    const fs::path script = dir.path() / "writer.py";
    ov_test::write_bytes(script, Bytes(pillow_writer, pillow_writer + std::char_traits<char>::length(pillow_writer)));
    const std::string command = std::string(debian_python) + " '" + script.string() + "' '" + dir.path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::vector<std::string> cases = lines_of(ov_test::read_bytes(dir.path() / "cases"));
    EXPECT_FALSE(cases.empty());
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const Bytes decoded = ov_test::read_bytes(dir.path() / (name + ".rgba"));
        const Bytes expected = fs::path(name).extension() == ".tiff" ? premultiplied(decoded) : decoded;
        ASSERT_EQ(expected.size(), std::size_t{picture_width * picture_height * 4});
        ov::clear_error();
        const BitmapPtr bitmap(ov::load_bitmap((dir.path() / name).string()));
        ASSERT_TRUE(bitmap) << ov::last_error();
        ASSERT_EQ(bitmap->width, picture_width);
        ASSERT_EQ(bitmap->height, picture_height);
        EXPECT_TRUE(ov_test::same_pixels(bitmap->pixels, expected, picture_width));
    }
}

} // namespace
