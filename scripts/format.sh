#!/usr/bin/env bash
# format.sh [--check]: formats every C++ file git tracks with the tree's
# .clang-format; with --check changes nothing and fails, naming each line
# clang-format would change, when any file is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
"") git ls-files -z '*.cpp' '*.h' '*.inl' | xargs -0 -n 64 -P 4 clang-format -i ;;
--check) git ls-files -z '*.cpp' '*.h' '*.inl' | xargs -0 -n 64 -P 4 clang-format --dry-run -Werror ;;
*)
    echo "usage: format.sh [--check]" >&2
    exit 2
    ;;
esac
