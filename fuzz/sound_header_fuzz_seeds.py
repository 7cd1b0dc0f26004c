"""Writes the sound_header_fuzz starting corpus: sound_header_fuzz_seeds.py <dir>.

The sample loader's seeds, whose headers these checks read."""
import os, runpy, sys

runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample_fuzz_seeds.py"), run_name="__main__")
