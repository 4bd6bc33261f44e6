#!/usr/bin/env bash
# Installs what is missing, builds and starts Codalba. The program alone, in
# build-run/: the tests and benchmarks need packages that running does not.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCODALBA_BENCHMARKS=OFF > /dev/null
cmake --build build-run -j "$(nproc)" --target codalba
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Codalba is built (build-run/src/codalba) but there is no display to show its window on:"
  echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session."
  exit 1
fi
exec build-run/src/codalba
