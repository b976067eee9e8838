#!/usr/bin/env bash
# Builds the project and runs every test: once in a normal Release build
# (build/), once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), so that every test is also a memory-safety test; under
# ThreadSanitizer for the tests of the threaded run (build-tsan/); then the
# Windows build (build-win/, MinGW-w64), whose tests run under Wine and
# compare vidrask.exe with the Linux build's program.
#
# It ends with a summary: each stage that ran with its counts, then what was
# left out (a missing GoogleTest, a missing tool, a stage that found no
# test), each with the package to install, and a last line of totals.
# Outside CI a missing tool leaves its tests out; in CI (VIDRASK_CI=1) it
# fails, and so does a stage that finds no test.
#
# Settings, all optional, from the environment:
#   VIDRASK_BUILD_PREFIX=build   the build folders: PREFIX, PREFIX-asan,
#                                PREFIX-tsan and PREFIX-win
#   VIDRASK_STAGES="release asan tsan windows"   the stages to run
#   VIDRASK_CMAKE_ARGS=          more arguments for each Linux configure, e.g.
#                                -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE to
#                                try a machine without GoogleTest
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
prefix=${VIDRASK_BUILD_PREFIX:-build}
stages=" ${VIDRASK_STAGES:-release asan tsan windows} "
read -r -a cmake_args <<<"${VIDRASK_CMAKE_ARGS:-}"
no_tests=ignore
if [ "${VIDRASK_CI:-}" = 1 ]; then no_tests=error; fi

log=$(mktemp)
ran=()       # a line for each stage that ran its tests
left_out=()  # what was left out, each line once
step=""      # what runs now, named in the summary if it fails
passed=0
failed=0
skipped=0

note_left_out() {
  local line
  for line in "${left_out[@]}"; do
    if [ "$line" = "$1" ]; then return; fi
  done
  left_out+=("$1")
}

summary() {
  local status=$? line
  rm -f "$log"
  echo
  echo "== Summary of tools/run_tests.sh"
  echo "Ran:"
  if [ "${#ran[@]}" = 0 ]; then echo "  no test"; fi
  for line in "${ran[@]}"; do echo "  $line"; done
  if [ "$status" != 0 ]; then echo "Stopped with status $status: $step failed"; fi
  if [ "${#left_out[@]}" = 0 ]; then
    echo "Left out: nothing"
  else
    echo "Left out:"
    for line in "${left_out[@]}"; do echo "  $line"; done
  fi
  echo "total: $passed passed, $failed failed, $skipped skipped"
}
trap summary EXIT

# configure FOLDER ARG...: runs CMake; its messages of tests left out go to
# the summary.
configure() {
  local folder=$1 line
  shift
  step="configuring $folder/"
  cmake -S . -B "$folder" "$@" | tee "$log"
  while IFS= read -r line; do
    note_left_out "$line"
  done < <(sed -n 's/^-- \(.*\(left out\|leaves out\).*\)$/\1/p' "$log")
}

build() {
  step="building $1/"
  cmake --build "$1" -j "$jobs"
}

# run_ctest NAME FOLDER CTEST-ARG...: runs the tests of FOLDER and counts
# them for the summary.
run_ctest() {
  local name=$1 folder=$2 status=0 total=0 stage_failed=0 stage_skipped=0 counts
  shift 2
  step="the tests of $name"
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" --no-tests="$no_tests" "$@" \
    2>&1 | tee "$log" || status=$?
  # ctest's closing line: "...% tests passed, F tests failed out of T".
  counts=$(sed -nE 's/.* ([0-9]+) tests? failed out of ([0-9]+)$/\1 \2/p' "$log" | tail -n 1)
  if [ -n "$counts" ]; then
    read -r stage_failed total <<<"$counts"
  fi
  stage_skipped=$(grep -cE '^\s+[0-9]+ - .+ \(Skipped\)$' "$log" || true)
  if [ "$total" = 0 ]; then
    ran+=("$name: no test found")
    note_left_out "$name: no test found"
  else
    counts="$((total - stage_failed - stage_skipped)) passed, $stage_failed failed"
    ran+=("$name: $total tests, $counts, $stage_skipped skipped")
  fi
  if [ "$stage_skipped" != 0 ]; then note_skips "$name" "$folder" "$stage_skipped"; fi
  passed=$((passed + total - stage_failed - stage_skipped))
  failed=$((failed + stage_failed))
  skipped=$((skipped + stage_skipped))
  return "$status"
}

