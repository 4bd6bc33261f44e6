#!/usr/bin/env bash
# Installs the Debian packages that Codalba needs, only those missing.
#   scripts/setup.sh run    what building and running the program needs
#   scripts/setup.sh test   that, plus what the tests, checks and benchmarks need
set -euo pipefail

# Boost.Math: Debian's default (1.74); never a versioned package that displaces it.
# Qt Charts needs Qt OpenGL's CMake files, which its package does not pull in.
# The window's sizes were made for an Arial-metric font: Liberation Sans.
# The event probe reads Qt's private state (Qt's private headers, GLib's).
# Analisi's file dialogs speak Italian with Qt's own translations.
# The animation saves GIF clips with giflib.
run_packages=(cmake ninja-build g++ qt6-base-dev libgl-dev libqt6svg6 fonts-dejavu-core libboost-math-dev
  qt6-charts-dev libqt6opengl6-dev qt6-svg-dev fonts-liberation2 qt6-base-private-dev libglib2.0-dev pkgconf
  qt6-translations-l10n libgif-dev)
# The package test runs lintian, appstreamcli and man; a test reads the C
# library's Italian error texts (libc-l10n); the window benchmark sends key
# presses through the X server (libxcb1-dev); the station benchmark times a
# vectorised numpy recursion beside the engine (python3-numpy).
test_packages=(libgtest-dev libbenchmark-dev xvfb xdotool x11-utils openbox python3
  clang libclang-rt-14-dev clang-format clang-tidy desktop-file-utils dpkg-dev file locales
  stress-ng lintian appstream man-db libc-l10n libxcb1-dev python3-numpy)

wanted=("${run_packages[@]}")
[ "${1:-run}" = test ] && wanted+=("${test_packages[@]}")

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
