#!/usr/bin/env bash
# live_count.sh VIDRASK MAKE_SAMPLE_AVI CONSOLE_SCREEN_RUN_EXE VIDRASK_EXE WINE PREFIX
#
# The live count of a stream without a frame count, on Windows: the Linux
# program VIDRASK and the Windows program VIDRASK_EXE (under Wine, prefix
# PREFIX) store the same 64 x 48 video of 12 frames whose header has no
# frame count, from standard input. CONSOLE_SCREEN_RUN_EXE feeds it to
# VIDRASK_EXE through a pipe one frame every 100 ms, so that the count
# would be rewritten several times, with standard error into a file, into
# a pipe, or onto a console whose screen it reads back while the run goes
# on. Each case checks that
#   - standard output is the Linux program's text of the same stream (in
#     Windows line ends), the exit status the Linux one, and the folder
#     holds the Linux program's files, byte for byte;
#   - standard error into a file or a pipe receives nothing at all;
#   - on a console, the row of the cursor shows "Ulozeno snimku zatim: N",
#     N first 1 and then growing (rewritten at least once while the
#     frames of a whole run come), and nothing else but a blank row, and
#     after the run the screen is blank: the line was erased;
#   - with standard output on that console too, the count shows as above
#     (among the rows of standard output) and the screen after the run
#     holds the Linux text, row for row, with nothing of the count left:
#     the line was erased before standard output printed.
# The cases: every frame stored, and the names running out after 5 frames
# (exit status 1), each with the threaded run and the one-thread run
# (VIDRASK_THREADS=1), each with the four kinds of standard error.
set -uo pipefail
vidrask=$(realpath "$1")
make_sample_avi=$(realpath "$2")
screen_run_exe=$(realpath "$3")
vidrask_exe=$(realpath "$4")
wine=$(realpath "$5")
export WINEPREFIX=$(realpath "$6")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_live_count.XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=12
frame_chunk_bytes=$((64 * 48 * 3 + 8))
pause_milliseconds=100
# The header's total frame count, which a writer into a pipe leaves 0.
count_field=48
line='Ulozeno snimku zatim: '

mkdir "$work/inputs"
"$make_sample_avi" "$work/inputs/in.avi" 64 48 "$frames" >/dev/null || exit 1
printf '\0\0\0\0' | dd of="$work/inputs/in.avi" bs=1 seek="$count_field" conv=notrunc \
  status=none || exit 1
# The first frame's chunk header: the header goes first, then a frame at a time.
first_chunk=$(grep -obUaP '00db' "$work/inputs/in.avi" | head -n 1 | cut -d: -f1)
# Under Wine's default drive Z:, which is the Unix root.
vidrask_exe_windows="Z:${vidrask_exe//\//\\}"

failures=0

# check_screen LOG WHOLE ALLOWED: the console's texts in LOG (see
# console_screen_run.cpp) as the header says; prints the problems, and a
# line "# shown: N..." of the counts shown. WHOLE is 1 for a run that
# stores every frame, ALLOWED the frames it may store.
check_screen() {
  perl -e '
    my ($line, $whole, $frames) = @ARGV;
    my @counts;
    while (<STDIN>) {
      chomp;
      if (/^seen: \Q$line\E(\d+)$/) { push @counts, $1; }
      elsif (/^seen: $/) { }
      elsif (/^screen: (.*)$/) { print "the screen is not blank after the run: \"$1\"\n"; }
      else { print "the console showed \"$_\"\n"; }
    }
    if (!@counts) { print "the console never showed the count\n"; exit; }
    print "the first count shown is $counts[0], not 1\n" if $counts[0] != 1;
    print "the count was shown once only\n" if $whole && @counts < 2;
    for my $i (1 .. $#counts) {
      print "the count went from $counts[$i-1] to $counts[$i]\n" if $counts[$i] <= $counts[$i-1];
    }
    print "the count reached $counts[-1], over $frames frames\n" if $counts[-1] > $frames;
    print "# shown: @counts\n";
  ' "$line" "$2" "$3" <"$1" || echo "the check of the screen failed"
}

