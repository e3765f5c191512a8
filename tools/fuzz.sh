#!/usr/bin/env bash
# Runs the libFuzzer targets for a given time each, seeded from the
# committed fixtures; what a target finds lands in build/fuzz/findings/.
#
#   tools/fuzz.sh SECONDS [WORKERS] [TARGET...]
set -euo pipefail
seconds=${1:-60}
workers=${2:-1}
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_list fuzz_extract)
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"
status=0
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  findings=build/fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  cp -n tests/fixtures/jlha/*.lzh samples/*.lzh tests/regressions/* "$corpus/" 2>/dev/null || true
  echo "== $t for ${seconds}s with $workers worker(s)"
  fork=()
  # In fork mode a crash, a time-out or running out of memory all stop the run.
  [ "$workers" -gt 1 ] && fork=(-fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  if ! build/fuzz/bin/"$t" "${fork[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
      -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" \
      >"build/fuzz/$t.log" 2>&1; then
    echo "$t found a failure: see build/fuzz/$t.log and $findings/"
    status=1
  fi
  grep -E "^#[0-9]+|SUMMARY|INFO: exiting" "build/fuzz/$t.log" | tail -2 || true
done
exit $status
