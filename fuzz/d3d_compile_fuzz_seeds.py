"""Writes the project's own HLSL programs, their includes expanded, and a few
small sources (two of them including themselves) as the d3d_compile_fuzz
starting corpus: d3d_compile_fuzz_seeds.py <dir>."""
import pathlib
import re
import sys

corpus = pathlib.Path(sys.argv[1])
corpus.mkdir(parents=True, exist_ok=True)
shaders = pathlib.Path(__file__).resolve().parent.parent / "data" / "shaders"
include_line = re.compile(r'^\s*#include\s+"([^"]+)"\s*$', re.M)


def expanded(path, depth=0):
    text = path.read_text()
    if depth > 8:
        return text
    return include_line.sub(lambda m: expanded(path.parent / m.group(1), depth + 1), text)


for shader in sorted((shaders / "d3d").glob("*.hlsl")):
    (corpus / ("project_" + shader.name)).write_text(expanded(shader))
sources = {
    "vertex": "float4 main(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }\n",
    "pixel_resources": "cbuffer Tint : register(b1, space2) { float4 tint; };\n"
                       "Texture2D images[4] : register(t0);\nSamplerState linear_clamp : register(s3);\n"
                       "float4 main(float2 uv : TEXCOORD0) : SV_Target {\n"
                       "    return tint * images[2].Sample(linear_clamp, uv);\n}\n",
    "compute": "RWStructuredBuffer<uint> counts : register(u0);\nStructuredBuffer<float> weights;\n"
               "[numthreads(8, 1, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
               "    counts[id.x] = (uint)weights[id.x];\n}\n",
    # Included without end before includes were limited: memory ran out.
    "self_include": '#include "a"\n',
    "self_include_once": "#ifndef ONCE\n#define ONCE\n#include \"self.hlsli\"\n"
                         "float4 main() : SV_Target { return shade(); }\n#else\n"
                         "float4 shade() { return float4(1, 0, 0, 1); }\n#endif\n",
}
for name, text in sources.items():
    (corpus / name).write_text(text)
