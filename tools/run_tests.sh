#!/usr/bin/env bash
# Builds the project and runs every test: once in a normal Release build
# (build/), once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), so that every test is also a memory-safety test; then the
# Windows build (build-win/, MinGW-w64), whose tests run under Wine and
# compare vidrask.exe with the Linux build's program.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDRASK_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no_sanitizer

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVIDRASK_NATIVE_BUILD="$PWD/build"
cmake --build build-win -j "$jobs"
# Wine's first start makes its prefix (several seconds): once, here.
cmake --build build-win --target wine_prefix_ready
ctest --test-dir build-win --output-on-failure -j "$jobs"
