#!/usr/bin/env bash
# Writes the seed corpora fuzz/corpus/<target>/ anew with the make_seeds
# tool of the fuzz build (folder: $VIDRASK_FUZZ_BUILD or build-fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIDRASK_FUZZ_BUILD:-$root/build-fuzz}
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" >/dev/null
cmake --build "$build" --target make_seeds -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
rm -rf "$root/fuzz/corpus"
ASAN_OPTIONS=detect_leaks=0 "$build/make_seeds" "$root/fuzz/corpus"
find "$root/fuzz/corpus" -type f | sort
