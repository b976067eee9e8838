#!/usr/bin/env bash
# troubleshooting.sh SOURCE_DIR VIDRASK MAKE_SAMPLE_AVI [NO_UNNAMED_FILES]
#
# Checks the troubleshooting table of README.md and the manual's
# TROUBLESHOOTING section against the program:
# - both list exactly the messages that the program's sources hold (the
#   library's BMP reader, number lists, number arrays and AVI writer, which
#   the program never calls, left aside);
# - each cause in the table is made to happen in a fresh folder, and the
#   program must print the message and end with the status it names; where
#   the table gives a fix, the fix must then work;
# - a full disk (a small tmpfs): the run leaves whole frames, nothing of
#   the frame that did not fit but under a name that existed before the run,
#   or under its new name where unnamed files are turned off.
# NO_UNNAMED_FILES is the library no_unnamed_files.cpp, which makes folders
# look like those of a file system without unnamed files.
# A cause that needs a missing tool (ffmpeg, setpriv, /dev/full, a tmpfs
# mount, NO_UNNAMED_FILES) is skipped with a message; in CI (VIDRASK_CI=1)
# that is a failure.
set -euo pipefail
source_dir=$(realpath "$1")
vidrask=$(realpath "$2")
make_sample=$(realpath "$3")
no_unnamed_files=$(realpath "${4:-/nonexistent}" 2>/dev/null || true)
work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_trouble.XXXXXX")
mounted=""
trap '[ -z "$mounted" ] || umount "$mounted"; chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
missing_tool() {
  if [ "${VIDRASK_CI:-}" = 1 ]; then
    fail "$1 is missing: $2"
  else
    echo "skipped: $2 ($1 is missing)"
  fi
}

# --- The messages: sources, README table, manual --------------------------

# A message with its variable part (">%s<", "#%li" in the sources, ">WORD<",
# "#N" in the documents) reduced to "><" and "#".
normalise() { sed -E 's/>[^<]*</></g; s/#(%li|N)/#/g'; }
library_only="src/bmp/bmp_reader.cpp src/cli/number_list.cpp src/avi/number_arrays.cpp src/avi/avi_writer.cpp"
sources=$(cd "$source_dir" && find src -name '*.cpp' | LC_ALL=C sort)
for file in $library_only; do
  [ -f "$source_dir/$file" ] || fail "$file is gone: the list of the library's parts that the program never runs needs an update"
done
program_messages=$(cd "$source_dir" && for file in $sources; do
    case " $library_only " in *" $file "*) continue ;; esac
    grep -ohE '"(\\n)*Chyba: [^"]*"' "$file" || true
  done | sed -E 's/^"(\\n)*//; s/(\\n)*"$//' |
  grep -vx 'Chyba: neni implementovano' |  # frame images of 3 bytes per pixel only
  normalise | LC_ALL=C sort -u)
readme_messages=$(sed -n '/^## Troubleshooting$/,/^## /p' "$source_dir/README.md" |
  sed -nE 's/^\| `(Chyba: [^`]*)` \|.*/\1/p' | normalise | LC_ALL=C sort -u)
manual_messages=$(sed -n '/^\.SH TROUBLESHOOTING$/,/^\.SH /p' "$source_dir/man/vidrask.1" |
  sed -nE 's/^\.B "(Chyba: .*)"$/\1/p' | sed 's/\\-/-/g' | normalise | LC_ALL=C sort -u)
[ -n "$program_messages" ] || fail "no message found in the sources"
[ "$readme_messages" = "$program_messages" ] ||
  fail "README.md's troubleshooting table and the program differ:
$(diff <(echo "$readme_messages") <(echo "$program_messages") || true)"
[ "$manual_messages" = "$program_messages" ] ||
  fail "the manual's TROUBLESHOOTING and the program differ:
$(diff <(echo "$manual_messages") <(echo "$program_messages") || true)"

# --- The causes -------------------------------------------------------------

