# example_checks.sh: sourced by run_examples.sh. A README block whose fence
# carries the word check:NAME is run in a folder that prepare_NAME FOLDER
# (where there is one) has made ready, and check_NAME FOLDER then checks
# what its commands left there, with fail MESSAGE for each fault. Both run
# with the program and ffmpeg (ff) at hand, as run_examples.sh has them.

# Frames are compared as ffmpeg decodes them: the source video and the BMP
# files each into raw BGR, 3 bytes a pixel, rows top first and unpadded.
# The sample of the checks has 321 pixels a row, so that the BMP rows
# carry a byte of padding each and its square moves by a pixel or more
# from each frame to the next: no two frames are alike.
readonly choice_width=321 choice_height=49 choice_frames=300
readonly choice_frame_bytes=$((choice_width * choice_height * 3))

# long_clip FOLDER: FOLDER/clip.avi replaced by a sample of 300 frames.
long_clip() {
  "$make_sample" "$1/clip.avi" "$choice_width" "$choice_height" "$choice_frames" >/dev/null
}
prepare_picked_frames() { long_clip "$1"; }
prepare_every_nth() { long_clip "$1"; }

# source_frames FOLDER: FOLDER/clip.avi decoded into $work/source.raw.
source_frames() {
  ff -y -i "$1/clip.avi" -f rawvideo -pix_fmt bgr24 "$work/source.raw"
}

# expected_frames INDEX...: the source frames INDEX..., one after the other.
expected_frames() {
  local index
  for index; do
    dd if="$work/source.raw" bs="$choice_frame_bytes" skip="$index" count=1 status=none
  done
}

# same_frames WHAT DECODED INDEX...: DECODED (raw BGR) holds the source
# frames INDEX... and nothing else; else a failure that names the first
# frame that differs.
same_frames() {
  local what=$1 decoded=$2
  shift 2
  expected_frames "$@" >"$work/expected.raw"
  local got want
  got=$(stat -c %s "$decoded")
  want=$(stat -c %s "$work/expected.raw")
  if [ "$got" != "$want" ]; then
    fail "$what: $((got / choice_frame_bytes)) frames, not $#"
  elif ! cmp -s "$decoded" "$work/expected.raw"; then
    local byte position
    byte=$(cmp "$decoded" "$work/expected.raw" | sed -nE 's/.* byte ([0-9]+).*/\1/p')
    position=$(((byte - 1) / choice_frame_bytes))
    shift "$position"
    fail "$what: file $position does not hold frame $1"
  fi
}

# numbered_files WHAT FOLDER COUNT INDEX...: FOLDER holds f000.bmp up to
# COUNT files, nothing else, and they are the source frames INDEX....
numbered_files() {
  local what=$1 folder=$2 count=$3
  shift 3
  local files
  files=$(find "$folder" -type f | wc -l)
  [ "$files" = "$count" ] || { fail "$what: $files files, not $count"; return; }
  ff -y -i "$folder/f%03d.bmp" -f rawvideo -pix_fmt bgr24 "$work/decoded.raw"
  same_frames "$what" "$work/decoded.raw" "$@"
}

# can_decode WHAT: whether ffmpeg is there to decode the frames of WHAT;
# where it is missing, WHAT is skipped with a message, or fails in CI.
can_decode() {
  command -v ffmpeg >/dev/null && return 0
  if [ "${VIDRASK_CI:-}" = 1 ]; then
    fail "ffmpeg is missing: $1"
  else
    echo "skipped: $1 (missing: ffmpeg)"
  fi
  return 1
}

# The loop of -sl: pick100.bmp, pick110.bmp, ... pick200.bmp, each its frame.
check_picked_frames() {
  can_decode "the frames of the loop of -sl" || return 0
  source_frames "$1"
  local frames=() k
  : >"$work/decoded.raw"
  for k in $(seq 100 10 200); do
    frames+=("$k")
    if [ ! -f "$1/pick$k.bmp" ]; then
      fail "the loop of -sl: no pick$k.bmp"
      return
    fi
    ff -i "$1/pick$k.bmp" -f rawvideo -pix_fmt bgr24 - >>"$work/decoded.raw"
  done
  local files
  files=$(find "$1" -name '*.bmp' | wc -l)
  [ "$files" = "${#frames[@]}" ] || fail "the loop of -sl: $files files, not ${#frames[@]}"
  same_frames "the loop of -sl" "$work/decoded.raw" "${frames[@]}"
  # A name of nines stores its frame and then has no next name; one digit
  # more leaves room.
  local status=0 output
  output=$(cd "$1" && vidrask -fic clip.avi -sl 99 -foc pick99.bmp) || status=$?
  [ "$status" = 1 ] && grep -qx 'Chyba: nelze generovat dalsi jmeno souboru' <<<"$output" ||
    fail "-sl 99 -foc pick99.bmp: status $status, output: $output"
  output=$(cd "$1" && vidrask -fic clip.avi -sl 99 -foc pick099.bmp) ||
    fail "-sl 99 -foc pick099.bmp: $output"
  ff -i "$1/pick99.bmp" -f rawvideo -pix_fmt bgr24 - >"$work/decoded.raw"
  ff -i "$1/pick099.bmp" -f rawvideo -pix_fmt bgr24 - >>"$work/decoded.raw"
  same_frames "pick99.bmp and pick099.bmp" "$work/decoded.raw" 99 99
}

# seq_from START STEP COUNT: COUNT numbers from START, STEP apart.
seq_from() { seq "$1" "$2" $(($1 + $2 * ($3 - 1))); }

