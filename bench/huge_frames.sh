#!/usr/bin/env bash
# Benchmark of large frames read through a pipe (cat FILE | vidrask -fic
# /dev/stdin): the run as the program chooses it against its one-thread
# loop (VIDRASK_THREADS=1), wall time and peak memory (the program's
# largest resident set, from /usr/bin/time), page cache warm. The inputs
# are made by make_sample_avi in a temporary folder, removed at the end.
#
#   bench/huge_frames.sh
#
# Settings, all optional, from the environment:
#   RUNS=5         rounds per size; each round runs both contenders, in turn
#                  first
#   SIZES="1920x1080x40 3840x2160x20 5120x2880x10 7680x4320x10"
#   BENCH_TMP=/tmp the folder the temporary folder is made in (inputs and
#                  outputs, one file system)
#   BUILD_DIR=build-bench      Release build of the program and its sample writer
# Prints, per size, the median wall time in seconds and the median peak
# resident set in MiB of each contender, and the ratio of the default run's
# time to the one-thread loop's and the difference of their peaks.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
sizes=${SIZES:-"1920x1080x40 3840x2160x20 5120x2880x10 7680x4320x10"}
build=${BUILD_DIR:-$root/build-bench}
work=$(mktemp -d "${BENCH_TMP:-/tmp}/huge_frames.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j6 --target vidrask make_sample_avi >/dev/null
build=$(cd "$build" && pwd)
vidrask=$build/vidrask

# full_chunk_sizes FILE WIDTH HEIGHT FRAMES: the AVI writer keeps only the
# low 24 bits of a frame chunk's size, as its format does; frames of 16 MiB
# and more get their whole size back here, so that a reader finds them.
full_chunk_sizes() {
    python3 - "$@" <<'PY'
import struct, sys
name, width, height, frames = sys.argv[1], *map(int, sys.argv[2:])
frame_size = (3 * width + 3) // 4 * 4 * height
with open(name, "r+b") as f:
    chunk = f.read(4096).index(b"movi") + 4
    for _ in range(frames):
        f.seek(chunk + 4)
        f.write(struct.pack("<I", frame_size))
        chunk += 8 + frame_size
PY
}

median() {
    sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

# run_once INPUT THREADS: one run through a pipe into an emptied folder;
# prints "seconds peak_kib". THREADS empty: the program's own choice.
run_once() {
    local input=$1 threads=$2 report=$work/time.txt start end
    rm -rf "$work/frames" && mkdir "$work/frames"
    start=$(date +%s%N)
    (cd "$work/frames" && cat "$input" |
        env ${threads:+VIDRASK_THREADS=$threads} /usr/bin/time -o "$report" -f '%M' \
            "$vidrask" -fic /dev/stdin >/dev/null) || {
        echo "the run of $input failed" >&2
        return 1
    }
    end=$(date +%s%N)
    echo "$(echo "scale=4; ($end - $start) / 1000000000" | bc) $(tail -1 "$report")"
}

columns='%-18s %9s %9s %10s %10s %11s %12s\n'
printf "$columns" size default one-thread default:MiB one:MiB time-ratio extra-MiB
for size in $sizes; do
    IFS=x read -r width height frames <<<"$size"
    input=$work/in_$size.avi
    "$build/make_sample_avi" "$input" "$width" "$height" "$frames" >/dev/null
    full_chunk_sizes "$input" "$width" "$height" "$frames"
    cat "$input" >/dev/null  # into the page cache
    declare -A seconds=() peaks=()
    for ((round = 0; round < runs; round++)); do
        order="default one"
        ((round % 2 == 1)) && order="one default"
        for contender in $order; do
            threads=""
            [ "$contender" = one ] && threads=1
            result=$(run_once "$input" "$threads") || exit 1
            read -r wall peak <<<"$result"
            seconds[$contender]+="$wall "
            peaks[$contender]+="$peak "
        done
    done
    pick() { tr ' ' '\n' <<<"$1" | grep . | median; }
    t_default=$(pick "${seconds[default]}")
    t_one=$(pick "${seconds[one]}")
    m_default=$(($(pick "${peaks[default]}") / 1024))
    m_one=$(($(pick "${peaks[one]}") / 1024))
    printf "$columns" "$size" "$t_default" "$t_one" "$m_default" "$m_one" \
        "$(echo "scale=2; $t_default / $t_one" | bc)" "$((m_default - m_one))"
    rm -f "$input"
    unset seconds peaks
done
