#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lzhview end to end: list, test, print and extract real archives, and the
# exit statuses of failures.
set -u
lzhview=$1
fixtures=$2
samples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check DESCRIPTION EXPECTED-STATUS COMMAND...
  local what=$1 want=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"
    cat "$work/out" "$work/err" | head -20
    failures=$((failures + 1))
  fi
}
expect_text() {  # expect_text DESCRIPTION FILE PATTERN
  if ! grep -q -- "$3" "$2"; then
    echo "FAIL: $1: no '$3' in:"
    head -20 "$2"
    failures=$((failures + 1))
  fi
}

check "list sample" 0 "$lzhview" list "$samples/sample.lzh"
expect_text "list shows the subdirectory" "$work/out" 'docs/poem.txt'
check "list --json sample" 0 "$lzhview" l --json "$samples/sample.lzh"
expect_text "json status" "$work/out" '"status": "ok"'
check "test sample" 0 "$lzhview" t "$samples/sample.lzh"
expect_text "test summary" "$work/out" '3 members tested, 0 failed'

for a in "$fixtures"/jlha/*.lzh; do
  check "test $(basename "$a")" 0 "$lzhview" test "$a"
done

# Extract every member of one archive and compare with the inputs.
six="text.txt binary.bin empty.dat one.dat window.txt runs.dat"
check "extract" 0 "$lzhview" extract -C "$work/x" "$fixtures/jlha/lh5-level2.lzh"
for f in $six; do
  if ! cmp -s "$fixtures/jlha/inputs/$f" "$work/x/dir/$f"; then
    echo "FAIL: extracted $f differs"
    failures=$((failures + 1))
  fi
done
# The 32 and 64 KiB windows: extract, and print a member larger than 64 KiB.
check "extract -lh7-" 0 "$lzhview" extract -C "$work/x7" "$fixtures/jlha/lh7-level1.lzh"
for f in $six; do
  if ! cmp -s "$fixtures/jlha/inputs/$f" "$work/x7/dir/$f"; then
    echo "FAIL: extracted -lh7- $f differs"
    failures=$((failures + 1))
  fi
done
for m in lh6 lh7; do
  "$lzhview" print "$fixtures/jlha/$m-far.lzh" far.dat >"$work/far"
  cmp -s "$work/far" "$fixtures/jlha/inputs/far.dat" || { echo "FAIL: print $m-far.lzh"; failures=$((failures + 1)); }
done
check "no overwrite without -f" 1 "$lzhview" x -C "$work/x" "$fixtures/jlha/lh5-level2.lzh" 0
expect_text "overwrite refusal names the member" "$work/err" 'exists'
check "overwrite with -f" 0 "$lzhview" x -f -C "$work/x" "$fixtures/jlha/lh5-level2.lzh" dir/text.txt

# print by number and by path
"$lzhview" print "$fixtures/jlha/lz5-level1.lzh" 'dir\text.txt' >"$work/p1"
cmp -s "$work/p1" "$fixtures/jlha/inputs/text.txt" || { echo "FAIL: print by path"; failures=$((failures + 1)); }
"$lzhview" p "$fixtures/jlha/lh1-level0.lzh" 1 >"$work/p2"
cmp -s "$work/p2" "$fixtures/jlha/inputs/binary.bin" || { echo "FAIL: print by number"; failures=$((failures + 1)); }

# A flipped data byte is damage; a file that is no archive cannot be opened.
cp "$fixtures/jlha/lh5-level2.lzh" "$work/flipped.lzh"
printf '\x55' | dd of="$work/flipped.lzh" bs=1 seek=200 conv=notrunc 2>/dev/null
check "flipped byte" 1 "$lzhview" test "$work/flipped.lzh"
expect_text "damage is named" "$work/err" 'damaged'
head -c 5000 /dev/zero | tr '\0' 'x' >"$work/none.bin"
check "not an archive" 2 "$lzhview" list "$work/none.bin"
check "missing file" 2 "$lzhview" list "$work/missing.lzh"
check "usage" 2 "$lzhview" frobnicate
check "no such member" 1 "$lzhview" print "$samples/sample.lzh" nothing

# A Shift-JIS name (not UTF-8): the JSON gives it in UTF-8 and carries the
# stored bytes in name_hex.
# Level-0 header without CRC: S = 20 + n.
{
  printf '\x18\x29-lh0-\x02\x00\x00\x00\x02\x00\x00\x00\x00\x60\x21\x50\x20\x00\x04'
  printf '\x83\x65\x83\x67hi\x00'
} >"$work/sjis.lzh"
check "list --json Shift-JIS" 0 "$lzhview" list --json "$work/sjis.lzh"
expect_text "name_hex" "$work/out" '"name_hex": "83658367"'
expect_text "decoded as CP932" "$work/out" "\"name\": \"$(printf '\xe3\x83\x86\xe3\x83\x88')\""

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "lzhview end to end: all passed"
