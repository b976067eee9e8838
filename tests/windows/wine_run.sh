#!/usr/bin/env bash
# wine_run.sh WINE PREFIX PROGRAM.exe [ARGUMENT...]
#
# Runs a Windows program under Wine with the test's own prefix, Wine's
# debug messages off and a UTF-8 locale (Wine turns the Unix words of the
# command line into UTF-16 through the locale's character set). Wine
# itself fails about once in a few thousand starts, printing nothing at
# all: a run whose standard output stays empty is made once more. The
# programs run here always print something, so a real fault still shows.
set -uo pipefail
wine=$1
export WINEPREFIX=$2
shift 2
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

# Both streams go to files: a wineserver that a run starts itself would
# otherwise hold the caller's pipes open after the run.
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2; do
  "$wine" "$@" >"$output" 2>"$errors" </dev/null
  status=$?
  if [ -s "$output" ]; then
    break
  fi
  if [ "$attempt" -eq 1 ]; then
    echo "wine_run.sh: no output from Wine (status $status); running once more" >&2
  fi
done
cat "$output"
cat "$errors" >&2
exit "$status"
