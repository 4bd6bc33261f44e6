#!/usr/bin/env bash
# Fails on an include that goes against the README's table of layers, on a
# source file that clang-format would change and on clang-tidy warnings in
# src/. Needs a configured build/ (for compile_commands.json).
set -euo pipefail
cd "$(dirname "$0")/.."

python3 scripts/check_layers.py

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}"

mapfile -t units < <(git ls-files 'src/*.cpp')
echo "clang-tidy: ${#units[@]} files in src/"
run-clang-tidy -quiet -p build -j "$(nproc)" "${units[@]/#/$PWD/}" > build/clang-tidy.log 2>&1 || {
  grep -E 'warning:|error:' build/clang-tidy.log | sort -u
  echo "clang-tidy found problems (full log: build/clang-tidy.log)"
  exit 1
}
echo "lint: clean"
