#!/usr/bin/env bash
# with-display.sh CMD...: runs CMD under one private Xvfb server (1280x1024x24)
# and passes its exit code through. The server picks a free display number
# itself, so parallel runs do not race for one. -noreset keeps it from
# resetting whenever its last client leaves: during a reset new connections
# fail, and under ctest -j a test would silently fall back to another driver.
set -euo pipefail
f=$(mktemp)
# The server allocates every presented image afresh; with glibc's default
# thresholds it hands those pages back to the kernel each frame, which cost a
# Vulkan frame about 17 ms here. The thresholds are the framework's own.
GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864 \
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$f" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$f"' EXIT
for _ in $(seq 500); do [ -s "$f" ] && break; sleep 0.01; done
[ -s "$f" ] || { echo "with-display: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$f")
"$@"
