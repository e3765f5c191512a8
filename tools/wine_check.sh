#!/usr/bin/env bash
# lzhview.exe under wine against the native lzhview, on every fixture and
# sample archive: list --json, test and extract must agree byte for byte.
#
#   tools/wine_check.sh NATIVE-LZHVIEW WINDOWS-LZHVIEW.EXE
set -euo pipefail
native=$(realpath "$1")
windows=$(realpath "$2")
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
count=0
for archive in tests/fixtures/jlha/*.lzh samples/*.lzh; do
  count=$((count + 1))
  for command in "list --json" "list" "test"; do
    # shellcheck disable=SC2086
    "$native" $command "$archive" >"$work/native.out" 2>/dev/null || echo "status $?" >>"$work/native.out"
    # shellcheck disable=SC2086
    wine "$windows" $command "$archive" >"$work/wine.out" 2>/dev/null || echo "status $?" >>"$work/wine.out"
    if ! cmp -s "$work/native.out" "$work/wine.out"; then
      echo "FAIL: $command $archive differs under wine"
      diff "$work/native.out" "$work/wine.out" | head -5
      failures=$((failures + 1))
    fi
  done
  rm -rf "$work/n" "$work/w"
  "$native" extract -C "$work/n" "$archive" >/dev/null 2>&1 || true
  wine "$windows" extract -C "$work/w" "$archive" >/dev/null 2>&1 || true
  if ! diff -r "$work/n" "$work/w" >/dev/null; then
    echo "FAIL: extract $archive differs under wine"
    failures=$((failures + 1))
  fi
done
echo "wine check: $count archives, $failures failed"
[ "$failures" -eq 0 ]
