"""Writes the bitmap_fuzz starting corpus: bitmap_fuzz_seeds.py <dir>.

Small valid images of each format SDL_image reads, headers declaring sizes far
past the limit, a PNG whose chunk runs past the end, and (when installed) the
small images of Debian's assimp-testmodels."""
import os, struct, subprocess, sys, zlib

out = sys.argv[1]


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, rows, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def dib(width, height):
    return struct.pack("<IiiHH", 40, width, height, 1, 32) + bytes(24)


def bmp(width, height, pixels=b""):
    return b"BM" + struct.pack("<III", 70, 0, 54) + dib(width, height) + pixels


def gif(width, height, frame_width, frame_height):
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + bytes([255, 0, 0, 0, 0, 255]) +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, frame_width, frame_height, 0) + bytes([2, 2, 0x44, 0x0A, 0, 0x3B]))


def tga(width, height, pixels, image_type=2):
    return bytes(2) + bytes([image_type]) + bytes(9) + struct.pack("<HH", width, height) + b"\x20\x28" + pixels


def qoi(width, height, ops=b""):
    return b"qoif" + struct.pack(">IIBB", width, height, 4, 0) + ops + bytes(7) + b"\x01"


def pcx(x_min, x_max, data=b""):
    header = struct.pack("<BBBBhhhh", 10, 5, 1, 8, x_min, 0, x_max, 0) + bytes(53) + b"\x03" + struct.pack("<H", 2)
    return header + bytes(128 - len(header)) + data


def tiff(width, height, rgb):
    bits_offset = 8 + 2 + 10 * 12 + 4
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bits_offset), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, bits_offset + 6), (277, 3, 1, 3), (278, 4, 1, height), (279, 4, 1, len(rgb)),
               (284, 3, 1, 1)]
    body = struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", *entry) for entry in entries)
    return b"II*\x00" + struct.pack("<I", 8) + body + struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + rgb


def xpm(values, rows):
    return ('/* XPM */\nstatic char *image[] = {\n"%s",\n"a c #FF0000",\n"b c #0000FF",\n%s};\n' % (values, rows)).encode()


def svg(attributes):
    return ('<svg xmlns="http://www.w3.org/2000/svg" %s><rect width="2" height="1" fill="#FF0000"/></svg>' %
            attributes).encode()


red_blue = bytes([0, 0, 255, 255, 255, 0, 0, 255])
ico_dib = dib(2, 2) + red_blue + bytes(4)
ico = bytes([0, 0, 1, 0, 1, 0, 2, 1, 0, 0, 1, 0, 32, 0]) + struct.pack("<II", len(ico_dib), 22) + ico_dib
endless_trns = (png(7, 3, 2, 3, bytes(12), png_chunk(b"PLTE", bytes(range(12))) + struct.pack(">I", 0x2002) +
                    b"tRNS" + bytes([0, 0x80, 0x9B, 0x2B, 0x4E, 0x18])))

