#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Extraction to disk: how long each reader takes to write every member of an
# archive as files, into an empty directory on the file system of the
# archive, whole process.
#
#   [SHAPES="dirs flat tree many"] bash bench/extract.sh [LZHVIEW] [RUNS] [JOBS]
#
# The archives, "-lh5-", written by jLHA; the first three hold the same
# 20,000 files of 1 KiB to 64 KiB (seeded, most of them small, as source
# files are) in three layouts:
#   dirs  400 directories of 50 files each;
#   flat  one directory of all 20,000 (every name goes through the lock of
#         that one directory);
#   tree  a source tree of 851 directories two levels deep;
#   many  2,000 members of 4 KiB in one directory.
# SHAPES picks some of them (default: all four).  The readers take turns,
# RUNS rounds (default 3): lzhview with -j 1 and -j JOBS (default: the
# number of processors), lha (lhasa), bsdtar, unar and 7zz where installed
# (tools/setup.sh bench installs them), and as the floor that the file
# system sets, GNU tar extracting the same files stored uncompressed.  After
# each run the tree is compared byte for byte with the input (a reader
# whose tree differs is reported and its time not counted).  Prints the
# machine's processors and a table of the median seconds per reader and
# shape with the spread of the runs (lowest-highest), then lzhview -j JOBS's
# speed-up over the fastest other LZH reader and lzhview -j 1's time over
# tar's.  BASELINE=DIR/lzhview adds an earlier lzhview build with -j 1
# ("base-j1"), in the same turns, to tell what a change did.  Inputs and
# archives stay in build/bench/extract (BENCH_DIR moves build/bench).
#
# Needs Java with Debian's libjlha-java and python3 to make the inputs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/find_lzhview.sh"
find_lzhview bench/extract.sh "${1:-}"
runs=${2:-3}
jobs=${3:-$(nproc)}
read -r -a shapes <<<"${SHAPES:-dirs flat tree many}"
for name in "${shapes[@]}"; do
  case $name in
    dirs | flat | tree | many) ;;
    *) echo "bench/extract.sh: no shape \"$name\" (dirs flat tree many)" >&2; exit 2 ;;
  esac
done
dir=${BENCH_DIR:-$here/build/bench}/extract
mkdir -p "$dir"
cd "$dir"

jar=/usr/share/java/jlha.jar
mkdir -p classes
[ -f classes/GenArchive.class ] || javac -cp "$jar" -d classes "$here/tools/jlha/GenArchive.java"

# The inputs: seeded, the same on every machine.  dirs and flat hold the
# tree's files (hard links to them), in other places.
if [ ! -d tree ]; then
  python3 - <<'PY'
import os, random
random.seed(27)
words = ("int char return if else for while struct static const void unsigned size_t "
         "buffer length offset index count value table next first last error state "
         "read write open close begin end window match symbol code bits").split()
for i in range(20000):
    d = os.path.join("tree", "m%02d" % (i % 37), "p%02d" % (i * 7 % 23))
    os.makedirs(d, exist_ok=True)
    # 1 KiB to 64 KiB, small ones the most common.
    size = int(1024 * 64 ** (random.random() ** 2))
    lines, n = [], 0
    while n < size:
        line = "  " * random.randint(0, 4) + " ".join(
            random.choice(words) for _ in range(random.randint(2, 12))) + ";\n"
        lines.append(line)
        n += len(line)
    with open(os.path.join(d, "f%05d.c" % i), "w") as f:
        f.write("".join(lines)[:size])
PY
fi
for shape in dirs flat; do
  [ -d $shape ] && continue
  python3 - "$shape" <<'PY'
