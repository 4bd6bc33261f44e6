#!/usr/bin/env bash
# Runs the test suite again and again on a loaded machine, so that a test
# whose outcome depends on the machine's speed or on the scheduler shows up:
# stress-ng keeps every core busy while CTest runs each test until it fails,
# at most 30 times. It takes a long while, so it is not part of .ci/run.
#   scripts/stress-test.sh        the Release build, in build-stress/
#   scripts/stress-test.sh asan   the AddressSanitizer and UBSan build, in build-asan/
# Extra arguments go to ctest, e.g. -R Window to repeat only some tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

variant=release
if [ "${1:-}" = asan ] || [ "${1:-}" = release ]; then
  variant=$1
  shift
fi

# The package test installs and removes a system package: not for repeating.
ctest_args=(--output-on-failure -j "$(nproc)" --repeat until-fail:30 -E '^package$')
if [ "$variant" = asan ]; then
  build=build-asan
  # As scripts/sanitize.sh builds and runs it.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DCODALBA_SANITIZE=ON \
    -DCODALBA_BENCHMARKS=OFF > /dev/null
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
  ctest_args+=(--timeout 1800)
else
  build=build-stress
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCODALBA_BENCHMARKS=OFF > /dev/null
  ctest_args+=(--timeout 900)
fi
cmake --build "$build" -j "$(nproc)"

stress-ng --cpu "$(nproc)" --quiet &
stress=$!
trap 'kill "$stress" 2> /dev/null || true' EXIT

echo "== $variant build, every test up to 30 times, $(nproc) cores kept busy"
ctest --test-dir "$build" "${ctest_args[@]}" "$@"
