#!/usr/bin/env bash
# run_game.sh GAME [game options]: runs the built game with the options given.
# Without a display it runs under Xvfb in demo and screenshot mode, saving to
# vortallion-demo.png here unless the options name their own --shot file, and
# says where the picture went once the game has written it. --help needs no
# display and gets none. The game's exit code is passed through.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
game=$1; shift
if [ -n "${DISPLAY:-}" ]; then
  exec "$game" "$@"
fi
shot=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    --help) exec "$game" "$@" ;;
    --shot) [ $((i + 1)) -lt ${#args[@]} ] && shot=${args[i + 1]} && i=$((i + 1)) ;; # the last one wins, as in the game
  esac
done
extra=(--autoplay)
if [ -z "$shot" ]; then
  shot=vortallion-demo.png
  extra+=(--shot "$shot")
fi
# Only a picture this run wrote is reported, not one left by an earlier run.
before=$(stat -c %y "$shot" 2>/dev/null || true)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
"$here/scripts/with-display.sh" "$game" "${extra[@]}" "$@"
status=$?
after=$(stat -c %y "$shot" 2>/dev/null || true)
if [ -n "$after" ] && [ "$after" != "$before" ]; then
  echo "play: no display here, so the demo ran under Xvfb; its screenshot is $(realpath "$shot")"
else
  echo "play: no display here, so the demo ran under Xvfb; it saved no screenshot"
fi
exit $status
