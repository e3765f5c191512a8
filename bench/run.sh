#!/usr/bin/env bash
# Decoding speed of lzhview against the other LZH readers installed, on the
# same archives, in one run.
#
#   bench/run.sh [LZHVIEW] [RUNS]
#
# Builds seeded inputs (text-like, and binary records that compress to about
# 70% as programs and data files do, 32 MiB each, and an archive of 2000
# small members), archives them with jLHA for every method it writes,
# checks that every reader gives back exactly the input, then times each
# reader writing the members to /dev/null (whole process; the readers take
# turns, RUNS rounds of three runs, median) and prints MB/s, the ratio to the
# fastest other reader, and lzhview's peak resident size.  Needs Java with
# Debian's libjlha-java; uses lhasa, 7zz, bsdtar and unar when they are
# installed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lzhview=$(realpath "${1:-$here/build/default/bin/lzhview}")
runs=${2:-5}
jar=/usr/share/java/jlha.jar
work=${BENCH_DIR:-$here/build/bench}
mkdir -p "$work"
cd "$work"
export TZ=UTC

javac -cp "$jar" -d classes "$here/tools/jlha/GenArchive.java" "$here/tools/jlha/GenInput.java"
# Inputs and archives of an earlier version of this script are made again.
stamp=inputs-2
if [ ! -f "$stamp" ]; then
  rm -rf text.dat binary.dat many.dat text-*.lzh binary-*.lzh many-lh5.lzh many
  touch "$stamp"
fi
size=$((32 * 1024 * 1024))
[ -f text.dat ] || java -cp classes GenInput 1 text "$size" text.dat
[ -f binary.dat ] || java -cp classes GenInput 2 binary "$size" binary.dat
methods=(lh7 lh6 lh5 lh4 lh1 lzs lz5 lh0)
for m in "${methods[@]}"; do
  for kind in text binary; do
    [ -f "$kind-$m.lzh" ] || java -cp "$jar:classes" GenArchive "$kind-$m.lzh" 2 "-$m-" "$kind.dat=$kind.dat"
  done
done

# An archive of many small members: 2000 pieces of 4 KiB of the text, "-lh5-".
if [ ! -f many-lh5.lzh ]; then
  mkdir -p many
  split -b 4096 -a 4 -d <(head -c $((2000 * 4096)) text.dat) many/part
  args=()
  for f in many/part*; do args+=("$f=$f"); done
  java -cp "$jar:classes" GenArchive many-lh5.lzh 2 -lh5- "${args[@]}"
  cat many/part* >many.dat
fi

# name: command that writes the (only) member of $1 to standard output
readers=(lzhview)
command -v lhasa >/dev/null && readers+=(lhasa)
command -v 7zz >/dev/null && readers+=(7zz)
command -v bsdtar >/dev/null && readers+=(bsdtar)
command -v unar >/dev/null && readers+=(unar)
extract() {  # extract READER ARCHIVE: every member, in order, to standard output
  case $1 in
    lzhview) "$lzhview" print "$2" ;;
    lhasa) lhasa pq "$2" ;;
    7zz) 7zz x -so "$2" 2>/dev/null ;;
    bsdtar) bsdtar -xOf "$2" ;;
    unar) unar -q -o - "$2" ;;
  esac
}

seconds() {  # seconds READER ARCHIVE [WARMUP]: the time of one decode (median of 3)
  if command -v hyperfine >/dev/null; then
    # hyperfine runs the reader directly (no shell).
    local cmd
    case $1 in
      lzhview) cmd="$lzhview print $2" ;;
      lhasa) cmd="lhasa pq $2" ;;
      7zz) cmd="7zz x -so $2" ;;
      bsdtar) cmd="bsdtar -xOf $2" ;;
      unar) cmd="unar -q -o - $2" ;;
    esac
    hyperfine -N -w "${3:-0}" -r 3 --output=null --export-csv "$work/h.csv" "$cmd" >/dev/null 2>&1
    awk -F, 'NR == 2 {print $4}' "$work/h.csv"  # command,mean,stddev,median,...
    return
  fi
  local s e
  s=$(date +%s.%N)
  extract "$1" "$2" >/dev/null 2>&1 || true
  e=$(date +%s.%N)
  echo "$e - $s" | bc
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-14s' "archive"
for r in "${readers[@]}"; do printf '%12s' "$r"; done
printf '%10s %12s\n' "ratio" "peak RSS"
rows=()
for m in "${methods[@]}"; do
  for kind in text binary; do rows+=("$kind $m"); done
done
rows+=("many lh5")
for row in "${rows[@]}"; do
  kind=${row% *}
  m=${row#* }
  {
    a=$kind-$m.lzh
    size=$(stat -c %s "$kind.dat")
    printf '%-14s' "$kind $m"
    # Readers that give the input back are timed in turns, RUNS rounds, so
    # that a machine that slows down or speeds up meanwhile weighs on all.
    ok=()
    for r in "${readers[@]}"; do
      if extract "$r" "$a" 2>/dev/null | cmp -s - "$kind.dat"; then ok+=("$r"); fi
    done
    declare -A times=()
    for round in $(seq "$runs"); do
      for r in "${ok[@]}"; do
        times[$r]+="$(seconds "$r" "$a" $((round == 1)))"$'\n'
      done
    done
    # The ratio comes from the median times, not from the MB/s as printed
    # (rounded down to 0.1, which moves the ratio of the slowest rows).
    best_other=0
    ours=0
    for r in "${readers[@]}"; do
      if [ -z "${times[$r]:-}" ]; then
        printf '%12s' "wrong"
        continue
      fi
      t=$(printf '%s' "${times[$r]}" | median)
      mbs=$(echo "scale=1; $size / 1000000 / $t" | bc)
      printf '%12s' "$mbs"
      if [ "$r" = lzhview ]; then
        ours=$t
      elif [ "$best_other" = 0 ] || [ "$(echo "$t < $best_other" | bc)" = 1 ]; then
        best_other=$t
      fi
    done
    unset times
    ratio=$( [ "$best_other" != 0 ] && [ "$ours" != 0 ] && echo "scale=2; $best_other / $ours" | bc || echo "-")
    rss=$( { /usr/bin/time -f %M "$lzhview" print "$a" >/dev/null; } 2>&1 | tail -1)
    printf '%10s %9s KiB\n' "$ratio" "$rss"
  }
done
echo "(MB/s of decoded output, median of $runs rounds in turns of 3 runs each; ratio: lzhview over the fastest other reader)"
