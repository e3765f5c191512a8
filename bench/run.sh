#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Decoding speed of lzhview against the other LZH readers installed, on the
# same archives, in one run.
#
#   bench/run.sh [LZHVIEW] [RUNS] [LZHVIEW32]
#
# Builds seeded inputs (text-like, and binary records that compress to about
# 70% as programs and data files do, 32 MiB each, and an archive of 2000
# small members), archives them with jLHA for every method it writes,
# checks that every reader gives back exactly the input, then times each
# reader writing the members to /dev/null (whole process; the readers take
# turns, RUNS rounds of three runs, median) and prints MB/s, the ratio to the
# fastest other reader (of the medians, and paired: the median of the
# rounds' own ratios, steadier on a machine whose speed drifts), and
# lzhview's peak resident size.
#
# LZHVIEW32 is an i686 build of lzhview (default build/release32, else
# build/linux32, when built): it is timed in lzhview's turn, the two
# builds' runs alternating, and "i686/x64" is its time over LZHVIEW's (of
# the medians), "paired" the median of the rounds' own ratios (so a machine
# whose speed drifts weighs on both).  A reference row times the text
# compressed with gzip -6, decoded by libdeflate-gunzip and by gzip, in the
# turns of the "-lh5-" text row; "lh5/libdeflate" is lzhview's speed on that
# row over libdeflate-gunzip's.
#
# BASELINE and BASELINE32, when set, are lzhview builds of an earlier version
# (x86-64 and i686): each gets a column in the same turns ("base",
# "base32"), and "now/base" and "now/base32" give the time of the build
# measured over its baseline's, to tell what a change did.
#
# Two more inputs are this machine's own files, as a new user would try the
# readers on them: "syslibs", the first 16 MiB of its shared libraries (the
# regular files of /usr/lib/<multiarch>, in reverse name order), and
# "headers", the first 32 MiB of its C headers (/usr/include, in name
# order), each archived as "-lh1-" and "-lh5-"; the headers also have a
# gzip -6 reference row.  They differ from machine to machine (and when
# packages come and go): compare their rows within one machine only.
#
# Needs Java with Debian's libjlha-java; uses lhasa, 7zz, bsdtar, unar,
# gzip and libdeflate-gunzip when they are installed (tools/setup.sh bench
# installs them all).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lzhview=$(realpath "${1:-$here/build/default/bin/lzhview}")
runs=${2:-5}
lzhview32=${3:-}
if [ -z "$lzhview32" ]; then
  for b in release32 linux32; do
    if [ -x "$here/build/$b/bin/lzhview" ]; then
      lzhview32=$here/build/$b/bin/lzhview
      break
    fi
  done
fi
[ -n "$lzhview32" ] && lzhview32=$(realpath "$lzhview32")
baseline=${BASELINE:+$(realpath "$BASELINE")}
baseline32=${BASELINE32:+$(realpath "$BASELINE32")}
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

# The machine's own files (made once; remove them to take them again).
if [ ! -f syslibs.dat ]; then
  libdir=/usr/lib/$(gcc -print-multiarch 2>/dev/null || true)
  find "$libdir" -maxdepth 1 -type f -name '*.so*' -print0 | LC_ALL=C sort -rz |
    xargs -0 cat 2>/dev/null | head -c $((16 * 1024 * 1024)) >syslibs.dat.tmp || true
  mv syslibs.dat.tmp syslibs.dat
fi
if [ ! -f headers.dat ]; then
  find /usr/include -type f -name '*.h' -print0 | LC_ALL=C sort -z |
    xargs -0 cat 2>/dev/null | head -c $((32 * 1024 * 1024)) >headers.dat.tmp || true
  mv headers.dat.tmp headers.dat
fi
system=()
for kind in syslibs headers; do
  [ -s "$kind.dat" ] || continue
  system+=("$kind")
  for m in lh1 lh5; do
    [ -f "$kind-$m.lzh" ] || java -cp "$jar:classes" GenArchive "$kind-$m.lzh" 2 "-$m-" "$kind.dat=$kind.dat"
  done
done

# The references: the text, and the headers, as gzip -6 writes them.
for kind in text headers; do
  if command -v gzip >/dev/null && [ -s "$kind.dat" ] && [ ! -f "$kind.gz" ]; then
    gzip -6 -n -c "$kind.dat" >"$kind.gz"
  fi
done

