#!/usr/bin/env python3
"""font_fuzz_seeds.py <corpus dir>: writes small TrueType fonts as the
font_fuzz starting corpus: one that opens and holds '?', 'A' and the space,
variants with glyph boxes at the limits, a small em square, glyphs and lines
thousands of pixels on a side, no horizontal metrics, glyph offsets past their
table and the fonts cut short; headers of a collection and of a CFF font with
counts that lie; and (when installed) the first few kilobytes of Debian's
DejaVu Sans."""
import pathlib
import struct
import sys

corpus = pathlib.Path(sys.argv[1])
corpus.mkdir(parents=True, exist_ok=True)


def head(units_per_em, box):
    return struct.pack(">IIIIHHqq4hHhhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, units_per_em, 0, 0, *box, 0, 8,
                       2, 0, 0)


def hhea(metrics, ascender, descender, advance):
    return struct.pack(">I3hH3h3h4hhH", 0x00010000, ascender, descender, 0, advance, 0, 0, advance, 1, 0, 0, 0, 0, 0,
                       0, 0, metrics)


def maxp(glyphs):
    return struct.pack(">I14H", 0x00010000, glyphs, 16, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)


def simple_glyph(points):
    """One closed contour through `points` (absolute, on the curve)."""
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    data = struct.pack(">h4h", 1, min(xs), min(ys), max(xs), max(ys))
    data += struct.pack(">HH", len(points) - 1, 0) + bytes([0x01] * len(points))
    previous = 0
    for x in xs:
        data += struct.pack(">h", x - previous)
        previous = x
    previous = 0
    for y in ys:
        data += struct.pack(">h", y - previous)
        previous = y
    return data + b"\0" * (len(data) % 2)


def cmap(mapping):
    """Format 4 for the Windows Unicode BMP encoding: one segment a code point."""
    codes = sorted(mapping) + [0xFFFF]
    segments = len(codes)
    power = 1
    while power * 2 <= segments:
        power *= 2
    ends = b"".join(struct.pack(">H", c) for c in codes)
    deltas = b"".join(struct.pack(">h", ((mapping.get(c, 0) - c + 0x8000) % 0x10000) - 0x8000) for c in codes)
    deltas = deltas[:-2] + struct.pack(">h", 1)  # 0xFFFF maps to glyph 0
    body = ends + b"\0\0" + ends + deltas + bytes(2 * segments)
    table = struct.pack(">7H", 4, 14 + len(body), 0, 2 * segments, 2 * power, power.bit_length() - 1,
                        2 * segments - 2 * power) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + table


def sfnt(tables):
    tags = sorted(tables)
    offset = 12 + 16 * len(tags)
    directory = struct.pack(">IHHHH", 0x00010000, len(tags), 0, 0, 0)
    data = b""
    for tag in tags:
        body = tables[tag]
        directory += tag + struct.pack(">III", 0, offset + len(data), len(body))
        data += body + b"\0" * (-len(body) % 4)
    return directory + data


def font(glyph_points=((0, 0), (500, 700), (1000, 0)), units_per_em=1000, metrics=4, loca_shift=0, ascender=800,
         descender=-200, advance=600):
    glyphs = [b"", simple_glyph(glyph_points), simple_glyph([(100, 0), (100, 700), (600, 700), (600, 0)]), b""]
    glyf = b"".join(glyphs)
    offsets = [0]
    for glyph in glyphs:
        offsets.append(offsets[-1] + len(glyph))
    loca = b"".join(struct.pack(">H", (o + loca_shift) // 2) for o in offsets)
    xs = [x for x, _ in glyph_points]
    ys = [y for _, y in glyph_points]
    return sfnt({
        b"head": head(units_per_em, (min(xs), min(ys), max(xs), max(ys))),
        b"hhea": hhea(metrics, ascender, descender, advance),
        b"maxp": maxp(len(glyphs)),
        b"hmtx": b"".join(struct.pack(">Hh", advance, 0) for _ in range(metrics)),
        b"cmap": cmap({ord("A"): 1, ord("?"): 2, ord(" "): 3}),
        b"loca": loca,
        b"glyf": glyf,
    })


# A square over the whole coordinate range, in steps a 16-bit delta can take.
LIMIT_SQUARE = ((-32768, -32768), (-1, -32768), (32766, -32768), (32766, -1), (32766, 32766), (-1, 32766),
                (-32768, 32766), (-32768, -1))
plain = font()
cases = {
    "plain": plain,
    "glyph_at_limits": font(glyph_points=LIMIT_SQUARE),
    "small_em": font(units_per_em=64),
    "no_metrics": font(metrics=0),
    # Glyphs thousands of pixels on a side at 16 points: a short line measured
    # 34,000 x 11,000 pixels once took a minute and 1.8 GB to render.
    "huge_line_and_advance": font(units_per_em=16, ascender=5719, descender=-5719, advance=5718),
    "offsets_past_glyf": font(loca_shift=4096),
    "cut_in_directory": plain[:40],
    "cut_in_tables": plain[:len(plain) // 2],
    "collection_count_lies": b"ttcf" + struct.pack(">II", 0x00010000, 0x7FFFFFFF) + struct.pack(">I", 16),
    "cff_table_count_lies": b"OTTO" + struct.pack(">HHHH", 0xFFFF, 0, 0, 0),
    "empty_directory": struct.pack(">IHHHH", 0x00010000, 0, 0, 0, 0),
}
for name, data in cases.items():
    (corpus / name).write_bytes(data)

dejavu = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
if dejavu.is_file():
    (corpus / "dejavu_sans_start").write_bytes(dejavu.read_bytes()[:16384])
