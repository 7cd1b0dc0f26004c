#!/usr/bin/env python3
"""shader_duplicates.py [--min-lines N] [folder]: fails when shader files share a body.

Lists every run of N (default MIN_SHARED_LINES, 10) or more identical consecutive lines that two
shader files under the folder (default data/shaders) share, or that one file
holds twice, and exits 1 when there is any: such a body belongs in a .glsl
file both include. White space is folded; blank lines and lines of lone
punctuation (braces, #else, #endif) are passed over. Comments count, so a
copied explanation is found too.
"""

import argparse
import pathlib
import sys

SHADER_SUFFIXES = {".vert", ".frag", ".comp", ".glsl", ".hlsl", ".hlsli"}
# Identical lines (of those that count) two places must share to be a copy.
MIN_SHARED_LINES = 10
THIN_LINES = {"#else", "#endif"}


def kept_lines(path):
    """The (text, line number) of each line that counts, white space folded."""
    kept = []
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        text = " ".join(line.split())
        if not any(c.isalnum() for c in text) or text in THIN_LINES:
            continue
        kept.append((text, number))
    return kept


def shared_runs(files, min_lines):
    """(length, first file, its first and last line, second file, ...) of each longest shared run."""
    windows = {}
    for path, lines in files.items():
        for start in range(len(lines) - min_lines + 1):
            key = tuple(text for text, _ in lines[start:start + min_lines])
            windows.setdefault(key, []).append((path, start))
    # Windows of one run lie on one diagonal (the same distance between the
    # two places); consecutive starts on it make one run.
    diagonals = {}
    for places in windows.values():
        for i, (path_a, start_a) in enumerate(places):
            for path_b, start_b in places[i + 1:]:
                if path_a == path_b and abs(start_a - start_b) < min_lines:
                    continue  # a run overlapping itself
                diagonals.setdefault((path_a, path_b, start_b - start_a), []).append(start_a)
    runs = []
    for (path_a, path_b, shift), starts in diagonals.items():
        starts.sort()
        first = previous = starts[0]
        for start in starts[1:] + [None]:
            if start is not None and start == previous + 1:
                previous = start
                continue
            last = previous + min_lines - 1
            a, b = files[path_a], files[path_b]
            runs.append((last - first + 1, path_a, a[first][1], a[last][1], path_b, b[first + shift][1],
                         b[last + shift][1]))
            if start is not None:
                first = previous = start
    return sorted(runs, key=lambda run: (-run[0], str(run[1]), run[2]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--min-lines", type=int, default=MIN_SHARED_LINES,
                        help=f"shared lines that make a duplicate (default {MIN_SHARED_LINES})")
    parser.add_argument("folder", nargs="?", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent / "data" / "shaders")
    options = parser.parse_args()
    if options.min_lines < 2:
        parser.error("--min-lines takes a whole number of at least 2")
    if not options.folder.is_dir():
        parser.error(f"{options.folder} is not a folder")

    paths = sorted(p for p in options.folder.rglob("*") if p.suffix in SHADER_SUFFIXES and p.is_file())
    files = {p.relative_to(options.folder): kept_lines(p) for p in paths}
    runs = shared_runs(files, options.min_lines)
    for length, path_a, first_a, last_a, path_b, first_b, last_b in runs:
        print(f"{length} identical lines: {path_a}:{first_a}-{last_a} and {path_b}:{first_b}-{last_b}")
    if runs:
        print(f"{len(runs)} shader bodies of {options.min_lines} or more lines are written twice in "
              f"{options.folder}: move each into a .glsl file the programs include")
        return 1
    print(f"no shader body of {options.min_lines} or more lines is written twice ({len(files)} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