# name: command that writes the (only) member of $1 to standard output
readers=(lzhview)
[ -n "$lzhview32" ] && readers+=(i686)
[ -n "$baseline" ] && readers+=(base)
[ -n "$baseline32" ] && [ -n "$lzhview32" ] && readers+=(base32)
command -v lhasa >/dev/null && readers+=(lhasa)
command -v 7zz >/dev/null && readers+=(7zz)
command -v bsdtar >/dev/null && readers+=(bsdtar)
command -v unar >/dev/null && readers+=(unar)
gzreaders=()
command -v libdeflate-gunzip >/dev/null && gzreaders+=(libdeflate-gunzip)
command -v gzip >/dev/null && gzreaders+=(gzip)
command_of() {  # command_of READER FILE: the command line that decodes FILE to standard output
  case $1 in
    lzhview) echo "$lzhview print $2" ;;
    i686) echo "$lzhview32 print $2" ;;
    base) echo "$baseline print $2" ;;
    base32) echo "$baseline32 print $2" ;;
    lhasa) echo "lhasa pq $2" ;;
    7zz) echo "7zz x -so $2" ;;
    bsdtar) echo "bsdtar -xOf $2" ;;
    unar) echo "unar -q -o - $2" ;;
    libdeflate-gunzip) echo "libdeflate-gunzip -c $2" ;;
    gzip) echo "gzip -dc $2" ;;
  esac
}
extract() {  # extract READER FILE: every member, in order, to standard output
  # The paths have no spaces: the command line splits as it is.
  # shellcheck disable=SC2046
  $(command_of "$1" "$2") 2>/dev/null
}

seconds() {  # seconds READER ARCHIVE [WARMUP] [RUNS]: the time of one decode (median of RUNS, 3)
  if command -v hyperfine >/dev/null; then
    # hyperfine runs the reader directly (no shell).
    hyperfine -N -w "${3:-0}" -r "${4:-3}" --output=null --export-csv "$work/h.csv" \
      "$(command_of "$1" "$2")" >/dev/null 2>&1
    awk -F, 'NR == 2 {print $4}' "$work/h.csv"  # command,mean,stddev,median,...
    return
  fi
  local s e
  s=$(date +%s.%N)
  extract "$1" "$2" >/dev/null 2>&1 || true
  e=$(date +%s.%N)
  echo "$e - $s" | bc
}

# pair_seconds ARCHIVE WARMUP: lzhview's and the i686 build's times, each the
# median of 3 runs that alternate with the other's, so that the two meet the
# same speed of a drifting machine run by run.
pair_seconds() {
  local a="" b="" k
  for k in 1 2 3; do
    a+="$(seconds lzhview "$1" "$(($2 && k == 1))" 1)"$'\n'
    b+="$(seconds i686 "$1" "$(($2 && k == 1))" 1)"$'\n'
  done
  echo "$(printf '%s' "$a" | median) $(printf '%s' "$b" | median)"
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
quotient() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }  # quotient A B: A/B, 2 places

printf '%-14s' "archive"
for r in "${readers[@]}"; do printf '%12s' "$r"; done
printf '%10s%8s' "ratio" "paired"
[ -n "$lzhview32" ] && printf '%10s%8s' "i686/x64" "paired"
[ -n "$baseline" ] && printf '%10s' "now/base"
[ -n "$baseline32" ] && [ -n "$lzhview32" ] && printf '%11s' "now/base32"
printf '%12s' "peak RSS"
[ -n "$lzhview32" ] && printf '%12s' "i686 RSS"
printf '\n'
references=()
rows=()
for m in "${methods[@]}"; do
  for kind in text binary; do rows+=("$kind $m"); done
