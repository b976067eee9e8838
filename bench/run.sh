#!/usr/bin/env bash
# Benchmark of vidrask against ffmpeg and against the floor of the disk work
# (cp of the input plus creating as many empty files as there are frames).
# vidrask runs as it runs by default (the threaded run where the frame size
# calls for it) and with its serial loop (VIDRASK_THREADS=1), and on the
# bottom-up files with 2, 4, 6, 8 and 12 workers beside them. Beside the
# floor, the file shape (bench/file_shape.c, 12 threads) stands for the least
# work known for a run of all frames: the tables give the threaded run
# against both.
#
#   bench/run.sh
#
# Settings, all optional, from the environment:
#   RUNS=11        rounds per frame size; each round runs every contender once
#   SIZES="32x24x5000 320x240x1000 640x480x300 1920x1080x40 1920x1080x300"
#   BENCH_OUT=bench/out   inputs, outputs and results (all on one file system)
#   BUILD_DIR=build-bench Release build of the program and its sample writer
#   PUBLISH=1      also copy results.csv and throughput.png into bench/
#
# Installs what it lacks (ffmpeg, /usr/bin/time, matplotlib) with apt-get.
# Prints the tables of ratios; writes runs.csv, results.csv and
# throughput.png into BENCH_OUT.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-11}
sizes=${SIZES:-"32x24x5000 320x240x1000 640x480x300 1920x1080x40 1920x1080x300"}
out=${BENCH_OUT:-$root/bench/out}
build=${BUILD_DIR:-$root/build-bench}
mkdir -p "$out/inputs"
out=$(cd "$out" && pwd)

apt_updated=
install_packages() {
    local sudo=
    if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
    if [ -z "$apt_updated" ]; then
        $sudo apt-get update
        apt_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "$@"
}

command -v cmake >/dev/null || install_packages cmake
command -v g++ >/dev/null || install_packages g++ make
command -v ffmpeg >/dev/null || install_packages ffmpeg
[ -x /usr/bin/time ] || install_packages time

# measure.py needs any python3; plot.py needs one with matplotlib.
python=
for candidate in python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" -c 'import matplotlib' 2>/dev/null; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    install_packages python3 python3-matplotlib
    python=/usr/bin/python3
fi

echo "== building vidrask, make_sample_avi and file_shape (Release) in $build"
# A new build folder leaves the test suite out: the benchmark needs none of
# it (nor GoogleTest); an existing one keeps its own settings.
test_setting=
[ -f "$build/CMakeCache.txt" ] || test_setting=-DVIDRASK_BUILD_TESTS=OFF
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release $test_setting >/dev/null
cmake --build "$build" --target vidrask make_sample_avi -j "$(nproc)" >/dev/null
vidrask=$build/vidrask
shape=$build/file_shape
cc -O2 -pthread -o "$shape" "$root/bench/file_shape.c"

echo "== inputs in $out/inputs"
workloads=()
for size in $sizes; do
    IFS=x read -r width height frames <<<"$size"
    bottom_up=$out/inputs/bottom-up-$size.avi
    top_down=$out/inputs/top-down-$size.avi
    # The project's own writer makes the ordinary (bottom-up) file; ffmpeg
    # rewrites it as raw BGR, which it stores top row first.
    if [ ! -s "$bottom_up" ] || [ "$build/make_sample_avi" -nt "$bottom_up" ]; then
        "$build/make_sample_avi" "$bottom_up" "$width" "$height" "$frames" >/dev/null
        rm -f "$top_down"
    fi
    if [ ! -s "$top_down" ]; then
        ffmpeg -nostdin -hide_banner -loglevel error -y -i "$bottom_up" \
            -c:v rawvideo -pix_fmt bgr24 -f avi "$top_down"
    fi
    workloads+=("$size,$bottom_up,$top_down")
done

