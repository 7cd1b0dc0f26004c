"""Writes root-signature and shader blobs of the CPU Direct3D 12 layer, paired as
the d3d12_blob_fuzz starting corpus: d3d12_blob_fuzz_seeds.py <dir>. Each file
is the root signature's length (4 bytes, little-endian), the root signature,
then the shader (formats in root_signature.h and shader_blob.h)."""
import os, struct, sys

out = sys.argv[1]

TABLE, CONSTANTS, CBV, SRV, UAV = range(5)
ALL, VERTEX, PIXEL = 0, 1, 5
RANGE_SRV, RANGE_UAV, RANGE_CBV, RANGE_SAMPLER = range(4)
APPEND = 0xFFFFFFFF
UNBOUNDED = 0xFFFFFFFF
ALLOW_INPUT_LAYOUT = 1
VERTEX_STAGE, PIXEL_STAGE, COMPUTE_STAGE = range(3)
B, T, S, U = range(4)


def words(*values):
    return struct.pack("<%dI" % len(values), *values)


def root_signature(params=(), samplers=(), flags=ALLOW_INPUT_LAYOUT):
    body = b""
    for kind, visibility, rest in params:
        body += words(kind, visibility)
        if kind == TABLE:
            body += words(len(rest)) + b"".join(words(*r) for r in rest)
        else:
            body += words(*rest)
    for register, visibility in samplers:
        # linear filter, wrap addressing, no bias, 1 anisotropy, never, transparent black, LOD 0 to max
        body += words(0x15, 1, 1, 1) + struct.pack("<f", 0.0) + words(1, 1, 0) + struct.pack("<ff", 0.0, 3.4e38)
        body += words(register, 0, visibility)
    header = words(0x5352564F, 1, 1, 0, flags, len(params), len(samplers))
    blob = header + body
    return blob[:12] + struct.pack("<I", len(blob)) + blob[16:]


def shader(stage, bindings=(), spirv=(0x07230203, 0x00010000), model=50):
    body = b""
    for kind, register, space, count, size, name in bindings:
        encoded = name.encode()
        body += words(kind, register, space, count, size, len(encoded))
        body += encoded + b"\0" * (-len(encoded) % 4)
    body += words(*spirv)
    blob = words(0x4853564F, 1, stage, model, len(bindings), len(spirv), 0) + body
    return blob[:24] + struct.pack("<I", len(blob)) + blob[28:]


def pair(root, code):
    return struct.pack("<I", len(root)) + root + code


sprite_root = root_signature(
    params=[(TABLE, PIXEL, [(RANGE_SRV, 1, 0, 0, APPEND)]), (CONSTANTS, VERTEX, (0, 0, 16))],
    samplers=[(0, PIXEL)])
cases = {
    "empty_compute": pair(root_signature(), shader(COMPUTE_STAGE)),
    "sprite_vertex": pair(sprite_root, shader(VERTEX_STAGE, [(B, 0, 0, 1, 64, "view")])),
    "sprite_pixel": pair(sprite_root, shader(PIXEL_STAGE, [(T, 0, 0, 1, 0, "sprite"), (S, 0, 0, 1, 0, "linear")])),
    "views_compute": pair(
        root_signature(params=[(CBV, ALL, (1, 0)), (SRV, ALL, (2, 1)), (UAV, ALL, (0, 0)),
                               (TABLE, ALL, [(RANGE_CBV, 2, 4, 0, 0), (RANGE_UAV, UNBOUNDED, 1, 0, APPEND)])]),
        shader(COMPUTE_STAGE, [(B, 1, 0, 1, 32, "frame"), (T, 2, 1, 1, 0, "lights"), (U, 0, 0, 1, 0, "out"),
                               (B, 5, 0, 1, 16, "tail"), (U, 3, 0, 0, 0, "images")], model=51)),
    "samplers_table_pixel": pair(
        root_signature(params=[(TABLE, PIXEL, [(RANGE_SAMPLER, 4, 0, 0, APPEND)]),
                               (TABLE, PIXEL, [(RANGE_SRV, 4, 0, 0, 0), (RANGE_SRV, 2, 8, 2, APPEND)])]),
        shader(PIXEL_STAGE, [(S, 3, 0, 1, 0, "s"), (T, 1, 0, 2, 0, "pair"), (T, 9, 2, 1, 0, "far")])),
}
os.makedirs(out, exist_ok=True)
for name, content in cases.items():
    with open(os.path.join(out, name + ".bin"), "wb") as f:
        f.write(content)