done
rows+=("many lh5")
for kind in "${system[@]}"; do rows+=("$kind lh1" "$kind lh5"); done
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
    # The "-lh5-" rows of an input with a gzip -6 form also time that.
    declare -A files=()
    for r in "${ok[@]}"; do files[$r]=$a; done
    gzrow=0
    if [ "$m" = lh5 ] && [ -f "$kind.gz" ] && [ ${#gzreaders[@]} -gt 0 ]; then
      gzrow=1
      for r in "${gzreaders[@]}"; do
        if extract "$r" "$kind.gz" | cmp -s - "$kind.dat"; then
          ok+=("$r")
          files[$r]=$kind.gz
        fi
      done
    fi
    # lzhview and the i686 build, when both give the input back, run in
    # alternation (pair_seconds) in lzhview's turn.
    paired_turn=0
    [[ " ${ok[*]} " == *" lzhview "* && " ${ok[*]} " == *" i686 "* ]] && paired_turn=1
    declare -A times=()
    for round in $(seq "$runs"); do
      for r in "${ok[@]}"; do
        if [ "$paired_turn" = 1 ] && [ "$r" = lzhview ]; then
          read -r t64 t32 < <(pair_seconds "$a" $((round == 1)))
          times[lzhview]+="$t64"$'\n'
          times[i686]+="$t32"$'\n'
        elif [ "$paired_turn" = 0 ] || [ "$r" != i686 ]; then
          times[$r]+="$(seconds "$r" "${files[$r]}" $((round == 1)))"$'\n'
        fi
      done
    done
    # The ratio comes from the median times, not from the MB/s as printed
    # (rounded down to 0.1, which moves the ratio of the slowest rows).
    best_other=0
    ours=0
    ours32=0
    base=0
    base32=0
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
      elif [ "$r" = i686 ]; then
        ours32=$t
      elif [ "$r" = base ]; then
        base=$t
      elif [ "$r" = base32 ]; then
        base32=$t
      elif [ "$best_other" = 0 ] || [ "$(echo "$t < $best_other" | bc)" = 1 ]; then
        best_other=$t
      fi
    done
    ratio=$( [ "$best_other" != 0 ] && [ "$ours" != 0 ] && quotient "$best_other" "$ours" || echo "-")
    printf '%10s' "$ratio"
    # The same ratio paired: in each round, the fastest other reader's time
    # over lzhview's; the median of the rounds'.
    others=()
    for r in "${ok[@]}"; do
      case $r in lzhview | i686 | base | base32 | libdeflate-gunzip | gzip) ;; *) others+=("$r") ;; esac
    done
    if [ ${#others[@]} -gt 0 ] && [ "$ours" != 0 ]; then
      columns=("$work/times.lzhview")
      printf '%s' "${times[lzhview]}" >"${columns[0]}"
      for r in "${others[@]}"; do
        columns+=("$work/times.$r")
        printf '%s' "${times[$r]}" >"$work/times.$r"
      done
      paired=$(paste "${columns[@]}" |
        awk '$1 > 0 {m = $2; for (i = 3; i <= NF; ++i) if ($i < m) m = $i; print m / $1}' | median)
      printf '%8.2f' "$paired"
    else
      printf '%8s' "-"
    fi
    if [ -n "$lzhview32" ]; then
      printf '%10s' "$( [ "$ours32" != 0 ] && [ "$ours" != 0 ] && quotient "$ours32" "$ours" || echo "-")"
      if [ "$ours32" != 0 ] && [ "$ours" != 0 ]; then
        paired=$(paste <(printf '%s' "${times[i686]}") <(printf '%s' "${times[lzhview]}") |
          awk '$2 > 0 {print $1 / $2}' | median)
        printf '%8.2f' "$paired"
      else
        printf '%8s' "-"
      fi
    fi
    if [ -n "$baseline" ]; then
      printf '%10s' "$( [ "$base" != 0 ] && [ "$ours" != 0 ] && quotient "$ours" "$base" || echo "-")"
    fi
    if [ -n "$baseline32" ] && [ -n "$lzhview32" ]; then
      printf '%11s' "$( [ "$base32" != 0 ] && [ "$ours32" != 0 ] && quotient "$ours32" "$base32" || echo "-")"
    fi
    rss=$( { /usr/bin/time -f %M "$lzhview" print "$a" >/dev/null; } 2>&1 | tail -1)
    printf '%8s KiB' "$rss"
    if [ -n "$lzhview32" ]; then
      rss=$( { /usr/bin/time -f %M "$lzhview32" print "$a" >/dev/null; } 2>&1 | tail -1)
      printf '%8s KiB' "$rss"
    fi
    printf '\n'
    if [ "$gzrow" = 1 ]; then
      reference=$(printf '%-14s' "$kind gzip -6")
      deflate=0
      for r in "${gzreaders[@]}"; do
        if [ -z "${times[$r]:-}" ]; then
          reference+=$(printf '  %s wrong' "$r")
          continue
        fi
        t=$(printf '%s' "${times[$r]}" | median)
        reference+=$(printf '  %s %s' "$r" "$(echo "scale=1; $size / 1000000 / $t" | bc)")
        [ "$r" = libdeflate-gunzip ] && deflate=$t
      done
      if [ "$deflate" != 0 ] && [ "$ours" != 0 ]; then
        reference+=$(printf '  lh5/libdeflate %s' "$(quotient "$deflate" "$ours")")
      fi
      references+=("$reference")
    fi
    unset times files
  }
done
for reference in "${references[@]}"; do echo "$reference"; done
echo "(MB/s of decoded output, median of $runs rounds in turns of 3 runs each; ratio: lzhview over the fastest other reader, then paired: the median of the rounds' own ratios; i686/x64: the i686 build's time over lzhview's, paired: the median of the rounds' ratios;${baseline:+ now/base: lzhview's time over the baseline's;} a gzip -6 row is timed in the turns of its input's lh5 row; syslibs and headers are this machine's own files)"