case_dir=""
# begin NAME: a fresh folder with the sample video clip.avi (8 x 6 pixels,
# 50 frames), made the current folder.
begin() {
  current=$1
  case_dir=$work/case$((${case_count:-0} + 1))
  case_count=$((${case_count:-0} + 1))
  mkdir "$case_dir"
  chmod 755 "$case_dir"
  cd "$case_dir"
  "$make_sample" clip.avi 8 6 50 >/dev/null
  chmod 644 clip.avi
}
# expect STATUS MESSAGE [ARGUMENT...]: runs the program; it must end with
# STATUS and print MESSAGE as a line of its own.
expect() {
  local status=$1 message=$2 got=0
  shift 2
  "$vidrask" "$@" >output.txt || got=$?
  [ "$got" = "$status" ] || fail "$current: status $got, not $status"
  grep -qxF -- "$message" output.txt || fail "$current: no line '$message' in: $(grep -a Chyba output.txt || true)"
}
# works ARGUMENT...: the program stores what it is asked for (status 0).
works() {
  local got=0
  "$vidrask" "$@" >output.txt || got=$?
  [ "$got" = 0 ] || fail "$current: the fix ($*) ended with status $got: $(grep -a Chyba output.txt || true)"
}
count() { find "$1" -maxdepth 1 -name '*.bmp' | wc -l; }
# before FIRST SECOND: FIRST comes in an earlier line of output.txt than SECOND.
before() {
  local a b
  a=$(grep -m1 -nxF -- "$1" output.txt || true)
  b=$(grep -m1 -nxF -- "$2" output.txt || true)
  a=${a%%:*}
  b=${b%%:*}
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] || fail "$current: '$1' is not printed before '$2'"
}

open_failed="Chyba: soubor nelze otevrit"
begin "missing input"
expect 1 "$open_failed" -fic nothere.avi
if grep -q 'Sirka obrazku' output.txt; then fail "$current: the properties are printed"; fi

begin "missing output folder"
expect 1 "$open_failed" -fic clip.avi -foc frames/f00000.bmp
before " 0% hotovo" "$open_failed"
mkdir -p frames
works -fic clip.avi -foc frames/f00000.bmp
[ "$(count frames)" = 50 ] || fail "$current: $(count frames) files after mkdir -p frames"

begin "output name is a folder"
mkdir d
expect 1 "$open_failed" -fic clip.avi -sl 0 -foc d
before "       Frekvence: 25 snimku/sekundu" "$open_failed"

begin "read-only output folder"
mkdir ro
chmod 555 ro
runner=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null; then
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  else
    runner=(missing)
  fi
fi
if [ "${runner[0]:-}" = missing ]; then
  missing_tool setpriv "the read-only folder, which root may write"
else
  got=0
  "${runner[@]}" "$vidrask" -fic clip.avi -foc ro/f00000.bmp >output.txt || got=$?
  [ "$got" = 1 ] || fail "$current: status $got, not 1"
  grep -qxF "$open_failed" output.txt || fail "$current: no '$open_failed'"
fi

header="Chyba: nelze nacist hlavicku"
begin "empty input"
: >empty.avi
expect 1 "$header" -fic empty.avi
head -c 100 clip.avi >cut.avi
expect 1 "$header" -fic cut.avi

begin "folder as input"
mkdir frames
expect 1 "$header" -fic frames
expect 1 "$header" -fic frames -sl 0
works -fic clip.avi -foc frames/f000.bmp

begin "cut before the frames"
head -c 300 clip.avi >cut.avi
expect 1 "Chyba: nelze nacist data" -fic cut.avi
works -fic clip.avi

begin "frame out of range"
expect 1 "Chyba: zadani snimku mimo rozsah" -fic clip.avi -sl 50
works -fic clip.avi -sl 49

begin "frame image of 2 GiB or more"
# The width and height in the main header (offsets 64, 68) and in the
# bitmap format (176, 180): 30000 x 30000 pixels, 2.7 GB a frame.
perl -e 'local $/; open my $in, "<:raw", "clip.avi" or die; my $d = <$in>;
  substr($d, $_, 4) = pack("V", 30000) for (64, 68, 176, 180);
  open my $out, ">:raw", "huge.avi" or die; print $out $d;'
expect 1 "Chyba: nelze alokovat pamet" -fic huge.avi

begin "cut inside a frame"
# 50 frames of 8 x 6 pixels (144 bytes, chunks of 152) behind a header that
# ends at 2048: frame 10 begins at 2048 + 10 x 152 + 8 = 3576.
head -c 3600 clip.avi >cut.avi
expect 1 "Chyba: nelze nacist snimek #10" -fic cut.avi
[ "$(count .)" = 10 ] || fail "$current: $(count .) files, not the 10 before the cut"

