#!/usr/bin/env bash
# Builds the fuzz targets and runs each of them for SECONDS, all at once.
#
#   fuzz/run.sh SECONDS [TARGET...]
#
# Each target starts from its seed corpus fuzz/corpus/<target>/ and the
# inputs that once found a fault, fuzz/regressions/<target>/; the inputs it
# finds on the way go to a temporary working corpus. An input that makes a
# target fail is kept in fuzz/regressions/<target>/ (to be committed; the
# normal tests replay that folder), and the script then exits with 1.
#
# Environment: VIDRASK_FUZZ_BUILD (build folder, default build-fuzz),
# VIDRASK_FUZZ_CXX (default clang++), VIDRASK_FUZZ_WORKERS (parallel
# processes per target, default 1).
set -euo pipefail

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
# Every fuzz/fuzz_<target>.cpp is a target (as in fuzz/targets.cmake).
all_targets=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  all_targets+=("${name#fuzz_}")
done
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=("${all_targets[@]}")
fi
build=${VIDRASK_FUZZ_BUILD:-$root/build-fuzz}
[[ $build == /* ]] || build=$PWD/$build
workers=${VIDRASK_FUZZ_WORKERS:-1}

# Longest input per target: long enough for the limits that matter there
# (a name of 4096 bytes and more, a few small frames), short enough to run fast.
max_len() {
  case $1 in
    avi_extract | bmp_reader) echo 16384 ;;
    avi_writer) echo 16 ;;
    options) echo 12000 ;;
    output_name) echo 5000 ;;
    *) echo 4096 ;;
  esac
}

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="${VIDRASK_FUZZ_CXX:-clang++}" >/dev/null
build_targets=()
for target in "${targets[@]}"; do
  build_targets+=(--target "fuzz_$target")
done
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" "${build_targets[@]}" >/dev/null

# In memory where possible: the targets write every input as a file.
base=/dev/shm
[[ -d $base && -w $base ]] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/vidrask_fuzz_run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/scratch"
export VIDRASK_FUZZ_SCRATCH=$work/scratch

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/run" "$root/fuzz/regressions/$target"
  seeds=("$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target")
  fork=()
  if [[ $workers -gt 1 ]]; then
    fork=(-fork="$workers")
  fi
  (
    cd "$work/$target/run"
    "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
      -max_len="$(max_len "$target")" -print_final_stats=1 "${fork[@]}" \
      -artifact_prefix="$root/fuzz/regressions/$target/" \
      "$work/$target/corpus" "${seeds[@]}"
  ) >"$work/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  # The final statistics count the runs of a single process; with -fork the
  # progress lines of the parent count those of all workers.
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target.log" | tail -1 | grep -o '[0-9]*$' || true)
  if [[ -z $runs || $runs == 0 ]]; then
    runs=$(grep -oE '^#[0-9]+' "$work/$target.log" | tail -1 | tr -d '#' || true)
  fi
  if [[ $status -eq 0 ]]; then
    echo "fuzz_$target: ${seconds} s, ${runs:-?} runs, no fault"
  else
    failed=1
    echo "fuzz_$target: FAILED (status $status) after ${runs:-?} runs; log tail:"
    tail -n 60 "$work/$target.log" | sed 's/^/    /'
    echo "    inputs kept in fuzz/regressions/$target/:"
    ls -1 "$root/fuzz/regressions/$target" | sed 's/^/      /'
  fi
done
exit $failed
