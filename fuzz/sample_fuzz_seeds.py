"""Writes the sample_fuzz starting corpus: sample_fuzz_seeds.py <dir>.

Small valid WAVE (8-bit, 16-bit stereo, float), AIFF, FLAC, VOC, MIDI and
module sounds (one that jumps back to its start), and the headers that must be
refused: a WAVE rate of 1 Hz, a data length past the file, a short file the
mixer gives up on early, and a VOC silence block after a rate code the mixer
would divide by."""
import math, os, struct, sys

out = sys.argv[1]


def chunk(kind, body, declared=None, big=False):
    size = len(body) if declared is None else declared
    return kind + struct.pack(">I" if big else "<I", size) + body + (b"\0" if len(body) % 2 else b"")


def wave(tag, channels, rate, bits, data, declared=None):
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    return chunk(b"RIFF", b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data, declared))


def tone(frames, scale, pack):
    return b"".join(pack(int(scale * math.sin(i * 0.3))) for i in range(frames))


def aiff(rate, samples):
    # The rate as an 80-bit extended float: exponent, then a 64-bit mantissa.
    exponent = rate.bit_length() - 1
    extended = struct.pack(">HQ", 16383 + exponent, rate << (63 - exponent))
    comm = struct.pack(">hIh", 1, len(samples) // 2, 16) + extended
    return chunk(b"FORM", b"AIFF" + chunk(b"COMM", comm, big=True) + chunk(b"SSND", bytes(8) + samples, big=True),
                 big=True)


def crc(data, poly, bits):
    value, top, mask = 0, 1 << (bits - 1), (1 << bits) - 1
    for byte in data:
        value ^= byte << (bits - 8)
        for _ in range(8):
            value = ((value << 1) ^ poly) & mask if value & top else (value << 1) & mask
    return value


def flac(rate, samples, comments=None):
    # One frame of one verbatim 16-bit mono subframe, after a comment block
    # of `comments` when given.
    count = len(samples)
    info = struct.pack(">HH", count, count) + bytes(6)
    info += ((rate << 44) | (0 << 41) | (15 << 36) | count).to_bytes(8, "big") + bytes(16)
    header = bytes([0xFF, 0xF8, 0x60, 0x08, 0x00, count - 1])
    frame = header + bytes([crc(header, 0x07, 8)]) + b"\x02" + b"".join(struct.pack(">h", s) for s in samples)
    frame += struct.pack(">H", crc(frame, 0x8005, 16))
    if comments is None:
        return b"fLaC" + bytes([0x80]) + len(info).to_bytes(3, "big") + info + frame
    body = struct.pack("<II", 0, len(comments)) + b"".join(struct.pack("<I", len(c)) + c for c in comments)
    return (b"fLaC" + bytes([0x00]) + len(info).to_bytes(3, "big") + info + bytes([0x84]) +
            len(body).to_bytes(3, "big") + body + frame)


def voc_block(kind, body):
    return bytes([kind]) + len(body).to_bytes(3, "little") + body


def voc(*blocks):
    return b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, 0x1129) + b"".join(blocks) + b"\0"


def midi(track, division=96):
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) + b"MTrk" + struct.pack(">I", len(track)) + track


def module(jump_back):
    # 4 channels, one pattern of 64 rows played once, one sample of 32 bytes;
    # with jump_back the second row jumps back to the start.
    samples = struct.pack(">22sHbBHH", b"", 16, 0, 64, 0, 1) + struct.pack(">22sHbBHH", b"", 0, 0, 0, 0, 1) * 30
    rows = bytes([0x00, 0x01, 0xAC, 0x1F, 0, 0, 0x0F, 125]) + bytes(8)
    rows += (bytes([0, 0, 0x0B, 0]) if jump_back else bytes(4)) + bytes(12) + bytes(62 * 16)
    return bytes(20) + samples + bytes([1, 127]) + bytes(128) + b"M.K." + rows + bytes(range(0, 256, 8))


pcm16 = tone(64, 12000, lambda v: struct.pack("<hh", v, -v))
cases = {
    "pcm8_mono.wav": wave(1, 1, 8000, 8, tone(64, 100, lambda v: bytes([128 + v]))),
    "pcm16_stereo.wav": wave(1, 2, 44100, 16, pcm16),
    "float_mono.wav": wave(3, 1, 22050, 32, tone(32, 0.5, lambda v: struct.pack("<f", v))),
    "mono.aiff": aiff(22050, tone(64, 9000, lambda v: struct.pack(">h", v))),
    "mono.flac": flac(44100, [int(8000 * math.sin(i * 0.2)) for i in range(32)]),
    "tagged.flac": flac(8000, list(range(16)), [b"TITLE=tone", b"ARTIST=none"]),
    # The FLAC library hands an empty comment on as null, which the mixer reads as a string.
    "empty_comment.flac": flac(8000, list(range(16)), [b""]),
    # Sound, silence, a text, a marker and sound continued.
    "blocks.voc": voc(voc_block(1, bytes([131, 0]) + tone(64, 100, lambda v: bytes([128 + v]))),
                      voc_block(3, struct.pack("<HB", 200, 131)), voc_block(5, b"text\0"), voc_block(4, b"\1\0"),
                      voc_block(2, bytes(32))),
    "pcm16.voc": voc(voc_block(9, struct.pack("<IBBH", 22050, 16, 1, 4) + bytes(4) + pcm16)),
    "silence_after_rate_256.voc": voc(voc_block(8, struct.pack("<HBB", 256, 0, 0)), voc_block(1, bytes([131, 0, 128])),
                                      voc_block(3, struct.pack("<HB", 100, 100))),
    "tempo_and_note.mid": midi(bytes([0, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90, 0, 0x90, 60, 100, 0x83, 0, 60, 0, 0, 0xFF, 0x2F, 0])),
    "looping.mod": module(True),
    "rate_1.wav": wave(1, 1, 1, 16, bytes(4000)),
    "data_len_past_end.wav": wave(1, 1, 22050, 16, bytes(400), declared=0xFFFFFFF0),
    "short.bin": bytes([0x74, 0x73, 0x74, 0, 0, 0, 0, 0, 0xE1, 0, 0]),
}
os.makedirs(out, exist_ok=True)
for name, data in cases.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
