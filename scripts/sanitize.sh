#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs the whole test suite under them, leaks checked; any
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# The sanitizer flags, and why float-divide-by-zero stays off, are in CMakeLists.txt.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DCODALBA_SANITIZE=ON \
  -DCODALBA_BENCHMARKS=OFF > /dev/null
cmake --build build-asan -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside the system's font and graphics libraries are theirs, not ours.
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
ctest --test-dir build-asan --output-on-failure -j 2 --timeout 900 -E '^package$'