cases = {
    "small.bmp": bmp(2, 1, red_blue),
    "small.ico": ico,
    "small.gif": gif(2, 1, 2, 1),
    "small.png": png(2, 1, 8, 6, bytes([0, 255, 0, 0, 255, 0, 0, 255, 255])),
    "palette.png": png(2, 1, 2, 3, bytes([0, 0x10]), png_chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255])) +
                       png_chunk(b"tRNS", bytes([255, 0]))),
    "grey16.png": png(2, 1, 16, 0, bytes([0, 255, 255, 0, 0])),
    "small.ppm": b"P6\n# two pixels\n2 1\n255\n" + bytes([255, 0, 0, 0, 0, 255]),
    "small.qoi": qoi(2, 1, bytes([0xFF, 255, 0, 0, 255, 0xFF, 0, 0, 255, 255])),
    "small.pcx": pcx(0, 1, bytes([0xC1, 0xFF, 0, 0, 0, 0, 0xC1, 0xFF])),
    "small.tif": tiff(2, 1, bytes([255, 0, 0, 0, 0, 255])),
    "small.tga": tga(2, 1, red_blue),
    "small.xpm": xpm("2 1 2 1", '"ab"\n'),
    "small.svg": svg('width="2" height="1"'),
    "small.xv": b"P7 332\n#END_OF_COMMENTS\n2 1 255\n" + bytes([0xE0, 0x03]),
    "huge.bmp": bmp(30000, 30000, bytes(16)),
    "huge_dims.bmp": bmp(40, 0x7FFFFFFF),
    "huge.gif": gif(65535, 65535, 65535, 65535),
    # 39 bytes the decoder would make an 11264 x 2304 frame of, from no image data.
    "empty_frame_data.gif": b"GIF89a" + struct.pack("<HHBBB", 2, 1, 0, 0, 0xF1) + bytes([0, 0x80, 0, 0, 0xFF, 0]) +
                            b"\x2c" + struct.pack("<HHHHB", 255, 0, 11264, 2304, 2) + bytes([0, 0]) +
                            bytes([1, 0, 0x73, 0x76, 0x67, 0x0A, 0, 0xE4]),
    # A frame of code size 0, whose data has the decoder write outside its tables.
    "code_size_0.gif": bytes.fromhex(
        "4749463839610001000000ff002c1919ffffff0b00013b003bff0000003c7376675541003b0100ff"
        "54415541003b00ff54415541003b41003b00ff54415541003b3b0000000041003bff543b00ff5441"
        "5541003b"),
    # The decoder reads a length after white space as 0, and leaks an image of no size.
    "height_after_space.svg": b'<svg lns="ht" width="2" height="\r5">\x1e</svg>',
    # A unit it does not know is pixels to the decoder, whatever the view box says.
    "unknown_unit.svg": svg('width="60000u" height="60000u" viewBox="0 0 2 1"'),
    # A first code past the literals, which closes a loop of prefixes in the decoder.
    "undefined_code.gif": bytes.fromhex("474946383961020001007c7c7c2cffff00027e0000013c0202770c"),
    # Two clear codes in a row, after which the decoder reads wider codes.
    "double_clear.gif": bytes.fromhex(
        "4749463839610101610000000a2c0101010101010101010101693837616f783d2201010101012c2c"
        "0101012c2c30303030303030ffffffff30303030010101010101010101010101012c2c012c2c2c2c"
        "2c2c2c"),
    # The decoder takes the character after a number with it: the width ends
    # at the '#', and the height is the number after it.
    "hash_after_width.ppm": bytes.fromhex(
        "503630303030303234302331303738373234310a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a303925d6373200"),
    # The decoder reads the size after "#END_OF_COMMENTS", wherever it stands.
    "late_end_of_comments.xv": b"P7 332\n#c\n1 1 255\n#END_OF_COMMENTS\n60000 60000 255\n",
    "huge.tga": tga(65535, 8200, bytes(16)),
    # Pixel data that ends long before the last pixel the header declares.
    "cut.tga": tga(4096, 4096, bytes(16)),
    "small_rle.tga": tga(2, 1, bytes([0x00, 0, 0, 255, 255, 0x80, 255, 0, 0, 255]), image_type=10),
    "cut_rle.tga": tga(4096, 4096, bytes([0xFF, 0, 0, 0, 0]), image_type=10),
    "cut.qoi": qoi(4096, 4096, bytes([0xFE, 255, 0, 0, 0xFD, 0xFD, 0xFD, 0xFD])),
    "trns_endless.png": endless_trns,
    "huge.qoi": qoi(65536, 65536),
    "huge.pcx": pcx(-32768, 32767),
    "huge.xcf": b"gimp xcf file\x00" + struct.pack(">III", 100000, 100000, 0),
    "huge.webp": b"RIFF" + struct.pack("<I", 22) + b"WEBPVP8X" + struct.pack("<I", 10) + bytes([0] * 4 + [255] * 3 + [0] * 3),
    "huge.jpg": bytes([0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0,
                       0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0, 0xFF, 0xD9]),
}
os.makedirs(out, exist_ok=True)
for name, data in cases.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)

# Real images no one here made, when Debian's test models are installed.
listing = subprocess.run(["dpkg", "-L", "assimp-testmodels"], capture_output=True, text=True).stdout.split()
for path in listing:
    if path.lower().endswith((".png", ".jpg", ".jpeg", ".bmp", ".tga", ".gif")) and os.path.isfile(path):
        if os.path.getsize(path) <= 64 * 1024:
            with open(path, "rb") as f:
                data = f.read()
            with open(os.path.join(out, "testmodels_" + os.path.basename(path)), "wb") as f:
                f.write(data)
