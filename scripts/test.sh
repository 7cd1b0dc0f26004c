#!/usr/bin/env bash
# test.sh [ctest options]: installs what is missing, builds the Debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs the whole CTest
# suite under one Xvfb server with LeakSanitizer on.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build="$here/build/test"
"$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=ON -DOV_WERROR=ON -DBUILD_SHARED_LIBS=ON

export SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR=$(mktemp -d)
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
# Leak checking is on; third-party leaks are suppressed by library name.
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$here/tests/support/lsan.supp:print_suppressions=0"
cd "$build"
"$here/scripts/with-display.sh" ctest --output-on-failure -j "$(nproc)" "$@"
