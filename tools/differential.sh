#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Differential check against independent LZH tools, run as black boxes:
# seeded text and random inputs (and text with repeats from the far end of
# the 32 and 64 KiB windows) are archived by jLHA with every method it
# writes and every header level; lzhview must list them as Debian's lhasa
# does (names, sizes, times), extract them byte for byte, and report an
# archive with one flipped data byte as damaged.
#
#   tools/differential.sh LZHVIEW [SEEDS]
set -euo pipefail
lzhview=$(realpath "$1")
seeds=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
jar=/usr/share/java/jlha.jar
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
javac -cp "$jar" -d "$work/classes" "$here/tools/jlha/GenArchive.java" "$here/tools/jlha/GenInput.java"
gen() { java -cp "$jar:$work/classes" GenArchive "$@"; }
input() { java -cp "$work/classes" GenInput "$@"; }

failures=0
checked=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for seed in $(seq 1 "$seeds"); do
  d=$work/in$seed
  mkdir -p "$d"
  input "$seed" text $((3000 + seed * 4111)) "$d/text.txt"
  input "$((seed + 100))" random $((1000 + seed * 777)) "$d/random.bin"
  # Large enough for several "-lh5-" blocks and for rebuilds of the "-lh1-" tree.
  input "$((seed + 200))" text $((300000 + seed * 12345)) "$d/large.txt"
  input "$((seed + 300))" random $((50000 + seed * 999)) "$d/noise.bin"
  # Larger than the 64 KiB window, with matches from its far end.
  input "$((seed + 400))" far $((150000 + seed * 7777)) "$d/far.txt"
  when=$((946684800 + seed * 86400 * 97 + seed * 3607 * 2))  # even seconds
  for method in lh0 lh1 lh4 lh5 lh6 lh7 lzs lz5 lz4; do
    for level in 0 1 2; do
      a=$work/s$seed-$method-$level.lzh
      gen "$a" "$level" "-$method-" "time=$when" "a/text.txt=$d/text.txt" \
        "b/c/random.bin=$d/random.bin" "far.txt=$d/far.txt" "large.txt=$d/large.txt" \
        "noise.bin=$d/noise.bin"
      checked=$((checked + 1))
      # Listing: names and sizes against lhasa's, times against the mtimes
      # lhasa gives the files it extracts.
      "$lzhview" list --json "$a" | grep -q '"status": "ok"' || { fail "$a: list --json"; continue; }
      ours=$("$lzhview" list "$a" | awk 'NR > 1 && NF == 5 {gsub(/\\/, "/", $1); print $1, $2, $3 "T" $4}')
      rm -rf "$work/lhasa" && mkdir -p "$work/lhasa"
      (cd "$work/lhasa" && lhasa xq "$a" >/dev/null 2>&1) || fail "$a: lhasa could not extract"
      theirs=$(lhasa v "$a" | awk 'NR > 2 && $1 !~ /^---/ && $1 != "Total" && NF >= 8 {print $NF, $3}' | while read -r name size; do
        stamp=$(date -u -d "@$(stat -c %Y "$work/lhasa/$name")" +%Y-%m-%dT%H:%M:%S)
        echo "$name $size $stamp"
      done)
      [ "$ours" = "$theirs" ] || fail "$a: listing differs:"$'\n'"ours:"$'\n'"$ours"$'\n'"lhasa:"$'\n'"$theirs"
      # Extraction: byte for byte, the same as the input and as lhasa's.
      rm -rf "$work/x"
      "$lzhview" extract -C "$work/x" "$a" >/dev/null || fail "$a: extract"
      for pair in "a/text.txt:text.txt" "b/c/random.bin:random.bin" "far.txt:far.txt" "large.txt:large.txt" \
          "noise.bin:noise.bin"; do
        cmp -s "$work/x/${pair%%:*}" "$d/${pair##*:}" || fail "$a: ${pair%%:*} differs from the input"
        cmp -s "$work/lhasa/${pair%%:*}" "$d/${pair##*:}" || fail "$a: lhasa's ${pair%%:*} differs"
      done
      # One flipped byte inside the data of large.txt (the member before the
      # stored noise.bin) is damage.
      size=$(stat -c %s "$a")
      cp "$a" "$work/flip.lzh"
      offset=$((size - 1 - $(stat -c %s "$d/noise.bin") - 2000))
      byte=$(od -An -tu1 -j "$offset" -N1 "$work/flip.lzh" | tr -d ' ')
      printf "\\x$(printf %02x $(((byte + 1) % 256)))" | dd of="$work/flip.lzh" bs=1 seek="$offset" conv=notrunc 2>/dev/null
      if "$lzhview" test "$work/flip.lzh" >/dev/null 2>&1; then fail "$a: a flipped byte at $offset passed the test"; fi
    done
  done
done
echo "differential: $checked archives, $failures failed"
[ "$failures" -eq 0 ]
