#!/usr/bin/env bash
# fuzz.sh <target> <seconds>: builds the libFuzzer target <target> (see
# fuzz/CMakeLists.txt) with clang, ASan and UBSan into build/fuzz, and runs it
# for <seconds>. The corpus grows in build/fuzz/corpus/<target>, seeded by
# fuzz/<target>_seeds.py when there is one; crash inputs land in
# build/fuzz/artifacts/<target>/.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <target> <seconds>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
target=$1
seconds=$2
build="$here/build/fuzz"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOV_FUZZ=ON -DOV_SANITIZE=ON -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "$target"

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
seeds="$here/fuzz/${target}_seeds.py"
if [ -f "$seeds" ]; then
  python3 "$seeds" "$corpus"
fi
"$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus"
