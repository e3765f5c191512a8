#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lzhview.exe under wine against the native lzhview, on every fixture and
# sample archive: list --json, list, list -v, test and extract must agree byte for
# byte, exit status included.  Every archive is checked whatever failed
# before it; each difference is shown with what both wrote on standard error.
# It runs one short wine process after another: start a persistent wineserver
# first (`wineserver -p`, as tools/run_tests.sh does), or one of them may now
# and then start just as the server of the one before ends, and fail.
#
#   tools/wine_check.sh NATIVE-LZHVIEW WINDOWS-LZHVIEW.EXE
set -uo pipefail
native=$(realpath "$1")
windows=$(realpath "$2")
cd "$(dirname "$0")/.."
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
count=0

# run OUT ERR COMMAND...: standard output and error to files, then the exit
# status as a last line of the output.  A run is bounded: one that has not
# ended after 120 s is stopped and has status 124 (or 137 when it had to be
# killed), which no lzhview gives, so it shows as a difference.
run() {
  local out=$1 err=$2
  shift 2
  timeout -k 10 120 "$@" >"$out" 2>"$err"
  echo "status $?" >>"$out"
}

# fail WHAT: counts a difference and shows it.
fail() {
  echo "FAIL: $1 differs under wine"
  diff "$work/native.out" "$work/wine.out" | head -12
  if [ -s "$work/wine.err" ]; then
    echo "  wine's standard error:"
    head -5 "$work/wine.err" | sed 's/^/    /'
  fi
  failures=$((failures + 1))
}

for archive in tests/fixtures/jlha/*.lzh samples/*.lzh; do
  count=$((count + 1))
  for command in "list --json" "list" "list -v" "test"; do
    # shellcheck disable=SC2086
    run "$work/native.out" "$work/native.err" "$native" $command "$archive"
    # shellcheck disable=SC2086
    run "$work/wine.out" "$work/wine.err" wine "$windows" $command "$archive"
    cmp -s "$work/native.out" "$work/wine.out" || fail "$command $archive"
  done
  rm -rf "$work/n" "$work/w"
  run "$work/native.out" "$work/native.err" "$native" extract -C "$work/n" "$archive"
  run "$work/wine.out" "$work/wine.err" wine "$windows" extract -C "$work/w" "$archive"
  # Member by member: the names extracted and their bytes.
  (cd "$work/n" 2>/dev/null && find . -type f | sort | xargs -r md5sum) >>"$work/native.out"
  (cd "$work/w" 2>/dev/null && find . -type f | sort | xargs -r md5sum) >>"$work/wine.out"
  cmp -s "$work/native.out" "$work/wine.out" || fail "extract $archive"
done
echo "wine check: $count archives, $failures failed"
[ "$failures" -eq 0 ]
