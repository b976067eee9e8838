#!/usr/bin/env bash
# Benchmark of a run of all frames read through a pipe (cat FILE | vidrask
# -fic /dev/stdin) against the run on the file itself, page cache warm.
# The file is run twice: as the program runs by default and with its serial
# loop (VIDRASK_THREADS=1); the pipe as the program runs by default. The
# floor is the same pipe with a reader that keeps nothing and copies nothing
# (bench/pipe_floor.c): what cat and the pipe cost before the program reads
# a byte. In the pipe run and in the floor, cat's own CPU time (user plus
# system, as bash's time gives it) is taken in the same run: what the reader
# costs the producer.
#
# Each size comes as three inputs of the same frames:
#   counted    the program's own sample writer: a frame count in the header,
#              rows bottom first
#   top-down   ffmpeg's rewrite of it into a file: a frame count, rows top
#              first
#   live       ffmpeg's rewrite of it into a pipe, as a live ffmpeg pipe
#              carries it: no frame count (0), the RIFF and movi sizes
#              0xFFFFFFFF, no index, rows top first
# The live bytes are stored by dd in 4 MiB writes, as large as the other
# inputs' writes: a file written in ffmpeg's 32 KiB pipe writes is slower
# for cat to read back from the page cache, pipe or floor alike. Every input
# has a floor of its own, taken in the same rounds.
#
#   bench/pipe.sh
#
# Settings, all optional, from the environment:
#   RUNS=11        rounds per size; each round runs every contender on every
#                  input once, one after the other
#   SIZES="640x480x300 1920x1080x40"
#   INPUTS="counted top-down live"
#   BENCH_OUT=bench/out-pipe   inputs and outputs (one file system)
#   BUILD_DIR=build-bench      Release build of the program and its sample writer
# Prints, for each size and input, the median wall time of each contender, in
# seconds; the ratios of the pipe and of the floor to the file run, and of
# the pipe to the floor; the first and third quartiles of the pipe's time
# over the floor's in the same round (the spread of that ratio on a busy
# machine); then the median CPU time of cat in the pipe run and in the floor,
# in seconds, and their ratio.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-11}
sizes=${SIZES:-"640x480x300 1920x1080x40"}
inputs=${INPUTS:-"counted top-down live"}
out=${BENCH_OUT:-$root/bench/out-pipe}
build=${BUILD_DIR:-$root/build-bench}
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target vidrask make_sample_avi >/dev/null
vidrask=$build/vidrask
floor=$build/pipe_floor
cc -O2 -o "$floor" "$root/bench/pipe_floor.c"

# seconds COMMAND: the wall time of one run, in seconds.
seconds() {
    local start end
    start=$(date +%s%N)
    bash -c "$1" >/dev/null
    end=$(date +%s%N)
    echo "scale=4; ($end - $start) / 1000000000" | bc
}

# producer FILE: the CPU time of cat that `time` wrote into FILE ("user sys").
producer() {
    awk '{ printf "%.3f\n", $1 + $2 }' "$1"
}

median() {
    sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

# quartiles: the first and third quartiles of the numbers on standard input,
# to two places, as "Q1-Q3".
quartiles() {
    sort -n | awk '{ a[NR] = $1 } END {
        printf "%.2f-%.2f\n", a[int((NR + 3) / 4)], a[int((3 * NR + 3) / 4)] }'
}

# ratio A B: A / B to two places.
ratio() {
    echo "scale=2; $1 / $2" | bc
}

# cat_timed FILE REPORT: cat FILE, timed by bash inside the timed command;
# the report goes to a file of the round's own, apart from the reader's output.
cat_timed() {
    echo "TIMEFORMAT='%3U %3S'; { time cat '$1'; } 2>'$2'"
}

