"""Writes the model_animation_json_fuzz starting corpus (the model tests' fixtures): model_animation_json_fuzz_seeds.py <dir>."""
import os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_fuzz_seeds

model_fuzz_seeds.write("model_animation_json_fuzz", sys.argv[1])
