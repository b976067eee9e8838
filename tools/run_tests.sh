#!/usr/bin/env bash
# Builds the project and runs every test: once in a normal Release build
# (build/), once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), so that every test is also a memory-safety test; under
# ThreadSanitizer for the tests of the threaded run (build-tsan/); then the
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

# ThreadSanitizer (build-tsan/): the suites labelled "threaded" (driver,
# pipeline, faults, the small real-world files, the extraction fuzz replay),
# with the threaded run forced on; a race in the program or in a test fails.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDRASK_TSAN=ON
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 VIDRASK_THREADS=4 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded

# The Windows build needs the MinGW-w64 cross compiler, groff (for the
# manual as text) and Wine (for its tests). Outside CI a missing one skips
# the Windows build with a message; in CI (VIDRASK_CI=1) it is a failure.
windows_missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || windows_missing+=(g++-mingw-w64-x86-64-posix)
command -v groff >/dev/null || windows_missing+=(groff-base)
[ -x /usr/lib/wine/wine64 ] || [ -x /usr/lib64/wine/wine64 ] || windows_missing+=(wine64)
if [ "${#windows_missing[@]}" -gt 0 ]; then
  if [ "${VIDRASK_CI:-}" = 1 ]; then
    echo "The Windows build and its tests need: ${windows_missing[*]}" >&2
    exit 1
  fi
  echo "Skipped: the Windows build (build-win/) and its tests under Wine; install: ${windows_missing[*]}"
else
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVIDRASK_NATIVE_BUILD="$PWD/build"
  cmake --build build-win -j "$jobs"
  # Wine's first start makes its prefix (several seconds): once, here.
  cmake --build build-win --target wine_prefix_ready
  ctest --test-dir build-win --output-on-failure -j "$jobs"
fi
