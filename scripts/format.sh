#!/usr/bin/env bash
# format.sh: formats every C++ file git tracks with the tree's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.inl' | xargs -0 clang-format -i
