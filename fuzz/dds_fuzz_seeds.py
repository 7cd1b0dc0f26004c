"""Writes a few small DDS files as the dds_fuzz starting corpus: dds_fuzz_seeds.py <dir>."""
import os, random, struct, sys

out = sys.argv[1]
rng = random.Random(19)


def dds(width, height, fourcc=b"", dxgi=0, mips=0, bit_count=32, red_mask=0xFF, data_bytes=0):
    header = bytearray(128)
    struct.pack_into("<4sIIii", header, 0, b"DDS ", 124, 0x20000 if mips else 0, height, width)
    struct.pack_into("<i", header, 28, mips)
    struct.pack_into("<I", header, 76, 32)
    if fourcc:
        struct.pack_into("<I4s", header, 80, 0x4, fourcc)
    else:
        struct.pack_into("<III", header, 84, 0, bit_count, red_mask)
    if fourcc == b"DX10":
        header += struct.pack("<IIIII", dxgi, 3, 0, 1, 0)
    return bytes(header) + bytes(rng.randrange(256) for _ in range(data_bytes))


cases = {
    "dxt1_mips.dds": dds(8, 8, b"DXT1", mips=4, data_bytes=32 + 8 + 8 + 8),
    "dxt3_odd.dds": dds(5, 3, b"DXT3", data_bytes=32),
    "dxt5_mips.dds": dds(16, 4, b"DXT5", mips=3, data_bytes=64 + 32 + 16),
    "dx10_bc1.dds": dds(4, 4, b"DX10", dxgi=71, data_bytes=8),
    "dx10_bc3.dds": dds(7, 9, b"DX10", dxgi=78, data_bytes=96),
    "dx10_bc7.dds": dds(4, 4, b"DX10", dxgi=98, data_bytes=16),
    "bgra.dds": dds(3, 2, red_mask=0x00FF0000, data_bytes=24),
    "rgba.dds": dds(2, 2, mips=2, data_bytes=20),
}
os.makedirs(out, exist_ok=True)
for name, content in cases.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(content)