# ffmpeg's select and trim: every tenth frame (30 files) and frames 100 to
# 199 (100 files). Without setpts, the same filters give the kept frames
# at their old times, the gaps filled with dropped frames that repeat the
# frame before: 291 and 200 files.
check_every_nth() {
  source_frames "$1"
  numbered_files "every tenth frame" "$1/every10th" 30 $(seq_from 0 10 30)
  numbered_files "frames 100 to 199" "$1/range" 100 $(seq_from 100 1 100)
  local filter repeated n
  for filter in 'select=not(mod(n\,10))' 'trim=start_frame=100:end_frame=200'; do
    rm -rf "$1/gaps" && mkdir "$1/gaps"
    ff -i "$1/clip.avi" -vf "$filter" -an -c:v rawvideo -pix_fmt bgr24 -f avi - |
      vidrask -fic /dev/stdin -foc "$1/gaps/f000.bmp" >/dev/null
    # The dropped frames repeat the frame before them: for select, each
    # kept frame fills its own gap of nine; for trim, the first kept frame
    # (100) comes first and its 100 dropped frames follow it.
    repeated=()
    case $filter in
      select*) for n in $(seq 0 290); do repeated+=($((n / 10 * 10))); done ;;
      trim*) for n in $(seq 0 199); do repeated+=($((n <= 100 ? 100 : n))); done ;;
    esac
    numbered_files "$filter without setpts" "$1/gaps" "${#repeated[@]}" "${repeated[@]}"
  done
}

# The command line examples, with out007.bmp there before the run (mode
# 0644): every new file has the permission bits 0600, the file that was
# there keeps its own and holds frame 7, and every header gives 3780 pixels
# per metre both ways. The same for the one-thread run.
prepare_new_files() {
  printf 'old' >"$1/out007.bmp"
  chmod 644 "$1/out007.bmp"
}
check_new_files() {
  mkdir "$1/serial"
  (cd "$1/serial" && VIDRASK_THREADS=1 vidrask -fic ../clip.avi -foc s00.bmp >/dev/null) ||
    fail "the one-thread run of clip.avi failed"
  local file mode files=0
  while IFS= read -r -d '' file; do
    files=$((files + 1))
    mode=$(stat -c %a "$file")
    case $file in
      */out007.bmp) [ "$mode" = 644 ] || fail "out007.bmp, there before the run: mode $mode, not 644" ;;
      *) [ "$mode" = 600 ] || fail "${file#"$1"/}: mode $mode, not 600" ;;
    esac
    [ "$(od -A n -t u4 -j 38 -N 8 "$file" | xargs)" = "3780 3780" ] ||
      fail "${file#"$1"/}: the header does not give 3780 pixels per metre both ways"
  done < <(find "$1" -name '*.bmp' -print0)
  # out000 ... out049, frames/f00000 ... f00049, pick.bmp, serial/s00 ... s49
  [ "$files" = 151 ] || fail "the command line examples: $files files, not 151"
  cmp -s "$1/out007.bmp" "$1/frames/f00007.bmp" || fail "out007.bmp does not hold frame 7"
}

# Many videos, one folder each: names with blanks, a quote and a leading
# minus, of other sizes than clip.avi. Each folder must hold what a plain
# run of its video alone writes, and its listing must count them.
prepare_many_videos() {
  "$make_sample" "$1/two words.avi" 64 48 30 >/dev/null
  "$make_sample" "$1/it's.avi" 65 49 7 >/dev/null
  "$make_sample" "$1/-first.avi" 33 20 12 >/dev/null
}
check_many_videos() {
  local video name files folders=0 videos=0
  rm -rf "$work/alone"
  while IFS= read -r -d '' video; do
    videos=$((videos + 1))
    name=$(basename "$video" .avi)
    [ -d "$1/$name" ] || { fail "many videos: no folder $name"; continue; }
    mkdir -p "$work/alone/$name"
    (cd "$work/alone/$name" && vidrask -fic "$video" -foc f00000.bmp >/dev/null) ||
      fail "many videos: $name.avi alone failed"
    diff -r "$work/alone/$name" "$1/$name" >/dev/null ||
      fail "many videos: $name/ is not what $name.avi alone gives"
    files=$(find "$1/$name" -type f | wc -l)
    grep -qx "Ulozeno snimku: $files" "$1/$name.txt" ||
      fail "many videos: $name.txt does not count the $files files"
    ! grep -q '^Chyba' "$1/$name.txt" || fail "many videos: $name.txt: $(grep '^Chyba' "$1/$name.txt")"
  done < <(find "$1" -maxdepth 1 -name '*.avi' -print0)
  folders=$(find "$1" -mindepth 1 -maxdepth 1 -type d | wc -l)
  [ "$videos" = 4 ] && [ "$folders" = 4 ] || fail "many videos: $folders folders for $videos videos"
  # The same command where one video is cut short: xargs ends with 123, the
  # other video's folder is whole, and the cut one's text holds its error.
  local failing=$work/failing status=0
  rm -rf "$failing" && mkdir "$failing"
  "$make_sample" "$failing/whole.avi" 32 24 10 >/dev/null
  head -c 12000 "$failing/whole.avi" >"$failing/cut short.avi"
  (cd "$failing" && bash -c "$(block_command)") >/dev/null 2>&1 || status=$?
  [ "$status" = 123 ] || fail "many videos, one cut short: xargs ended with $status, not 123"
  [ "$(find "$failing/whole" -type f | wc -l)" = 10 ] ||
    fail "many videos, one cut short: whole/ does not hold its 10 frames"
  grep -qx 'Chyba: nelze nacist snimek #4' "$failing/cut short.txt" ||
    fail "many videos, one cut short: cut short.txt holds no error"
}

# block_command: the first command of the block being checked.
block_command() {
  tail -n +2 "$block" | grep -vE '^[[:space:]]*(#|$)' | head -n 1
}
