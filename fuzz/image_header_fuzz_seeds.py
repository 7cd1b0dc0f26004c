"""Writes the image_header_fuzz starting corpus: image_header_fuzz_seeds.py <dir>.

The bitmap loader's seeds, whose headers these readers read."""
import os, runpy

runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "bitmap_fuzz_seeds.py"), run_name="__main__")
