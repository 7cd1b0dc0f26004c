#!/usr/bin/env bash
# d3d12_clang.sh [ctest options]: builds the Direct3D 12 tests (the d3d12_tests
# target) with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build/clang-d3d12 and runs them (label d3d12) under one Xvfb server. Clang's
# sanitizer also checks loads of enum values outside their enumerators' range,
# which GCC's does not, and the layer reads many enums callers filled in.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/clang-d3d12"
# Warnings stay warnings here: GCC's build holds the code to -Werror, and
# clang warns about some constants it uses (-Wunused-const-variable).
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=ON \
  -DOV_WERROR=OFF -DBUILD_SHARED_LIBS=ON -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target d3d12_tests

source "$here/scripts/test_env.sh"
cd "$build"
# The parity tests' Vulkan cases share their binary but no Direct3D 12 code;
# the GCC run has them.
"$here/scripts/with-display.sh" ctest --output-on-failure -j "$(nproc)" -L d3d12 -E '/Vulkan( |$)' "$@"
