#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the libFuzzer targets for a given time each (fuzz_list, fuzz_extract
# and fuzz_header, the member header parser alone).  Every run starts from
# the same seeds: each archive under tests/fixtures (of every tool and
# behaviour; the plain inputs the fixtures were made from are left out), each
# input kept in tests/regressions, the sample archive and, where the machine
# can fetch them, the real archives: the LZH test archives of Debian's
# libarchive source package, which tools/fetch_real_archives.sh fetches into
# build/real-archives for this and tools/real_archives.sh, and the seeds that
# tests/fuzz/make_seeds.cpp builds with the test kit for the paths the others
# reach rarely (MacLHA members, the large windows, multi-block data, UTF-16
# names, PMarc and level-3 headers, self-extracting programs, members cut
# short).  What a target finds
# lands in build/fuzz/findings/; the corpus it grows stays in
# build/fuzz/corpus/.  FUZZ_PRESET=fuzz32 runs the i686 build of the targets
# (build/fuzz32): its decoding loops are not the 64-bit ones.
#
#   [FUZZ_PRESET=fuzz32] tools/fuzz.sh SECONDS [WORKERS] [TARGET...]
set -euo pipefail
seconds=${1:-60}
workers=${2:-1}
shift $(($# > 2 ? 2 : $#))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_list fuzz_extract fuzz_header)
cd "$(dirname "$0")/.."
preset=${FUZZ_PRESET:-fuzz}
build=build/$preset
label=""
[ "$preset" = fuzz ] || label=" ($preset)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target "${targets[@]}" make_seeds

real=build/real-archives
# The seeds, gathered afresh: a file's name in the seed folder is its path.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"
add_seeds() {  # add_seeds FILE...: copies them in, prints how many
  local n=0 f
  for f in "$@"; do
    [ -f "$f" ] || continue
    cp "$f" "$seeds/$(echo "$f" | tr '/' '_')"
    n=$((n + 1))
  done
  echo "$n"
}
mapfile -t fixture_files < <(find tests/fixtures -type f ! -path '*/inputs/*' ! -name 'README*' | sort)
fixtures=$(add_seeds "${fixture_files[@]}" samples/*.lzh)
mapfile -t regression_files < <(find tests/regressions -type f ! -name 'README*' | sort)
regressions=$(add_seeds "${regression_files[@]}")
if ! why=$(bash tools/fetch_real_archives.sh); then
  echo "fuzz: the real archives are left out: $why"
fi
reals=$(add_seeds "$real"/test_read_format_lha_*.lzh)
# The kit's seeds (tests/fuzz/make_seeds.cpp), made afresh.
rm -rf "$build/kit-seeds"
mkdir -p "$build/kit-seeds"
"$build/bin/make_seeds" "$build/kit-seeds"
kits=$(add_seeds "$build"/kit-seeds/*)
total=$((fixtures + regressions + reals + kits))
seed_note="$total seeds: $fixtures fixtures, $regressions regressions, $reals real archives, $kits of the kit"
echo "== seeds: $seed_note"

status=0
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  log=$build/$t.log
  mkdir -p "$corpus" "$findings"
  echo "== $t$label for ${seconds}s with $workers worker(s)"
  fork=()
  # In fork mode a crash, a time-out or running out of memory all stop the run.
  [ "$workers" -gt 1 ] && fork=(-fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  # The corpus folder takes what the run finds; the seed folder is only read.
  result="no failure"
  if ! "$build/bin/$t" "${fork[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
      -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$seeds" \
      >"$log" 2>&1; then
    echo "$t found a failure: see $log and $findings/"
    result="FAILURE, see $log"
    status=1
  fi
  last=$(grep -E "^#[0-9]+" "$log" | tail -1 || true)
  runs=$(echo "$last" | sed -nE 's/^#([0-9]+).*/\1/p')
  corp=$(echo "$last" | sed -nE 's/.*corp: ([0-9]+).*/\1/p')
  echo "$last"
  echo "fuzz: $t$label: ${runs:-?} runs in ${seconds}s from $total seeds, corpus ${corp:-?}, $result"
done
echo "fuzz: $seed_note"
exit $status
