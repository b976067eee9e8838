#!/usr/bin/env bash
# Writes the seed corpora fuzz/corpus/<target>/ anew with the make_seeds
# tool of the fuzz build (folder: $VIDRASK_FUZZ_BUILD or build-fuzz), and
# adds small videos of other writers (ffmpeg, GStreamer) where those are
# installed: their layouts (INFO lists, odml chunks, rows top first, sound,
# sizes left open by a pipe) differ from the program's own writer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIDRASK_FUZZ_BUILD:-$root/build-fuzz}
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" >/dev/null
cmake --build "$build" --target make_seeds -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
rm -rf "$root/fuzz/corpus"
ASAN_OPTIONS=detect_leaks=0 "$build/make_seeds" "$root/fuzz/corpus"

avi_seeds=$root/fuzz/corpus/avi_extract
if command -v ffmpeg >/dev/null; then
  ffmpeg_video() {
    local name=$1 size=$2 frames=$3
    shift 3
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=$size:rate=25" "$@" \
      -frames:v "$frames" -c:v rawvideo "$avi_seeds/$name"
  }
  ffmpeg_video ffmpeg_top_down.avi 5x3 3 -pix_fmt bgr24
  ffmpeg_video ffmpeg_bottom_up_tagged.avi 5x3 2 -pix_fmt bgr24 -vf vflip -flipped_raw_rgb 1 \
    -metadata title=seed
  ffmpeg_video ffmpeg_gray.avi 4x2 2 -pix_fmt gray
  ffmpeg_video ffmpeg_with_sound.avi 4x2 2 -f lavfi -i sine=duration=0.1 -pix_fmt bgr24 \
    -c:a pcm_s16le -shortest
  # Written to a pipe: no size can be filled in afterwards.
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=4x2:rate=25" -pix_fmt bgr24 \
    -frames:v 3 -c:v rawvideo -f avi pipe:1 >"$avi_seeds/ffmpeg_pipe.avi"
else
  echo "ffmpeg not found: no ffmpeg seeds" >&2
fi
if command -v gst-launch-1.0 >/dev/null; then
  gst-launch-1.0 -q videotestsrc num-buffers=3 \
    ! video/x-raw,format=BGR,width=17,height=16,framerate=25/1 \
    ! avimux ! filesink location="$avi_seeds/gstreamer.avi"
  gst-launch-1.0 -q avimux name=mux ! filesink location="$avi_seeds/gstreamer_with_sound.avi" \
    videotestsrc num-buffers=3 ! video/x-raw,format=BGR,width=17,height=16,framerate=25/1 ! mux. \
    audiotestsrc num-buffers=2 samplesperbuffer=160 \
    ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! mux.
else
  echo "gst-launch-1.0 not found: no GStreamer seeds" >&2
fi
find "$root/fuzz/corpus" -type f | sort