# check_shared_screen LOG WHOLE ALLOWED EXPECTED: as check_screen, with standard
# output on the console too: any text of the cursor's row that holds the
# count is the count's line alone, and the screen after the run is the
# text EXPECTED, its blank lines and the blanks at the ends of its lines
# left off.
check_shared_screen() {
  perl -e '
    my ($line, $whole, $frames, $expected) = @ARGV;
    open my $text, "<", $expected or die;
    my @want = grep { $_ ne "" } map { s/\r?\n\z//; s/ +\z//; $_ } <$text>;
    my (@counts, @screen);
    while (<STDIN>) {
      chomp;
      if (/^seen: \Q$line\E(\d+)$/) { push @counts, $1; }
      elsif (/^seen: (.*)$/) {
        print "the cursor row showed \"$1\"\n" if index($1, "zatim") >= 0;
      }
      elsif (/^screen: (.*)$/) { push @screen, $1; }
      else { print "the console showed \"$_\"\n"; }
    }
    my $got = join("\n", @screen);
    if ($got ne join("\n", @want)) {
      print "the screen after the run is not the Linux text:\n$got\n";
    }
    if (!@counts) { print "the console never showed the count\n"; exit; }
    print "the first count shown is $counts[0], not 1\n" if $counts[0] != 1;
    print "the count was shown once only\n" if $whole && @counts < 2;
    for my $i (1 .. $#counts) {
      print "the count went from $counts[$i-1] to $counts[$i]\n" if $counts[$i] <= $counts[$i-1];
    }
    print "the count reached $counts[-1], over $frames frames\n" if $counts[-1] > $frames;
    print "# shown: @counts\n";
  ' "$line" "$2" "$3" "$4" <"$1" || echo "the check of the screen failed"
}

# name | -foc word | Linux exit status | frames the names allow
runs=(
  'every frame|f000.bmp|0|12'
  'the names run out|f5.bmp|1|5'
)
for entry in "${runs[@]}"; do
  IFS='|' read -r name pattern expected_status allowed <<<"$entry"
  linux=$work/linux
  rm -rf "$linux" && mkdir "$linux"
  # Through a pipe too, which ends for cat when the names run out.
  (cd "$linux" && cat ../inputs/in.avi 2>/dev/null |
    "$vidrask" -fic /dev/stdin -foc "$pattern" >../linux.out 2>../linux.err
    exit "${PIPESTATUS[1]}")
  linux_status=$?
  if [ "$linux_status" != "$expected_status" ] || [ -s "$work/linux.err" ]; then
    echo "FAIL: $name: the Linux run ended with $linux_status, standard error:"
    cat "$work/linux.err"
    failures=$((failures + 1))
    continue
  fi
  perl -pe 's/\n/\r\n/' "$work/linux.out" >"$work/expected.out"
  for threads in 4 1; do
    for errors_to in file pipe console console+output; do
      what="$name, VIDRASK_THREADS=$threads, standard error to a $errors_to"
      folder=$work/case
      for attempt in 1 2; do
        rm -rf "$folder" "$work/case.out" "$work/case.err" "$work/case.report"
        mkdir "$folder"
        (cd "$folder" && VIDRASK_THREADS=$threads "$wine" "$screen_run_exe" "$errors_to" \
          ../inputs/in.avi "$first_chunk" "$frame_chunk_bytes" "$pause_milliseconds" \
          ../case.out ../case.err "$vidrask_exe_windows" -fic /dev/stdin -foc "$pattern" \
          >../case.report 2>&1 </dev/null)
        # Wine itself fails about once in a few thousand starts, printing
        # nothing; and now and then, with other Wine tests beside, its
        # CreateProcess fails (error 1359) before the program has run.
        if [ -s "$work/case.report" ] &&
          ! grep -q '^console_screen_run: cannot start' "$work/case.report"; then
          break
        fi
        if [ "$attempt" = 1 ]; then
          echo "note: $what: the run did not start ($(head -c 300 "$work/case.report")), run once more"
        fi
      done
      problems=()
      status=$(tr -d '\r' <"$work/case.report" | sed -n 's/^exit code //p')
      if [ "$status" != "$linux_status" ]; then
        problems+=("ended with ${status:-no exit code} ($(head -c 500 "$work/case.report")), not $linux_status")
      fi
      if [ "$errors_to" = console+output ]; then
        : # standard output is checked on the screen
      elif ! cmp -s "$work/expected.out" "$work/case.out"; then
        problems+=("standard output is not the Linux text:
$(diff <(cat -A "$work/expected.out") <(cat -A "$work/case.out") | head -20)")
      fi
      if [ "$(cd "$linux" && ls -A)" != "$(cd "$folder" && ls -A)" ]; then
        problems+=("the folder holds $(cd "$folder" && ls -A | tr '\n' ' '), not the Linux files")
      else
        for file in "$linux"/*; do
          cmp -s "$file" "$folder/${file##*/}" ||
            problems+=("${file##*/} is not the Linux program's file")
        done
      fi
      shown=""
      if [ "$errors_to" = console ] || [ "$errors_to" = console+output ]; then
        check=check_screen
        if [ "$errors_to" = console+output ]; then check=check_shared_screen; fi
        while IFS= read -r problem; do
          case $problem in
            "# "*) shown=" (${problem#\# })" ;;
            *) problems+=("$problem") ;;
          esac
        done < <("$check" "$work/case.err" "$((1 - expected_status))" "$allowed" \
          "$work/linux.out")
      elif [ -s "$work/case.err" ]; then
        problems+=("standard error received: $(head -c 300 "$work/case.err" | cat -A)")
      fi
      if [ "${#problems[@]}" -eq 0 ]; then
        echo "ok: $what$shown"
      else
        failures=$((failures + 1))
        echo "FAIL: $what"
        printf '  %s\n' "${problems[@]}"
      fi
    done
  done
done
if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "the live count shows on a console only, standard output the Linux text in every case"
