#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tiny members: `lzhview test` on an archive of 31,500 MacLHA members of 128
# bytes each, "-lhx-" (a 1 MiB window) beside its "-lh7-" twin (64 KiB), so
# that what a member costs beyond its bytes (the window it starts from, and
# the listing's look at its first 128 bytes) shows: the two should take
# about the same time.
#
#   bash bench/tiny_members.sh [LZHVIEW] [RUNS] [JOBS]
#
# The archives are made by make_tiny_members (bench/make_tiny_members.cpp,
# the test kit's encoder; GEN gives its path, by default the one in the
# build of LZHVIEW, else build/default) and stay in build/bench/tiny
# (BENCH_DIR moves build/bench).  Each run is the whole process, output to
# /dev/null, with -j JOBS (default 1: one member at a time, so the figure is
# the module's, not the threads'); the archives take turns, RUNS rounds
# (default 5), median of the wall times.  BASELINE, when set, is an lzhview
# of an earlier version, timed in the same turns, with now/base the ratio of
# the medians.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/find_lzhview.sh"
find_lzhview bench/tiny_members.sh "${1:-}"
runs=${2:-5}
jobs=${3:-1}
baseline=${BASELINE:+$(realpath "$BASELINE")}
gen=${GEN:-}
if [ -z "$gen" ]; then
  for g in "$(dirname "$lzhview")/make_tiny_members" "$here/build/default/bin/make_tiny_members"; do
    if [ -x "$g" ]; then
      gen=$g
      break
    fi
  done
fi
[ -x "${gen:-}" ] || {
  echo "bench/tiny_members.sh: no make_tiny_members (cmake --build --preset default --target make_tiny_members, or GEN=...)" >&2
  exit 2
}
dir=${BENCH_DIR:-$here/build/bench}/tiny
mkdir -p "$dir"
cd "$dir"
count=31500
for m in lhx lh7; do
  [ -f "$m-$count.lzh" ] || "$gen" "-$m-" "$count" "$m-$count.lzh"
done

builds=(now)
[ -n "$baseline" ] && builds+=(base)
binary_of() { case $1 in now) echo "$lzhview" ;; base) echo "$baseline" ;; esac; }

# Every build must test every member of both archives without a failure.
for b in "${builds[@]}"; do
  for m in lhx lh7; do
    out=$("$(binary_of "$b")" test -j "$jobs" "$m-$count.lzh" 2>&1 | tail -n 1)
    [ "$out" = "$count members tested, 0 failed" ] || {
      echo "bench/tiny_members.sh: $b on $m-$count.lzh: $out" >&2
      exit 1
    }
  done
done

seconds() {  # seconds BINARY ARCHIVE: the wall time of one `test`
  local s e
  s=$(date +%s.%N)
  "$1" test -j "$jobs" "$2" >/dev/null 2>&1
  e=$(date +%s.%N)
  echo "$e - $s" | bc
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
quotient() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

declare -A times
for ((r = 0; r < runs; ++r)); do
  for m in lhx lh7; do
    for b in "${builds[@]}"; do
      times[$b-$m]+="$(seconds "$(binary_of "$b")" "$m-$count.lzh")"$'\n'
    done
  done
done

printf '%-22s' "archive ($count, -j $jobs)"
for b in "${builds[@]}"; do printf '%10s' "$b s"; done
[ -n "$baseline" ] && printf '%10s' "now/base"
echo
declare -A med
for m in lhx lh7; do
  printf '%-22s' "-$m-"
  for b in "${builds[@]}"; do
    med[$b-$m]=$(printf '%s' "${times[$b-$m]}" | median)
    printf '%10.3f' "${med[$b-$m]}"
  done
  [ -n "$baseline" ] && printf '%10s' "$(quotient "${med[now-$m]}" "${med[base-$m]}")"
  echo
done
printf '%-22s' "-lhx- / -lh7-"
for b in "${builds[@]}"; do printf '%10s' "$(quotient "${med[$b-lhx]}" "${med[$b-lh7]}")"; done
echo
