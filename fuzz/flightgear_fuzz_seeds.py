"""Writes the flightgear_fuzz starting corpus (the model tests' fixtures): flightgear_fuzz_seeds.py <dir>."""
import os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_fuzz_seeds

model_fuzz_seeds.write("flightgear_fuzz", sys.argv[1])
