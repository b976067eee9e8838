#!/usr/bin/env bash
# Benchmark of many videos split at once: the README's command, one folder
# per video, with xargs -P running P programs side by side, each with
# VIDRASK_THREADS=T (or the program's own choice, "default"). -P 1 is one
# run after the other. Page cache warm; every run writes into emptied
# folders on the same file system as its inputs.
#
#   bench/many_videos.sh
#
# Settings, all optional, from the environment:
#   RUNS=5            rounds; each round runs every contender once, in an
#                     order shuffled anew for every round
#   COUNT=8           videos
#   SIZE=640x480x300  width x height x frames of each video
#   PARALLEL="1 2 4 8"              the values of xargs -P
#   THREADS="default 1 2 4 6 12"    the values of VIDRASK_THREADS
#   BENCH_OUT=bench/out-many   inputs and outputs (one file system)
#   BUILD_DIR=build-bench      Release build of the program and its sample writer
# Prints, for each contender, the median wall time and the median CPU time
# (user plus system of every program of the run) in seconds, and the median
# of the ratios of its wall time to that of one run after the other with
# the default threads in the same round; then the ratios as a table of P
# against T, in Markdown.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
count=${COUNT:-8}
size=${SIZE:-640x480x300}
parallel=${PARALLEL:-"1 2 4 8"}
threads=${THREADS:-"default 1 2 4 6 12"}
out=${BENCH_OUT:-$root/bench/out-many}
build=${BUILD_DIR:-$root/build-bench}
mkdir -p "$out/inputs"
out=$(cd "$out" && pwd)

test_setting=
[ -f "$build/CMakeCache.txt" ] || test_setting=-DVIDRASK_BUILD_TESTS=OFF
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release $test_setting >/dev/null
cmake --build "$build" -j6 --target vidrask make_sample_avi >/dev/null
build=$(cd "$build" && pwd)
export PATH="$build:$PATH"

IFS=x read -r width height frames <<<"$size"
input=$out/inputs/$size.avi
[ -f "$input" ] || make_sample_avi "$input" "$width" "$height" "$frames" >/dev/null
# The scratch folder holds COUNT links to the one input, so that the command
# runs as the README gives it, on the videos of the folder it runs in.
scratch=$out/scratch
rm -rf "$scratch" && mkdir -p "$scratch"
for ((i = 0; i < count; i++)); do ln -s "$input" "$scratch/video $i.avi"; done
cat "$input" >/dev/null  # into the page cache

# split P T: the README's command with xargs -P P and VIDRASK_THREADS=T,
# in the scratch folder.
split() {
    local settings=""
    [ "$2" = default ] || settings="VIDRASK_THREADS=$2"
    (cd "$scratch" && env -u VIDRASK_THREADS $settings bash -c \
        "find . -maxdepth 1 -name '*.avi' -print0 | xargs -0 -n 1 -P $1 sh -c 'd=\${1%.avi}; mkdir -p \"\$d\" && cd \"\$d\" && vidrask -fic \"../\$1\" -foc f00000.bmp > \"../\$d.txt\"' sh")
}

# empty: the scratch folder as it was before a run, its writes gone.
empty() {
    find "$scratch" -mindepth 1 ! -name '*.avi' -delete
    sync
}

# check: every video's folder holds its frames, and its listing says so.
check() {
    local folder files
    for ((i = 0; i < count; i++)); do
        folder="$scratch/video $i"
        files=$(find "$folder" -name '*.bmp' | wc -l)
        if [ "$files" != "$frames" ] || ! grep -qx "Ulozeno snimku: $frames" "$folder.txt"; then
            echo "$folder: $files files of $frames" >&2
            exit 1
        fi
    done
}

contenders=()
for p in $parallel; do
    for t in $threads; do contenders+=("$p:$t"); done
done
baseline="1:default"
[[ " ${contenders[*]} " == *" $baseline "* ]] || contenders+=("$baseline")

echo "== $count videos of $size, $runs rounds, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A wall=() cpu=() ratios=()
for ((round = 0; round < runs; round++)); do
    declare -A this_round=()
    for contender in $(printf '%s\n' "${contenders[@]}" | shuf); do
        empty
        IFS=: read -r p t <<<"$contender"
        TIMEFORMAT='%3R %3U %3S'
        timing=$({ time split "$p" "$t" >/dev/null; } 2>&1) || {
            echo "xargs -P $p, VIDRASK_THREADS=$t failed: $timing" >&2
            exit 1
        }
        check
        read -r real user system <<<"$timing"
        wall[$contender]+="$real "
        cpu[$contender]+="$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.3f", u + s }') "
        this_round[$contender]=$real
    done
    for contender in "${contenders[@]}"; do
        ratios[$contender]+="$(awk -v a="${this_round[$contender]}" -v b="${this_round[$baseline]}" \
            'BEGIN { printf "%.2f", a / b }') "
    done
    unset this_round
done
empty

median() {
    tr ' ' '\n' | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

printf '%-10s %-16s %10s %10s %16s\n' "xargs -P" VIDRASK_THREADS "wall (s)" "CPU (s)" "wall / 1:default"
for contender in "${contenders[@]}"; do
    IFS=: read -r p t <<<"$contender"
    printf '%-10s %-16s %10s %10s %16s\n' "$p" "$t" "$(median <<<"${wall[$contender]}")" \
        "$(median <<<"${cpu[$contender]}")" "$(median <<<"${ratios[$contender]}")"
done

echo
echo "Median wall time in s (and its ratio to one run after the other, default threads):"
echo
header="| xargs -P |"
rule="|---:|"
for t in $threads; do
    header+=" \`VIDRASK_THREADS=$t\` |"
    rule+="---:|"
done
echo "${header//\`VIDRASK_THREADS=default\`/unset}"
echo "$rule"
for p in $parallel; do
    line="| $p |"
    for t in $threads; do
        line+=" $(median <<<"${wall[$p:$t]}") ($(median <<<"${ratios[$p:$t]}")) |"
    done
    echo "$line"
done
rm -rf "$scratch"
