#include "image_fixtures.h"

#include <zlib.h>

#include <climits>

namespace ov_test {
namespace {

constexpr int png_palette = 3;
constexpr int png_rgba = 6;

Bytes png_chunk(std::string_view type, const Bytes& data) {
    Bytes chunk;
    put_be32(chunk, static_cast<std::uint32_t>(data.size()));
    const Bytes body = text(type) + data;
    const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    chunk = chunk + body;
    put_be32(chunk, crc);
    return chunk;
}

Bytes png_signature_and_header(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type) {
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    header = header + Bytes{static_cast<std::uint8_t>(bit_depth), static_cast<std::uint8_t>(colour_type), 0, 0, 0};
    return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + png_chunk("IHDR", header);
}

Bytes png_data_and_end(const Bytes& scanlines) {
    uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
    Bytes compressed(size);
    compress(compressed.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size()));
    compressed.resize(size);
    return png_chunk("IDAT", compressed) + png_chunk("IEND", {});
}

Bytes zeros(std::size_t count) {
    return Bytes(count, 0);
}

// A DIB header of 32-bit uncompressed pixels.
Bytes dib_header(std::int32_t width, std::int32_t height) {
    Bytes dib;
    put_le32(dib, 40);
    put_le32(dib, static_cast<std::uint32_t>(width));
    put_le32(dib, static_cast<std::uint32_t>(height));
    put_le16(dib, 1);  // planes
    put_le16(dib, 32); // bits per pixel
    return dib + zeros(24);
}

Bytes ico_image(std::int32_t width, std::int32_t height, const Bytes& pixels_and_mask) {
    Bytes ico = {0, 0, 1, 0, 1, 0};
    ico = ico + Bytes{static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height), 0, 0, 1, 0, 32, 0};
    const Bytes dib = dib_header(width, height * 2) + pixels_and_mask; // colour rows, then the mask rows
    put_le32(ico, static_cast<std::uint32_t>(dib.size()));
    put_le32(ico, 22);
    return ico + dib;
}

Bytes pcx_header(std::int16_t x_min, std::int16_t x_max) {
    Bytes pcx = {10, 5, 1, 8};
    put_le16(pcx, static_cast<std::uint16_t>(x_min));
    put_le16(pcx, 0);
    put_le16(pcx, static_cast<std::uint16_t>(x_max));
    put_le16(pcx, 0);
    pcx = pcx + zeros(53); // resolution, colour map, reserved byte
    pcx = pcx + Bytes{3};  // planes
    put_le16(pcx, 2);      // bytes per plane line
    return pcx + zeros(128 - pcx.size());
}

// An 8-bit RGB TIFF with one strip: the directory, the three bit counts it
// points at, then the pixels.
Bytes tiff_image(std::uint32_t width, std::uint32_t height, const Bytes& rgb) {
    constexpr std::uint32_t entry_count = 10;
    constexpr std::uint32_t bits_offset = 8 + 2 + entry_count * 12 + 4;
    constexpr std::uint32_t data_offset = bits_offset + 6;
    Bytes tiff = text("II*");
    tiff.push_back(0);
    put_le32(tiff, 8);
    const std::uint32_t entries[][4] = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bits_offset},
        {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, data_offset},
        {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, static_cast<std::uint32_t>(rgb.size())},
        {284, 3, 1, 1}};
    put_le16(tiff, entry_count);
    for (const auto& entry : entries) {
        put_le16(tiff, entry[0]);
        put_le16(tiff, entry[1]);
        put_le32(tiff, entry[2]);
        put_le32(tiff, entry[3]);
    }
    put_le32(tiff, 0); // no further directory
    for (int sample = 0; sample < 3; ++sample) {
        put_le16(tiff, 8);
    }
    return tiff + rgb;
}

Bytes xpm_image(const std::string& values, const std::string& rows) {
    return text("/* XPM */\nstatic char *image[] = {\n\"" + values + "\",\n\"a c #FF0000\",\n\"b c #0000FF\",\n" +
                rows + "};\n");
}

Bytes svg_image(const std::string& size_attributes) {
    return text("<svg xmlns=\"http://www.w3.org/2000/svg\" " + size_attributes +
                "><rect width=\"2\" height=\"1\" fill=\"#FF0000\"/></svg>");
}

