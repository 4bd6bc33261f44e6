#!/usr/bin/env bash
# Installs what is missing, builds and starts Codalba.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
scripts/build.sh --target codalba
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Codalba is built (build/src/codalba) but there is no display to show its window on:"
  echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session."
  exit 1
fi
exec build/src/codalba
