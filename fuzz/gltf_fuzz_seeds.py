"""Writes small glTF and GLB files as the gltf_fuzz starting corpus: gltf_fuzz_seeds.py <dir>."""
import base64, json, os, struct, sys

out = sys.argv[1]

positions = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
indices = struct.pack("<3H", 0, 1, 2) + b"\0\0"
joints = struct.pack("<12B", *([0] * 12))
weights = struct.pack("<12f", 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)
times = struct.pack("<2f", 0, 1)
rotations = struct.pack("<8f", 0, 0, 0, 1, 0, 0, 0.7071, 0.7071)
ibm = struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
png = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c63f8cfc0f01f000500 01ff89993d1d"
    "0000000049454e44ae426082".replace(" ", ""))
blobs = [positions, indices, joints, weights, times, rotations, ibm, png]
binary = b""
views = []
for blob in blobs:
    views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(blob)})
    binary += blob + b"\0" * (-len(blob) % 4)

accessors = [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
    {"bufferView": 2, "componentType": 5121, "count": 3, "type": "VEC4"},
    {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC4"},
    {"bufferView": 4, "componentType": 5126, "count": 2, "type": "SCALAR"},
    {"bufferView": 5, "componentType": 5126, "count": 2, "type": "VEC4"},
    {"bufferView": 6, "componentType": 5126, "count": 1, "type": "MAT4"},
]


def document(uri):
    buffer = {"byteLength": len(binary)}
    if uri is not None:
        buffer["uri"] = uri
    return {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0, 1]}],
        "nodes": [{"mesh": 0, "skin": 0, "name": "body"}, {"children": [2], "rotation": [0, 0, 0, 1]},
                  {"matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1]}],
        "meshes": [{"name": "tri", "primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 2, "WEIGHTS_0": 3},
                                                   "indices": 1, "material": 0}]}],
        "skins": [{"joints": [1], "inverseBindMatrices": 6}],
        "animations": [{"samplers": [{"input": 4, "output": 5}],
                        "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}]}],
        "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "baseColorFactor": [1, 0.5, 0, 1]},
                       "doubleSided": True, "alphaMode": "MASK"}],
        "textures": [{"source": 0}],
        "images": [{"bufferView": 7, "mimeType": "image/png"}],
        "bufferViews": views,
        "accessors": accessors,
        "buffers": [buffer],
    }


def glb(doc):
    text = json.dumps(doc).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(binary), 0x004E4942) + binary
    return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body


embedded = document("data:application/octet-stream;base64," + base64.b64encode(binary).decode())
cycle = {"asset": {"version": "2.0"}, "nodes": [{"children": [1]}, {"children": [0, 0]}]}
cases = {
    "embedded.gltf": json.dumps(embedded).encode(),
    "skinned.glb": glb(document(None)),
    "cycle.gltf": json.dumps(cycle).encode(),
    "minimal.gltf": json.dumps({"asset": {"version": "2.0"}, "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
                                "nodes": [{"mesh": 0}], "accessors": accessors[:1], "bufferViews": views[:1],
                                "buffers": [{"uri": embedded["buffers"][0]["uri"]}]}).encode(),
}
os.makedirs(out, exist_ok=True)
for name, data in cases.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