std::string too_large(const std::string& format, std::int64_t width, std::int64_t height) {
    return format + " image declares " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels; each side must be 1 to 16384 and the whole at most 67108864";
}

std::string unreadable(const std::string& format) {
    return format + " image header is malformed, cut short or declares no size";
}

} // namespace

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

void put_le16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(Bytes& b, std::uint32_t v) {
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}

void put_be16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void put_be32(Bytes& b, std::uint32_t v) {
    put_be16(b, v >> 16);
    put_be16(b, v & 0xFFFF);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes png_image(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type, const Bytes& scanlines,
                const Bytes& palette, const Bytes& transparency) {
    Bytes png = png_signature_and_header(width, height, bit_depth, colour_type);
    if (!palette.empty()) {
        png = png + png_chunk("PLTE", palette);
    }
    if (!transparency.empty()) {
        png = png + png_chunk("tRNS", transparency);
    }
    return png + png_data_and_end(scanlines);
}

Bytes bmp_header(std::int32_t width, std::int32_t height) {
    Bytes bmp = text("BM");
    put_le32(bmp, 70);
    put_le32(bmp, 0);
    put_le32(bmp, 54); // pixel data offset
    return bmp + dib_header(width, height);
}

Bytes gif_header(std::uint16_t width, std::uint16_t height) {
    Bytes gif = text("GIF89a");
    put_le16(gif, width);
    put_le16(gif, height);
    return gif + Bytes{0x80, 0, 0}; // a global colour table of two entries follows
}

Bytes qoi_header(std::uint32_t width, std::uint32_t height) {
    Bytes qoi = text("qoif");
    put_be32(qoi, width);
    put_be32(qoi, height);
    return qoi + Bytes{4, 0};
}

Bytes qoi_end_marker() {
    return {0, 0, 0, 0, 0, 0, 0, 1};
}

Bytes tga_header(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t bits) {
    Bytes tga = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put_le16(tga, width);
    put_le16(tga, height);
    const std::uint8_t alpha_bits = bits == 32 ? 8 : 0;
    return tga + Bytes{bits, static_cast<std::uint8_t>(0x20 | alpha_bits)}; // rows top down
}

Bytes tga_image(std::uint16_t width, std::uint16_t height, const Bytes& bgra) {
    return tga_header(2, width, height, 32) + bgra;
}

std::vector<EncodedCase> small_valid_images() {
    const Bytes red_blue_bgra = {0, 0, 255, 255, 255, 0, 0, 255};
    // Two palette entries, red then blue; the frame's LZW codes are clear, 0, 1, end.
    const Bytes gif = gif_header(2, 1) + Bytes{255, 0, 0, 0, 0, 255} + Bytes{0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0} +
                      Bytes{2, 2, 0x44, 0x0A, 0, 0x3B};
    const Bytes qoi = qoi_header(2, 1) + Bytes{0xFF, 255, 0, 0, 255, 0xFF, 0, 0, 255, 255} + qoi_end_marker();
    // Run-length coded planes: 0xC1 0xFF is one byte of 255.
    const Bytes pcx = pcx_header(0, 1) + Bytes{0xC1, 0xFF, 0, 0, 0, 0, 0xC1, 0xFF};
    return {
        {"BMP", bmp_header(2, 1) + red_blue_bgra, "", ""},
        {"ICO", ico_image(2, 1, red_blue_bgra + zeros(4)), "", ""},
        {"GIF", gif, "", ""},
        {"PNG", png_image(2, 1, 8, png_rgba, {0, 255, 0, 0, 255, 0, 0, 255, 255}), "", ""},
        {"PNM", text("P6\n# two pixels\n2 1\n255\n") + Bytes{255, 0, 0, 0, 0, 255}, "", ""},
        {"QOI", qoi, "", ""},
        {"PCX", pcx, "", ""},
        {"TIFF", tiff_image(2, 1, {255, 0, 0, 0, 0, 255}), "", ""},
        {"TGA", tga_image(2, 1, red_blue_bgra), "tga", ""},
        {"SVG", svg_image("width=\"2\" height=\"1\""), "", ""},
        {"SVG by view box", svg_image("viewBox=\"0 0 2 1\""), "", ""},
        {"SVG of a percentage over its view box", svg_image("width=\"100%\" height=\"100%\" viewBox=\"0 0 2 1\""), "",
         ""},
    };
}

std::vector<EncodedCase> hostile_images() {
    Bytes png_endless =
        png_signature_and_header(7, 3, 2, png_palette) + png_chunk("PLTE", Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    put_be32(png_endless, 0x2002); // a transparency chunk longer than the file
    png_endless = png_endless + text("tRNS") + Bytes{0x00, 0x80, 0x9B, 0x2B, 0x4E, 0x18} + png_data_and_end(zeros(12));

    // The directory's last word is the file's last: its bit counts are missing.
    Bytes tiff_cut = tiff_image(2, 1, {255, 0, 0, 0, 0, 255});
    tiff_cut.resize(8 + 2 + 10 * 12 + 4);

    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0};
    jpeg = jpeg + Bytes{0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0, 0xFF, 0xD9};

    Bytes lbm = text("FORM");
    put_be32(lbm, 32);
    lbm = lbm + text("ILBMBMHD");
    put_be32(lbm, 20);
    put_be16(lbm, 65535);
    put_be16(lbm, 65535);
    lbm = lbm + zeros(16);

    Bytes webp = text("RIFF");
    put_le32(webp, 22);
    webp = webp + text("WEBPVP8X");
    put_le32(webp, 10);
    webp = webp + Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0};

    Bytes xcf = text("gimp xcf file") + Bytes{0};
    put_be32(xcf, 100000);
    put_be32(xcf, 100000);
    put_be32(xcf, 0);

    // Fields six bytes late: the info header's size reads as 0x360000 and
    // its sides as 0x280000 and -65536.
    Bytes bmp_shifted = text("BM");
    put_le32(bmp_shifted, 70);
    bmp_shifted = bmp_shifted + text("P9") + zeros(8);
    for (const std::uint32_t field : {54u, 40u, 0x7FFFFFFFu, 0x80000001u}) {
        put_le32(bmp_shifted, field);
    }
    bmp_shifted = bmp_shifted + zeros(16);

    const Bytes gif_colours = zeros(6);
    const Bytes gif_huge_frame = {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x44, 1, 0, 0x3B};
    const Bytes gif_wide_frame = {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
    // 9000 x 9000, inside a 15-byte data block of a frame without pixels.
    const Bytes gif_hidden_frame = {15, 0x2C, 0, 0, 0, 0, 0x28, 0x23, 0x28, 0x23, 0, 2, 2, 0x44, 1, 0, 0, 0x3B};
    // 11264 x 2304 and 4096 x 4096, within the limits, but with too little
    // image data for their pixels: the decoder makes up the rest as zeros,
    // 100 MB of pixels from a few dozen bytes.
    const Bytes gif_frame_without_data = {0x2C, 0, 0, 0, 0, 0x00, 0x2C, 0x00, 0x09, 0, 2, 0, 0x3B};
    Bytes gif_frame_with_little_data = {0x2C, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 0, 2, 100};
    gif_frame_with_little_data = gif_frame_with_little_data + zeros(100) + Bytes{0, 0x3B};

    return {
        {"BMP 30000 square", bmp_header(30000, 30000) + zeros(16), "", too_large("BMP", 30000, 30000)},
        {"BMP 40 by INT_MAX", bmp_header(40, INT_MAX), "", too_large("BMP", 40, INT_MAX)},
        {"BMP top down INT_MIN", bmp_header(1, INT_MIN), "", too_large("BMP", 1, std::int64_t{1} << 31)},
        {"BMP cut short", text("BM") + zeros(10), "", unreadable("BMP")},
        {"BMP header six bytes late", bmp_shifted, "", too_large("BMP", 2621440, 65536)},
        {"ICO entry bitmap 100000 wide", ico_image(100000, 2, {}), "", too_large("ICO", 100000, 4)},
        {"GIF 65535 square", gif_header(65535, 65535) + gif_colours + gif_huge_frame, "",
         too_large("GIF", 65535, 65535)},
        {"GIF frame behind stray bytes", gif_header(2, 1) + gif_colours + text("junk") + gif_huge_frame, "",
         too_large("GIF", 65535, 65535)},
        {"GIF large frame after an empty one",
         gif_header(2, 1) + gif_colours + Bytes{0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0} + gif_huge_frame, "",
         too_large("GIF", 65535, 65535)},
        // The decoder gives a frame without pixels up after its code size and
        // finds the next frame inside that frame's data: 48 bytes that would
        // decode to 81 million pixels.
        {"GIF frame inside the data of a frame without pixels",
         gif_header(2, 1) + gif_colours + Bytes{0x2C, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2} + gif_hidden_frame, "",
         too_large("GIF", 9000, 9000)},
        {"GIF code size of 68 bits inside the data of a frame without pixels",
         gif_header(2, 1) + gif_colours + Bytes{0x2C, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0} +
             Bytes{0x2C, 0, 0, 0, 0, 0x82, 0x54, 0, 0x90, 0, 68, 1, 0, 0, 0x3B},
         "", unreadable("GIF")},
        {"GIF code size of 48 bits",
         gif_header(2, 1) + gif_colours + Bytes{0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 48, 1, 0, 0, 0x3B}, "",
         unreadable("GIF")},
        {"GIF code size of 0 bits",
         gif_header(2, 1) + gif_colours + Bytes{0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 2, 0x44, 0x0A, 0, 0x3B}, "",
         unreadable("GIF")},
        // The decoder follows prefixes without a bound; a code it does not
        // hold yet can close a loop that overruns its output stack.
        {"GIF frame starting with a code past its literals",
         gif_header(2, 1) + gif_colours + Bytes{0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 1, 0x07, 0, 0x3B}, "",
         "GIF image frame uses an LZW code before its table holds it"},
        // After a clear code the decoder takes the next code as a literal
        // even when it is a clear code too, and widens its codes from there.
        {"GIF frame with a code past its table after two clear codes",
         gif_header(2, 1) + gif_colours + Bytes{0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1, 2, 0x69, 0x07, 0, 0x3B}, "",
         "GIF image frame uses an LZW code before its table holds it"},
        {"GIF frame with a code past its table",
         gif_header(2, 1) + gif_colours + Bytes{0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 1, 0x38, 0, 0x3B}, "",
         "GIF image frame uses an LZW code before its table holds it"},
        {"GIF frame wider than its screen", gif_header(1, 1) + gif_colours + gif_wide_frame, "",
         too_large("GIF", 65535, 1)},
        {"GIF frame without image data", gif_header(2, 1) + gif_colours + gif_frame_without_data, "",
         "GIF image frame of 11264x2304 pixels holds only 0 bytes of image data"},
        {"GIF frame with too little image data", gif_header(2, 1) + gif_colours + gif_frame_with_little_data, "",
         "GIF image frame of 4096x4096 pixels holds only 100 bytes of image data"},
        {"TGA 65535 by 8200", tga_image(65535, 8200, zeros(16)), "tga", too_large("TGA", 65535, 8200)},
        // Data that ends before the last pixel, which the decoders would make
        // up as transparent black or the last colour again: 64 MB of pixels
        // from a few dozen bytes.
        {"TGA 4096 square with 16 bytes of pixels", tga_image(4096, 4096, zeros(16)), "tga",
         "TGA image of 4096x4096 pixels holds only 16 bytes of image data"},
        {"TGA 4096 square in run lengths with one packet", tga_header(10, 4096, 4096, 32) + Bytes{0xFF, 0, 0, 0, 0},
         "tga", "TGA image of 4096x4096 pixels holds only 5 bytes of image data, which run out after 128 pixels"},
        {"QOI 4096 square with five chunks",
         qoi_header(4096, 4096) + Bytes{0xFE, 255, 0, 0, 0xFD, 0xFD, 0xFD, 0xFD} + qoi_end_marker(), "",
         "QOI image of 4096x4096 pixels holds only 8 bytes of image data, which run out after 249 pixels"},
        {"PNG transparency past the end", png_endless, "", "Unable to decode PNG image: PNG data ends early"},
        {"PNG 100000 wide", png_image(100000, 1, 8, png_rgba, zeros(8)), "", too_large("PNG", 100000, 1)},
        {"PNG 16384 square", png_image(16384, 16384, 8, png_rgba, zeros(8)), "", too_large("PNG", 16384, 16384)},
        {"PNG without pixels", png_image(0, 1, 8, png_rgba, zeros(8)), "", too_large("PNG", 0, 1)},
        {"JPEG 65535 square", jpeg, "", too_large("JPEG", 65535, 65535)},
        {"LBM 65535 square", lbm, "", too_large("LBM", 65535, 65535)},
        {"PCX 65536 wide", pcx_header(-32768, 32767), "", too_large("PCX", 65536, 1)},
        {"PNM 100000 wide", text("P6\n100000 1\n255\n"), "", too_large("PNM", 100000, 1)},
        {"PNM overlong height", text("P5 # c\n 1 99999999999999\n255\n"), "",
         too_large("PNM", 1, std::int64_t{1} << 31)},
        // The decoder takes the character after a number with it, and ends a
        // comment at a carriage return too.
        {"PNM height right after a '#'", text("P6 1#100000\n255\n"), "", too_large("PNM", 1, 100000)},
        {"PNM comment ended by a carriage return", text("P6 #c\r100000 1\n255\n"), "", too_large("PNM", 100000, 1)},
        {"QOI 65536 square", qoi_header(65536, 65536), "", too_large("QOI", 65536, 65536)},
        {"TIFF 100000 wide", tiff_image(100000, 1, {0, 0, 0}), "", too_large("TIFF", 100000, 1)},
        // The decoder gives up on it without a message of its own.
        {"TIFF without its bit counts", tiff_cut, "", "Unable to decode TIFF image"},
        {"WEBP 2^24 wide canvas", webp, "", too_large("WEBP", 16777216, 1)},
        {"XCF 100000 square", xcf, "", too_large("XCF", 100000, 100000)},
        {"XPM, whatever it holds", xpm_image("2 1 2 1", "\"ab\"\n"), "",
         "XPM images are not accepted: their decoder is unsafe on malformed files"},
        {"XV 100000 wide", text("P7 332\n#END_OF_COMMENTS\n100000 1 255\n"), "", too_large("XV", 100000, 1)},
        // The decoder reads the size from the line after "#END_OF_COMMENTS",
        // wherever it stands, and drops every carriage return.
        {"XV size after a late end of comments", text("P7 332\n#c\n1 1 255\n#END_OF_COMMENTS\n100000 1 255\n"), "",
         too_large("XV", 100000, 1)},
        {"XV carriage return inside a number", text("P7 332\n#END_OF_COMMENTS\n1 10\r0000 255\n"), "",
         too_large("XV", 1, 100000)},
        {"SVG 1e6 wide", svg_image("width=\"1e6\" height=\"1\""), "", too_large("SVG", 1000000, 1)},
        {"SVG 200 inches wide", svg_image("width=\"200in\" height=\"1\""), "", too_large("SVG", 19200, 1)},
        {"SVG without a size", svg_image(""), "", unreadable("SVG")},
        // The decoder reads lengths its own way: a unit it does not know is
        // pixels, a number after white space or written as an entity is 0,
        // and a side of 0 comes from the view box; one still 0 leaks there.
        {"SVG of an unknown unit over a small view box",
         svg_image("width=\"60000u\" height=\"60000u\" viewBox=\"0 0 2 1\""), "", too_large("SVG", 60000, 60000)},
        {"SVG width as an entity", svg_image("width=\"&#50;\" height=\"1\" viewBox=\"0 0 20000 1\""), "",
         too_large("SVG", 20000, 1)},
        {"SVG height after white space", svg_image("width=\"2\" height=\"\r1\""), "", unreadable("SVG")},
        // The reader stops reading the tag at a view box of three numbers and
        // takes the sides from its shapes, which the check does not measure:
        // without shapes they would be 0, and the reader would leak.
        {"SVG sized after a short view box", svg_image("viewBox=\"0 0 2\" width=\"2\" height=\"1\""), "",
         unreadable("SVG")},
        {"SVG of a font-relative width", svg_image("width=\"2em\" height=\"1\" viewBox=\"0 0 2 1\""), "",
         unreadable("SVG")},
        // The decoder's tag scanner ends a comment at its first '>'.
        {"SVG sized again inside a comment",
         text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"1\"><!-- > <svg width=\"60000\" "
              "height=\"60000\"/> --></svg>"),
         "", too_large("SVG", 60000, 60000)},
        {"not an image", text("not an image at all"), "", "Unrecognised image format"},
    };
}

} // namespace ov_test