write_failed="Chyba: nelze zapsat data"
begin "disk full"
if [ -w /dev/full ]; then
  expect 1 "$write_failed" -fic clip.avi -foc /dev/full
else
  missing_tool /dev/full "the full device"
fi
# A tmpfs of 25 pages and frames of 64 x 48 pixels, whose files of 9,270
# bytes take three pages each: 8 files fit, and one page of the ninth.
# Each case runs the serial loop and then the program's own choice of
# threads, which must end where the serial loop ends.
"$make_sample" small.avi 64 48 20 >/dev/null
mkdir whole disk
(cd whole && "$vidrask" -fic ../small.avi -foc f000.bmp >/dev/null)
frame_name() { printf 'f%03d.bmp' "$1"; }
# holds_whole THREADS COUNT [NAME]: the disk holds frames 0 to COUNT-1, each
# the file of a run with room, and besides them only NAME, if given.
holds_whole() {
  local threads=$1 stored=$2 extra=${3:-} i expected=""
  for ((i = 0; i < stored; i++)); do
    expected+="$(frame_name "$i") "
    cmp -s "disk/$(frame_name "$i")" "whole/$(frame_name "$i")" ||
      fail "$current (threads: ${threads:-default}): $(frame_name "$i") is not frame $i whole"
  done
  [ -z "$extra" ] || expected+="$extra "
  local held
  held=$(cd disk && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
  [ "$held" = "$expected" ] ||
    fail "$current (threads: ${threads:-default}): the disk holds $held, not $expected"
}
# holds_part THREADS NAME: NAME holds the first bytes of its frame's file,
# not all of them.
holds_part() {
  local size
  size=$(stat -c %s "disk/$2")
  [ "$size" -lt "$(stat -c %s "whole/$2")" ] && cmp -s -n "$size" "disk/$2" "whole/$2" ||
    fail "$current (threads: ${1:-default}): $2 ($size bytes) is not the first part of its frame"
}
# fill_disk THREADS [LD_PRELOAD]: one run into the disk, VIDRASK_THREADS
# unset for an empty THREADS; sets `stored` and `last`, the name of the
# frame where the run ended.
fill_disk() {
  local got=0 environment=()
  [ -z "$1" ] || environment+=("VIDRASK_THREADS=$1")
  if [ -n "${2:-}" ]; then
    # verify_asan_link_order: the library comes before the sanitizer's.
    environment+=("LD_PRELOAD=$2"
      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
  fi
  env "${environment[@]}" "$vidrask" -fic small.avi -foc disk/f000.bmp >output.txt || got=$?
  [ "$got" = 1 ] || fail "$current (threads: ${1:-default}): status $got, not 1"
  grep -qxF "$write_failed" output.txt || fail "$current (threads: ${1:-default}):" \
    "no line '$write_failed' in: $(grep -a Chyba output.txt || true)"
  stored=$(sed -nE 's/^Ulozeno snimku: ([0-9]+)$/\1/p' output.txt)
  stored=${stored:-0}
  last=$(frame_name "$stored")
}
if ! mount -t tmpfs -o size=102400,mode=0755 tmpfs disk 2>/dev/null; then
  missing_tool "a tmpfs mount (root)" "the small disk that fills up"
else
  mounted=$case_dir/disk
  for threads in 1 ""; do
    # New names are written unnamed and named once whole: nothing is left
    # of the frame that did not fit.
    rm -f disk/*
    fill_disk "$threads"
    [ "$stored" -gt 0 ] || fail "$current: no frame stored before the disk was full"
    holds_whole "$threads" "$stored"
    [ "$threads" != 1 ] || serial_new=$stored
    [ "$stored" = "$serial_new" ] ||
      fail "$current: the threaded run stored $stored frames, the serial loop $serial_new"
    # Names that exist are rewritten in place: the name of the frame that
    # did not fit keeps what was written of it (the serial loop gets as far
    # as with new names, and writes part of it), and an earlier one is
    # rewritten whole.
    existing=$last
    rm -f disk/*
    echo old >disk/f003.bmp
    : >"disk/$existing"
    fill_disk "$threads"
    holds_whole "$threads" "$stored" "$existing"
    holds_part "$threads" "$existing"
    part=$(stat -c %s "disk/$existing")
    if [ "$threads" = 1 ]; then
      serial="$last $part"
      [ "$last" = "$existing" ] && [ "$part" -gt 0 ] ||
        fail "$current: the serial loop ended at $last, and the existing $existing holds $part bytes"
    elif [ "$last $part" != "$serial" ]; then
      fail "$current: the threaded run ended at $last with $part bytes in $existing," \
        "the serial loop at $serial"
    fi
    # Where the file system has no unnamed files, new files are written
    # under their name: the frame that did not fit leaves its first part.
    if [ -f "$no_unnamed_files" ]; then
      rm -f disk/*
      fill_disk "$threads" "$no_unnamed_files"
      holds_whole "$threads" "$stored" "$last"
      holds_part "$threads" "$last"
    else
      missing_tool no_unnamed_files.cpp "the full disk without unnamed files"
    fi
  done
  # The fix: free some space (here: a disk made larger), then run again,
  # over what the last run left: every file is written anew, whole.
  mount -o remount,size=1048576 disk
  works -fic small.avi -foc disk/f000.bmp
  holds_whole "the fix" 20
  umount disk
  mounted=""
fi

same="Chyba: vystupni soubor je totozny se vstupnim"
begin "output names reach the input"
cp clip.avi clip001.avi
expect 1 "$same" -fic clip001.avi -foc clip000.avi
expect 1 "$same" -fic ./clip.avi -foc clip.avi
cmp -s clip.avi clip001.avi || fail "$current: the input was changed"
mkdir frames
works -fic clip.avi -foc frames/clip.avi

no_name="Chyba: nelze generovat dalsi jmeno souboru"
begin "more than 1000 frames"
"$make_sample" long.avi 2 2 1001 >/dev/null
mkdir default digits
cd default
expect 1 "$no_name" -fic ../long.avi
cd ../digits
works -fic ../long.avi -foc f00000.bmp
cd ..
[ "$(count default)" = 1000 ] || fail "$current: $(count default) files, not 1000"
[ "$(count digits)" = 1001 ] || fail "$current: $(count digits) files with f00000.bmp, not 1001"
[ -f digits/f01000.bmp ] || fail "$current: no f01000.bmp"

begin "one frame under the last name"
expect 1 "$no_name" -fic clip.avi -sl 3 -foc out999.bmp
[ -f out999.bmp ] || fail "$current: out999.bmp is not written first"

bad="Chyba: spatne argumenty"
begin "arguments"
expect 2 "Chyba: argument >clip.avi< nema navesti" clip.avi
expect 2 "Chyba: nezname navesti >-FIC<" -FIC clip.avi
expect 2 "Chyba: navesti >-fic< nema argument" -fic
expect 2 "Chyba: navesti >-fic< nema argument" -fic -clip.avi
expect 2 "Chyba: nespravny typ argumentu >abc<, ocekavan typ long" -fic clip.avi -sl abc
expect 2 "Chyba: nespravny typ argumentu >00<, ocekavan typ long" -fic clip.avi -sl 00
long_name=$(printf 'x%.0s' $(seq 4096))
expect 2 "Chyba: argument >$long_name< je prilis dlouhy" -fic "$long_name"
grep -qxF "$bad" output.txt || fail "$current: no '$bad' after the long name"
for alone in "-sl -2" "-fic a.avi -foc A.AVI"; do
  # shellcheck disable=SC2086  # the words of the case
  expect 2 "$bad" $alone
  [ "$(grep -c '^Chyba' output.txt)" = 1 ] || fail "$current: '$alone' prints more than '$bad'"
done
cp clip.avi ./-clip.avi
works -fic ./-clip.avi -sl 0 -foc pick.bmp
works -fic clip.avi -sl 0 -foc pick.bmp

# --- Causes that ffmpeg makes ----------------------------------------------

format="Chyba: spatny format souboru"
recipe=(-an -c:v rawvideo -pix_fmt bgr24)
if ! command -v ffmpeg >/dev/null; then
  missing_tool ffmpeg "the other formats, sound first, the damaged file, unpadded rows and the ffmpeg fixes"
else
  ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
  begin "other formats"
  ff -f lavfi -i testsrc=size=64x48:rate=25 -t 0.4 -pix_fmt yuv420p movie.mp4
  ff -i movie.mp4 -c:v mjpeg mjpeg.avi
  ff -i movie.mp4 -c:v rawvideo -pix_fmt bgra bits32.avi
  ff -i movie.mp4 -c:v rawvideo -pix_fmt rgb555le bits16.avi
  ff -i movie.mp4 -c:v rawvideo -pix_fmt pal8 bits8.avi
  for input in movie.mp4 mjpeg.avi bits32.avi bits16.avi bits8.avi; do
    expect 1 "$format" -fic "$input"
    [ "$(count .)" = 0 ] || fail "$current: $input left files"
    ff -i "$input" "${recipe[@]}" "converted_$input.avi"
    works -fic "converted_$input.avi" -foc "f_${input%.*}_000.bmp"
    [ "$(count .)" = 10 ] || fail "$current: $(count .) files from the converted $input, not 10"
    rm -f ./*.bmp
  done
  ff -i movie.mp4 -an -vf scale=iw/2:ih/2 -c:v rawvideo -pix_fmt bgr24 half.avi
  works -fic half.avi -sl 0 -foc half.bmp
  grep -qx '   Sirka obrazku: 32 pixelu' output.txt || fail "$current: scale=iw/2:ih/2 did not halve the width"

  begin "sound first"
  ff -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=8000 -t 0.4 \
    -map 1:a -map 0:v -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le sound_first.avi
  expect 1 "$format" -fic sound_first.avi
  [ "$(count .)" = 0 ] || fail "$current: the file left files"
  # Either the conversion, which leaves the sound out, or the video put
  # first, the sound kept.
  ff -i sound_first.avi "${recipe[@]}" converted.avi
  ff -i sound_first.avi -map 0:v -map 0:a -c copy video_first.avi
  mkdir converted video_first
  works -fic converted.avi -foc converted/f000.bmp
  works -fic video_first.avi -foc video_first/f000.bmp
  [ "$(count video_first)" = 10 ] || fail "$current: $(count video_first) files with the video first, not 10"
  diff -rq converted video_first >/dev/null || fail "$current: the two fixes give other files"

  begin "unknown chunk before the frames"
  # The sample's JUNK chunk (at 212) renamed.
  [ "$(head -c 216 clip.avi | tail -c 4)" = JUNK ] || fail "$current: the sample has no JUNK chunk at 212"
  perl -e 'local $/; open my $in, "<:raw", "clip.avi" or die; my $d = <$in>;
    substr($d, 212, 4) = "XXXX"; open my $out, ">:raw", "damaged.avi" or die; print $out $d;'
  expect 1 "Chyba: nenalezeno navesti" -fic damaged.avi
  ff -i damaged.avi "${recipe[@]}" fixed.avi
  works -fic fixed.avi
  [ "$(count .)" = 50 ] || fail "$current: $(count .) files from the rewritten file, not 50"

  begin "unpadded rows"
  # 5 x 2 pixels: rows of 15 bytes, 16 with their padding. The sample's
  # header (up to its frame list) is kept; its frames are written again
  # with rows of 15 bytes and no index.
  "$make_sample" padded.avi 5 2 4 >/dev/null
  perl -e 'local $/; open my $in, "<:raw", "padded.avi" or die; my $d = <$in>;
    my $movi = index($d, "movi"); die "no movi" if $movi < 0;
    my $out = substr($d, 0, $movi + 4); my $p = $movi + 4;
    while (substr($d, $p, 4) eq "00db") {
      my $size = unpack("V", substr($d, $p + 4, 4)); my $rows = "";
      $rows .= substr($d, $p + 8 + 16 * $_, 15) for (0 .. 1);
      $out .= "00db" . pack("V", length $rows) . $rows; $p += 8 + $size;
    }
    substr($out, 4, 4) = pack("V", length($out) - 8);
    substr($out, $movi - 4, 4) = pack("V", length($out) - $movi);
    open my $f, ">:raw", "unpadded.avi" or die; print $f $out;'
  expect 1 "Chyba: nelze nacist snimek #0" -fic unpadded.avi
  ff -i unpadded.avi "${recipe[@]}" repadded.avi
  works -fic repadded.avi
  [ "$(count .)" = 4 ] || fail "$current: $(count .) files from the padded file, not 4"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ok: the troubleshooting tables list the program's messages, and each cause gives its message"