import os, sys
shape = sys.argv[1]
for i in range(20000):
    source = os.path.join("tree", "m%02d" % (i % 37), "p%02d" % (i * 7 % 23), "f%05d.c" % i)
    d = os.path.join(shape + ".tmp", "d%03d" % (i // 50)) if shape == "dirs" else shape + ".tmp"
    os.makedirs(d, exist_ok=True)
    os.link(source, os.path.join(d, "f%05d.c" % i))
os.rename(shape + ".tmp", shape)
PY
done
if [ ! -d many ]; then
  mkdir many
  cat tree/m00/*/* | head -c $((2000 * 4096)) | split -b 4096 -a 4 -d - many/part
fi
make_archive() {  # make_archive DIR ARCHIVE
  [ -f "$2" ] && return
  local args=() f
  while IFS= read -r f; do args+=("$f=$1/$f"); done < <(cd "$1" && find . -type f | sed 's|^\./||' | sort)
  java -cp "$jar:classes" GenArchive "$2.tmp" 2 -lh5- "${args[@]}"
  mv "$2.tmp" "$2"
}
for name in "${shapes[@]}"; do
  make_archive "$name" "$name.lzh"
  [ -f "$name.tar" ] || tar -cf "$name.tar" -C "$name" .
done

readers=("lzhview-j1" "lzhview-j$jobs")
baseline=${BASELINE:-}
if [ -n "$baseline" ]; then
  baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
  readers+=(base-j1)
fi
command -v lhasa >/dev/null && readers+=(lha)
command -v bsdtar >/dev/null && readers+=(bsdtar)
command -v unar >/dev/null && readers+=(unar)
command -v 7zz >/dev/null && readers+=(7zz)
readers+=(tar)

run() {  # run READER NAME OUT: extracts archive NAME into the empty directory OUT
  case $1 in
    lzhview-j1) "$lzhview" x -q -j 1 -C "$3" "$2.lzh" ;;
    base-j1) "$baseline" x -q -j 1 -C "$3" "$2.lzh" ;;
    lzhview-j*) "$lzhview" x -q -j "$jobs" -C "$3" "$2.lzh" ;;
    lha) (cd "$3" && lhasa xq "$dir/$2.lzh") ;;
    bsdtar) bsdtar -xf "$2.lzh" -C "$3" ;;
    unar) unar -q -D -o "$3" "$2.lzh" ;;
    7zz) 7zz x -y -bd -o"$3" "$2.lzh" >/dev/null ;;
    tar) tar -xf "$2.tar" -C "$3" ;;
  esac
}

declare -A times
for name in "${shapes[@]}"; do
  for ((round = 1; round <= runs; ++round)); do
    for r in "${readers[@]}"; do
      rm -rf out
      mkdir out
      sync
      s=$(date +%s.%N)
      run "$r" "$name" out >/dev/null 2>&1 || true
      e=$(date +%s.%N)
      if diff -r -q "$name" out >/dev/null 2>&1; then
        times[$name,$r]+="$(echo "$e - $s" | bc) "
      else
        echo "$r on $name.lzh: the tree differs from the input" >&2
      fi
    done
  done
done
rm -rf out

# stats: "MEDIAN LOWEST HIGHEST" of the numbers on standard input.
stats() {
  tr ' ' '\n' | { grep . || true; } | sort -g |
    awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)], v[1], v[NR]}'
}
label() {
  case $1 in
    dirs) echo "400x50 files" ;;
    flat) echo "1x20000 files" ;;
    tree) echo "source tree" ;;
    many) echo "2000 files" ;;
  esac
}
echo "$(nproc) processors, $runs rounds; seconds: median (lowest-highest)"
line=$(printf '%-14s' reader)
for name in "${shapes[@]}"; do line+=$(printf ' %22s' "$(label "$name")"); done
echo "$line"
declare -A med
for r in "${readers[@]}"; do
  line=$(printf '%-14s' "$r")
  for name in "${shapes[@]}"; do
    read -r m lo hi <<<"$(echo "${times[$name,$r]:-}" | stats)" || true
    med[$name,$r]=${m:-}
    if [ -n "${m:-}" ]; then
      line+=$(printf ' %22s' "$(printf '%.3f (%.3f-%.3f)' "$m" "$lo" "$hi")")
    else
      line+=$(printf ' %22s' failed)
    fi
  done
  echo "$line"
done
for name in "${shapes[@]}"; do
  best=""
  for r in lha bsdtar unar 7zz; do
    m=${med[$name,$r]:-}
    [ -n "$m" ] && { [ -z "$best" ] || [ "$(echo "$m < $best" | bc)" = 1 ]; } && best=$m
  done
  jn=${med[$name,lzhview-j$jobs]:-}
  j1=${med[$name,lzhview-j1]:-}
  t=${med[$name,tar]:-}
  [ -n "$best" ] && [ -n "$jn" ] &&
    printf '%s: lzhview -j %s is %.2fx as fast as the fastest other reader\n' "$(label "$name")" \
      "$jobs" "$(echo "$best / $jn" | bc -l)"
  [ -n "$t" ] && [ -n "$j1" ] &&
    printf '%s: lzhview -j 1 takes %.2fx the time of tar -x\n' "$(label "$name")" \
      "$(echo "$j1 / $t" | bc -l)"
  b=${med[$name,base-j1]:-}
  [ -n "$b" ] && [ -n "$j1" ] &&
    printf '%s: lzhview -j 1 takes %.2fx the time of the baseline -j 1\n' "$(label "$name")" \
      "$(echo "$j1 / $b" | bc -l)"
done
