#!/usr/bin/env python3
"""glsl_rewrite_fuzz_seeds.py <corpus dir>: writes the project's own GLSL and a
few declaration lines of every rewrite rule as the starting corpus."""
import pathlib
import sys

corpus = pathlib.Path(sys.argv[1])
corpus.mkdir(parents=True, exist_ok=True)
glsl = pathlib.Path(__file__).resolve().parent.parent / "data" / "shaders" / "glsl"
for shader in sorted(glsl.iterdir()):
    (corpus / ("project_" + shader.name)).write_bytes(shader.read_bytes())
lines = [
    "#version 430 core\n",
    "uniform highp sampler2D tex; // c\n",
    "layout(rgba8, binding = 2) uniform writeonly image2D img;\n",
    "uniform mat4 m[2];\nuniform float f;\n",
    "flat out highp int id;\nin vec2 uv;\nlayout(location = 3) out vec4 c;\n",
    "struct S {\n  uniform float x;\n};\n",
]
for i, text in enumerate(lines):
    (corpus / f"rule_{i}").write_text(text)
