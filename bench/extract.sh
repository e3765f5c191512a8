#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Extraction to disk: how long each reader takes to write every member of an
# archive as files, into an empty directory on the file system of the
# archive, whole process.
#
#   bash bench/extract.sh [LZHVIEW] [RUNS] [JOBS]
#
# Two archives, "-lh5-", written by jLHA: a source tree of 20,000 files of
# 1 KiB to 64 KiB (seeded, most of them small, as source files are) and
# 2,000 members of 4 KiB.  The readers take turns, RUNS rounds (default 3),
# the median of each: lzhview with -j 1 and -j JOBS (default: the number of
# processors), lha (lhasa), bsdtar, unar and 7zz where installed, and as the
# floor that the file system sets, GNU tar extracting the same files stored
# uncompressed.  After each run the tree is compared byte for byte with the
# input (a reader whose tree differs is reported and its time not counted).
# Prints a table: seconds per reader, lzhview -j JOBS's speed-up over the
# fastest other LZH reader, and lzhview -j 1's time over tar's.  Inputs and
# archives stay in build/bench/extract (BENCH_DIR moves build/bench).
#
# Needs Java with Debian's libjlha-java and python3 to make the inputs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
lzhview=${1:-}
if [ -z "$lzhview" ]; then
  for p in release default; do
    if [ -x "$here/build/$p/bin/lzhview" ]; then
      lzhview=$here/build/$p/bin/lzhview
      break
    fi
  done
fi
[ -x "${lzhview:-}" ] || { echo "bench/extract.sh: no lzhview built (give its path)" >&2; exit 2; }
lzhview=$(cd "$(dirname "$lzhview")" && pwd)/$(basename "$lzhview")
runs=${2:-3}
jobs=${3:-$(nproc)}
dir=${BENCH_DIR:-$here/build/bench}/extract
mkdir -p "$dir"
cd "$dir"

jar=/usr/share/java/jlha.jar
if [ ! -f tree.lzh ] || [ ! -f many.lzh ]; then
  mkdir -p classes
  javac -cp "$jar" -d classes "$here/tools/jlha/GenArchive.java"
fi

# The inputs: seeded, the same on every machine.
if [ ! -d tree ]; then
  python3 - <<'EOF'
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
EOF
fi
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
make_archive tree tree.lzh
make_archive many many.lzh
[ -f tree.tar ] || tar -cf tree.tar -C tree .
[ -f many.tar ] || tar -cf many.tar -C many .

readers=("lzhview-j1" "lzhview-j$jobs")
command -v lhasa >/dev/null && readers+=(lha)
command -v bsdtar >/dev/null && readers+=(bsdtar)
command -v unar >/dev/null && readers+=(unar)
command -v 7zz >/dev/null && readers+=(7zz)
readers+=(tar)

run() {  # run READER NAME OUT: extracts archive NAME into the empty directory OUT
  case $1 in
    lzhview-j1) "$lzhview" x -q -j 1 -C "$3" "$2.lzh" ;;
    lzhview-j*) "$lzhview" x -q -j "$jobs" -C "$3" "$2.lzh" ;;
    lha) (cd "$3" && lhasa xq "$dir/$2.lzh") ;;
    bsdtar) bsdtar -xf "$2.lzh" -C "$3" ;;
    unar) unar -q -D -o "$3" "$2.lzh" ;;
    7zz) 7zz x -y -bd -o"$3" "$2.lzh" >/dev/null ;;
    tar) tar -xf "$2.tar" -C "$3" ;;
  esac
}

declare -A times
for name in tree many; do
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

median() { tr ' ' '\n' | { grep . || true; } | sort -g | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]}'; }
printf '%-14s %12s %12s\n' "reader" "20000 files" "2000 files"
declare -A med
for r in "${readers[@]}"; do
  line=$(printf '%-14s' "$r")
  for name in tree many; do
    m=$(echo "${times[$name,$r]:-}" | median)
    med[$name,$r]=$m
    if [ -n "$m" ]; then line+=$(printf ' %11.3fs' "$m"); else line+=$(printf ' %12s' "failed"); fi
  done
  echo "$line"
done
for name in tree many; do
  best=""
  for r in lha bsdtar unar 7zz; do
    m=${med[$name,$r]:-}
    [ -n "$m" ] && { [ -z "$best" ] || [ "$(echo "$m < $best" | bc)" = 1 ]; } && best=$m
  done
  jn=${med[$name,lzhview-j$jobs]:-}
  j1=${med[$name,lzhview-j1]:-}
  t=${med[$name,tar]:-}
  label=$([ "$name" = tree ] && echo "20000 files" || echo "2000 files")
  [ -n "$best" ] && [ -n "$jn" ] &&
    printf '%s: lzhview -j %s is %.2fx as fast as the fastest other reader\n' "$label" "$jobs" \
      "$(echo "$best / $jn" | bc -l)"
  [ -n "$t" ] && [ -n "$j1" ] &&
    printf '%s: lzhview -j 1 takes %.2fx the time of tar -x\n' "$label" "$(echo "$j1 / $t" | bc -l)"
done