# make_inputs SIZE: the inputs of SIZE (WIDTHxHEIGHTxFRAMES), made once.
make_inputs() {
    local width height frames counted=$out/in_$1.avi
    IFS=x read -r width height frames <<<"$1"
    [ -f "$counted" ] || "$build/make_sample_avi" "$counted" "$width" "$height" "$frames" >/dev/null
    if [[ " $inputs " == *" top-down "* ]] && [ ! -f "$out/top-down_$1.avi" ]; then
        ffmpeg -nostdin -hide_banner -loglevel error -y -i "$counted" \
            -c:v rawvideo -pix_fmt bgr24 -f avi "$out/top-down_$1.avi"
    fi
    if [[ " $inputs " == *" live "* ]] && [ ! -f "$out/live_$1.avi" ]; then
        ffmpeg -nostdin -hide_banner -loglevel error -i "$counted" \
            -c:v rawvideo -pix_fmt bgr24 -f avi pipe:1 |
            dd of="$out/live_$1.avi.part" bs=4M iflag=fullblock status=none
        mv "$out/live_$1.avi.part" "$out/live_$1.avi"
    fi
}

# input_file SIZE INPUT: the file of that input.
input_file() {
    case $2 in
        counted) echo "$out/in_$1.avi" ;;
        *) echo "$out/$2_$1.avi" ;;
    esac
}

columns='%-12s %-9s %8s %8s %8s %8s %10s %11s %11s %11s %12s %10s %11s %14s\n'
printf "$columns" size input file serial pipe floor pipe/file pipe/serial floor/file \
    pipe/floor "round q1-q3" cat:pipe cat:floor cat:pipe/floor
reports=$out/producer
mkdir -p "$reports"
for size in $sizes; do
    make_inputs "$size"
    for input in $inputs; do
        cat "$(input_file "$size" "$input")" >/dev/null  # into the page cache
    done
    declare -A times=()
    for ((round = 0; round < runs; round++)); do
        for input in $inputs; do
            file=$(input_file "$size" "$input")
            for contender in file file_serial pipe floor; do
                rm -rf "$out/frames" && mkdir "$out/frames"
                report=$reports/$size-$input-$contender-$round.txt
                rm -f "$report"
                case $contender in
                    file) command="cd '$out/frames' && '$vidrask' -fic '$file'" ;;
                    file_serial)
                        command="cd '$out/frames' && VIDRASK_THREADS=1 '$vidrask' -fic '$file'" ;;
                    pipe) command="cd '$out/frames' && $(cat_timed "$file" "$report") |
                        '$vidrask' -fic /dev/stdin" ;;
                    floor) command="$(cat_timed "$file" "$report") | '$floor'" ;;
                esac
                took=$(seconds "$command")
                times[$input,$contender]+="$took "
                if [ -f "$report" ]; then
                    times[$input,cat_$contender]+="$(producer "$report") "
                fi
            done
            # The pipe over the floor of the same round, which met the same
            # load from the rest of the machine.
            pipe_took=${times[$input,pipe]% }
            pipe_took=${pipe_took##* }
            times[$input,round_ratio]+="$(echo "scale=4; $pipe_took / $took" | bc) "
        done
    done
    for input in $inputs; do
        m() { tr ' ' '\n' <<<"${times[$input,$1]}" | grep . | median; }
        file=$(m file)
        serial=$(m file_serial)
        pipe=$(m pipe)
        bottom=$(m floor)
        cat_pipe=$(m cat_pipe)
        cat_floor=$(m cat_floor)
        spread=$(tr ' ' '\n' <<<"${times[$input,round_ratio]}" | grep . | quartiles)
        printf "$columns" "$size" "$input" "$file" "$serial" "$pipe" "$bottom" \
            "$(ratio "$pipe" "$file")" "$(ratio "$pipe" "$serial")" \
            "$(ratio "$bottom" "$file")" "$(ratio "$pipe" "$bottom")" "$spread" \
            "$cat_pipe" "$cat_floor" "$(ratio "$cat_pipe" "$cat_floor")"
    done
    unset times
done
rm -rf "$out/frames" "$reports"
