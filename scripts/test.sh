#!/usr/bin/env bash
# test.sh [ctest options]: installs what is missing, checks that the C++
# files are clang-formatted (scripts/format.sh --check) and that the Direct3D
# 12 back end compiles for Windows (scripts/d3d12_windows_check.sh), builds the
# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# the whole CTest suite under one Xvfb server with LeakSanitizer on; then the
# Direct3D 12 tests again in a clang build (scripts/d3d12_clang.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/format.sh" --check
"$here/scripts/d3d12_windows_check.sh"
build="$here/build/test"
"$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=ON -DOV_WERROR=ON -DBUILD_SHARED_LIBS=ON

source "$here/scripts/test_env.sh"
(cd "$build" && "$here/scripts/with-display.sh" ctest --output-on-failure -j "$(nproc)" "$@")
"$here/scripts/d3d12_clang.sh"
