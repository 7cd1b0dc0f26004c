#!/usr/bin/env bash
# play.sh [game options]: installs what is missing, builds the Release build
# and runs the game. Without a display it runs under Xvfb in demo and
# screenshot mode and says where the picture went.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build="$here/build/release"
"$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF
game="$build/bin/vortallion"
if [ ! -x "$game" ]; then
  echo "play: the framework is built; there is no game to run yet."
  exit 0
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$game" "$@"
fi
shot="$PWD/vortallion-demo.png"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
"$here/scripts/with-display.sh" "$game" --autoplay --shot "$shot" "$@"
echo "play: no display here, so the demo ran under Xvfb; its screenshot is $shot"
