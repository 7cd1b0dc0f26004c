"""Writes the mtl_fuzz starting corpus (the model tests' fixtures): mtl_fuzz_seeds.py <dir>."""
import os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_fuzz_seeds

model_fuzz_seeds.write("mtl_fuzz", sys.argv[1])
