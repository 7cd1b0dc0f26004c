"""Writes a few small archives as the zip_fuzz starting corpus: zip_fuzz_seeds.py <dir>."""
import os, sys, zipfile

out = sys.argv[1]
text = b"The quick brown fox jumps over the lazy dog.\n" * 20
cases = {
    "empty.zip": [],
    "stored.zip": [("a.txt", text, zipfile.ZIP_STORED)],
    "deflated.zip": [("a.txt", text, zipfile.ZIP_DEFLATED), ("dir/", b"", zipfile.ZIP_STORED)],
    "mixed.zip": [("s", b"stored", zipfile.ZIP_STORED), ("d", text, zipfile.ZIP_DEFLATED),
                  ("e", b"", zipfile.ZIP_DEFLATED), ("s", b"again", zipfile.ZIP_STORED)],
}
os.makedirs(out, exist_ok=True)
for name, entries in cases.items():
    with zipfile.ZipFile(os.path.join(out, name), "w") as z:
        for entry, data, method in entries:
            z.writestr(zipfile.ZipInfo(entry, (2024, 1, 1, 0, 0, 0)), data, compress_type=method)
