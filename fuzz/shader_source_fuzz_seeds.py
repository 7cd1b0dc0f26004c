"""Writes the project's own GLSL and HLSL files and a few include chains as the
shader_source_fuzz starting corpus: shader_source_fuzz_seeds.py <dir>."""
import pathlib
import sys

corpus = pathlib.Path(sys.argv[1])
corpus.mkdir(parents=True, exist_ok=True)
shaders = pathlib.Path(__file__).resolve().parent.parent / "data" / "shaders"
for folder in ("glsl", "d3d"):
    for shader in sorted((shaders / folder).iterdir()):
        (corpus / ("project_" + shader.name)).write_bytes(shader.read_bytes())
sources = {
    "plain": '#include "plain.glsl"\nvoid main() {}\n',
    "self": '  #include "fuzz.glsl"  \n',
    "back_and_forth": '#include "back.glsl"\n',
    "twice": '#include "fuzz.glsl"\n#include "fuzz.glsl"\n',
    "missing_and_folder": '#include "nowhere.glsl"\n#include "."\n',
    "malformed": '#include plain.glsl\n#include "a"b"\n',
}
for name, text in sources.items():
    (corpus / name).write_text(text)
