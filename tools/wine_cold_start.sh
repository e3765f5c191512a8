#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program as the first wine process of a new wineserver,
# ROUNDS times, and says after each run whether the program's output was
# still held open by another process once the program had ended (what made
# CTest wait for a test that had printed its last line):
#
#   [RUNNER="wine"] bash tools/wine_cold_start.sh ROUNDS PROGRAM.exe [ARG...]
#
# RUNNER is how the program is started: by default tools/wine_run.sh (as
# CTest runs the win32 tests); RUNNER=wine runs it directly.  Each round ends
# the prefix's wineserver (WINEPREFIX, by default build/wineprefix), waits
# for it, and starts a persistent one, as the test command's wine stages do
# before their warm-up; so do not run it while the wine suite runs.  The
# program writes into a named pipe that a reader in the background reads to
# its end, as CTest reads a test's output; a round whose reader has not seen
# the end 10 s after the program ended names the processes that still hold
# the pipe.  The last line: "wine cold start: N rounds, K held".
set -u
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: [RUNNER=wine] $0 ROUNDS PROGRAM.exe [ARG...]" >&2; exit 2; }
rounds=$1
shift
read -r -a runner <<<"${RUNNER:-bash tools/wine_run.sh}"
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k 2>/dev/null' EXIT
mkfifo "$work/pipe"

held=0
for ((i = 1; i <= rounds; i++)); do
  wineserver -k 2>/dev/null
  wineserver -w
  wineserver -p
  cat "$work/pipe" >"$work/out" &
  reader=$!
  "${runner[@]}" "$@" >"$work/pipe" 2>&1
  status=$?
  for ((t = 0; t < 100; t++)); do
    kill -0 "$reader" 2>/dev/null || break
    sleep 0.1
  done
  names=""
  if kill -0 "$reader" 2>/dev/null; then
    for pid in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$work/pipe" 2>/dev/null | cut -d/ -f3 | sort -un); do
      [ "$pid" = "$reader" ] || names+=" $(cat "/proc/$pid/comm" 2>/dev/null)"
    done
    kill "$reader"
  fi
  wait "$reader" 2>/dev/null
  lines=$(wc -l <"$work/out")
  if [ -n "$names" ]; then
    held=$((held + 1))
    echo "round $i: status $status, $lines lines; the output did not end, held by:$names"
  else
    echo "round $i: status $status, $lines lines; the output ended with the program"
  fi
done
echo "wine cold start: $rounds rounds, $held held"