echo "== checking that the contenders make the same pictures"
check=$out/check
for size in $sizes; do
    IFS=x read -r width height frames <<<"$size"
    bottom_up=$out/inputs/bottom-up-$size.avi
    top_down=$out/inputs/top-down-$size.avi
    for frame in 0 $((frames - 1)); do
        rm -rf "$check" && mkdir -p "$check/up" "$check/down" "$check/ffmpeg"
        # Relative names: the program counts up digits in the whole name.
        (cd "$check/up" && "$vidrask" -fic "$bottom_up" -foc f.bmp -sl "$frame" >/dev/null)
        (cd "$check/down" && "$vidrask" -fic "$top_down" -foc f.bmp -sl "$frame" >/dev/null)
        ffmpeg -nostdin -hide_banner -loglevel error -i "$bottom_up" \
            -vf "select=eq(n\,$frame)" -fps_mode passthrough -frames:v 1 \
            -c:v bmp "$check/ffmpeg/f.bmp"
        cmp -s "$check/up/f.bmp" "$check/down/f.bmp" || {
            echo "top-down and bottom-up files of $size give different frame $frame" >&2
            exit 1
        }
        # Headers may differ in informative fields; the pixels may not.
        cmp -s <(tail -c +55 "$check/up/f.bmp") <(tail -c +55 "$check/ffmpeg/f.bmp") || {
            echo "vidrask and ffmpeg disagree on the pixels of $size frame $frame" >&2
            exit 1
        }
    done
    # The threaded run, forced on, leaves the serial run's files and text.
    rm -rf "$check" && mkdir -p "$check/serial" "$check/threaded"
    (cd "$check/serial" && VIDRASK_THREADS=1 "$vidrask" -fic "$bottom_up" \
        -foc out0000.bmp >../serial.txt)
    (cd "$check/threaded" && VIDRASK_THREADS=6 "$vidrask" -fic "$bottom_up" \
        -foc out0000.bmp >../threaded.txt)
    diff -r -q "$check/serial" "$check/threaded" >/dev/null &&
        cmp -s "$check/serial.txt" "$check/threaded.txt" || {
        echo "the threaded and the serial run of $size differ" >&2
        exit 1
    }
    # The file shape writes the same pixels from both files.
    mkdir -p "$check/shape-up" "$check/shape-down"
    "$shape" "$bottom_up" 12 "$check/shape-up"
    "$shape" "$top_down" 12 "$check/shape-down"
    for name in out0000.bmp "$(printf 'out%04d.bmp' $((frames - 1)))"; do
        for shaped in "$check/shape-up" "$check/shape-down"; do
            cmp -s <(tail -c +55 "$check/serial/$name") <(tail -c +55 "$shaped/$name") || {
                echo "the file shape and vidrask disagree on the pixels of $size $name" >&2
                exit 1
            }
        done
    done
    # Peak memory of a whole run, as /usr/bin/time reports it.
    rm -rf "$check" && mkdir -p "$check"
    peak=$(cd "$check" && /usr/bin/time -f '%M' "$vidrask" -fic "$bottom_up" \
        -foc out0000.bmp 2>&1 >/dev/null | tail -n 1)
    echo "   $size: pictures agree, threaded = serial; vidrask peak memory $peak KiB" \
        "(/usr/bin/time)"
done
rm -rf "$check"

cpu_model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
fs_type=$(df -T "$out" | awk 'NR == 2 { print $2 }')
echo "== machine: ${cpu_model:-unknown CPU}, $(nproc) CPUs, Linux $(uname -r)," \
    "$fs_type file system; $(ffmpeg -version | sed -n 1p | cut -d' ' -f1-3)"
echo "== timing, $runs rounds per frame size (outputs in $out/scratch)"
"$python" "$root/bench/measure.py" --vidrask "$vidrask" --runs "$runs" \
    --shape "$shape" --work "$out/scratch" --results "$out" "${workloads[@]}"
"$python" "$root/bench/plot.py" "$out/results.csv" "$out/throughput.png"
echo "== wrote $out/runs.csv, $out/results.csv and $out/throughput.png"

if [ "${PUBLISH:-0}" = 1 ]; then
    cp "$out/results.csv" "$out/throughput.png" "$root/bench/"
    echo "== copied results.csv and throughput.png into $root/bench"
fi
