#!/usr/bin/env bash
# play.sh [game options]: installs what is missing, builds what playing needs
# (the game and the HLSL worker its Direct3D 12 back end runs) in the Release
# build and runs the game with the options given (scripts/run_game.sh: without
# a display, under Xvfb in demo and screenshot mode).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target vortallion orvane-hlsl-worker
exec "$here/scripts/run_game.sh" "$build/bin/vortallion" "$@"
