#!/usr/bin/env bash
# wine_prefix.sh WINE WINESERVER PREFIX
#
# Makes the tests' Wine prefix when it does not exist yet (Wine's first
# start takes several seconds) and starts one persistent wineserver for
# it, so that the tests' many short runs share one server instead of each
# starting and stopping its own. `wineserver -k` with the same WINEPREFIX
# stops it again.
set -euo pipefail
wine=$1
wineserver=$2
export WINEPREFIX=$3
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine_prefix.sh: Wine could not make its prefix in $WINEPREFIX" >&2
  exit 1
fi
# Status 2: a server for this prefix is up already, which is as good.
status=0
"$wineserver" -p </dev/null >/dev/null 2>&1 || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then
  echo "wine_prefix.sh: wineserver -p failed with status $status" >&2
  exit 1
fi