# note_skips NAME FOLDER COUNT: what the skipped tests said, the line
# behind GoogleTest's "Skipped" (a test that skips for a missing tool names
# the package), each message once with its count.
note_skips() {
  local name=$1 test_log=$2/Testing/Temporary/LastTest.log count message found=0
  while read -r count message; do
    note_left_out "$name: $count skipped: $message"
    found=$((found + count))
  done < <(awk '/: Skipped$/ { if ((getline line) > 0) print line }' "$test_log" 2>/dev/null |
    sort | uniq -c)
  if [ "$found" -lt "$3" ]; then
    note_left_out "$name: $(($3 - found)) skipped: their output is in $test_log"
  fi
}

stage() {
  case $stages in
    *" $1 "*) return 0 ;;
  esac
  note_left_out "$2: not among VIDRASK_STAGES"
  return 1
}

if stage release "$prefix/ (Release)"; then
  configure "$prefix" -DCMAKE_BUILD_TYPE=Release "${cmake_args[@]}"
  build "$prefix"
  run_ctest "$prefix/ (Release)" "$prefix"
fi

if stage asan "$prefix-asan/ (AddressSanitizer, UndefinedBehaviorSanitizer)"; then
  configure "$prefix-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDRASK_SANITIZE=ON \
    "${cmake_args[@]}"
  build "$prefix-asan"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$prefix-asan/ (AddressSanitizer, UndefinedBehaviorSanitizer)" "$prefix-asan" \
    -LE no_sanitizer
fi

# ThreadSanitizer: the suites labelled "threaded" (driver, pipeline, faults,
# the small real-world files, the extraction fuzz replay), with the
# threaded run forced on; a race in the program or in a test fails.
if stage tsan "$prefix-tsan/ (ThreadSanitizer)"; then
  configure "$prefix-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDRASK_TSAN=ON \
    "${cmake_args[@]}"
  build "$prefix-tsan"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 VIDRASK_THREADS=4 \
    run_ctest "$prefix-tsan/ (ThreadSanitizer, the tests labelled threaded)" "$prefix-tsan" \
    -L threaded
fi

# The Windows build needs the MinGW-w64 cross compiler, groff (for the
# manual as text) and Wine (for its tests). Outside CI a missing one skips
# the Windows build with a message; in CI (VIDRASK_CI=1) it is a failure.
if stage windows "$prefix-win/ (Windows under Wine)"; then
  windows_missing=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    windows_missing+=(g++-mingw-w64-x86-64-posix)
  command -v groff >/dev/null || windows_missing+=(groff-base)
  [ -x /usr/lib/wine/wine64 ] || [ -x /usr/lib64/wine/wine64 ] || windows_missing+=(wine64)
  if [ "${#windows_missing[@]}" -gt 0 ]; then
    if [ "${VIDRASK_CI:-}" = 1 ]; then
      step="the Windows build"
      echo "The Windows build and its tests need: ${windows_missing[*]}" >&2
      exit 1
    fi
    what="the Windows build ($prefix-win/) and its tests under Wine"
    echo "Skipped: $what; install: ${windows_missing[*]}"
    note_left_out "$what; install: ${windows_missing[*]}"
  else
    configure "$prefix-win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DVIDRASK_NATIVE_BUILD="$PWD/$prefix"
    build "$prefix-win"
    # Wine's first start makes its prefix (several seconds): once, here.
    step="making the Wine prefix"
    cmake --build "$prefix-win" --target wine_prefix_ready
    run_ctest "$prefix-win/ (Windows under Wine)" "$prefix-win"
  fi
fi
step=""
