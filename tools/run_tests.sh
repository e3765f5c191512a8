#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test on every target, one stage after another (each
# stage's name for the command line first):
#  - includes: the include check of src/ (layers that point one way; the
#    include graph is shown only when the check fails);
#  - spdx: every source file has its SPDX license line;
#  - default: the suite on the default build (x86-64);
#  - asan: the suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#    with every movable block relocated and poisoned on each lock;
#  - tsan: the suite under ThreadSanitizer;
#  - linux32: the suite on Linux i686 (-m32), where the record layouts are
#    checked;
#  - win32: the suite for 32-bit Windows (lzhfilter.dll) under wine;
#  - wine: the wine check, lzhview.exe against the native lzhview on every archive;
#  - packages: tools/release.sh twice, in two directories, with the same
#    bytes for every package; then each package installed or unpacked into a
#    temporary place and run on the sample (the .zip under wine), the manual
#    page rendered without a warning, and the C example built against the
#    installed packages and run natively and under wine;
#  - differential: against jLHA and lhasa;
#  - real-archives: the LZH archives of Debian's libarchive source package,
#    against lhasa;
#  - valgrind: the default build's suites once more under memcheck (no
#    errors, no leaks);
#  - fuzz: a short run of each fuzz target, built for x86-64 and for i686;
#  - no-cpu-features: every suite on the default, linux32 and win32 builds
#    once more with the processor's features off (LZHF_NO_CPU_FEATURES).
# A failed stage does not stop the later ones; the summary at the end gives
# each stage's result and time (and for a suite its tests passed, failed and
# skipped), and the exit status is 1 if any failed.
#
#   [JOBS=N] bash tools/run_tests.sh [STAGE...]
#
# With stage names, only those stages run (in the order above); without,
# every stage.  A stage that uses another stage's build (wine, differential,
# real-archives, valgrind, no-cpu-features) builds it first when it is
# missing or out of date, without running its suite.
#
# JOBS: parallel jobs for the builds and the test runs (default: the number
# of processors); the fuzz runs use at most four workers.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzz_workers=$((jobs < 4 ? jobs : 4))
logs=build/logs
mkdir -p "$logs"

all_stages=(includes spdx default asan tsan linux32 win32 wine packages differential real-archives
  valgrind fuzz no-cpu-features)
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${all_stages[@]}")
for s in "${selected[@]}"; do
  if [[ " ${all_stages[*]} " != *" $s "* ]]; then
    echo "run_tests.sh: no stage \"$s\"; the stages: ${all_stages[*]}" >&2
    exit 2
  fi
done
# wanted STAGE...: true when any of them is to run.
wanted() {
  local s
  for s in "$@"; do
    [[ " ${selected[*]} " == *" $s "* ]] && return 0
  done
  return 1
}

summary=()
failed=0
detail=""

# stage KEY NAME COMMAND...: runs one stage when KEY is selected, keeps its
# result, time and the detail line the command left in $detail.
stage() {
  wanted "$1" || return 0
  local name=$2
  shift 2
  echo "== $name"
  detail=""
  local start=$SECONDS result=ok
  "$@" || result=FAILED
  [ "$result" = ok ] || failed=$((failed + 1))
  local t=$((SECONDS - start))
  summary+=("$(printf '%-13s %-7s %3dm%02ds  %s' "$name" "$result" $((t / 60)) $((t % 60)) "$detail")")
  echo "== $name: $result in $((t / 60))m$((t % 60))s${detail:+ ($detail)}"
}

# ctest_counts LOG: "N passed, N failed, N skipped" from a ctest run's log
# (ctest counts a skipped test among the passed ones); nothing when the log
# has no closing line.
ctest_counts() {
  local line total failures skipped
  line=$(grep -E "tests failed out of [0-9]+" "$1" | tail -1)
  [ -n "$line" ] || return 0
  total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' <<<"$line")
  failures=$(sed -nE 's/.* ([0-9]+) tests? failed out of.*/\1/p' <<<"$line")
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$1")
  echo "$((total - failures - skipped)) passed, $failures failed, $skipped skipped"
}

# configure_and_build NAME: configure and build one preset.
configure_and_build() {
  cmake --preset "$1" >"$logs/configure-$1.log" 2>&1 || { detail="configure of $1 failed, see $logs/configure-$1.log"; cat "$logs/configure-$1.log"; return 1; }
  cmake --build --preset "$1" -j "$jobs" || { detail="build of $1 failed"; return 1; }
}

# built NAME...: the builds another stage uses, configured and built where
# they are missing or out of date (quietly, into $logs/build-NAME.log).
built() {
  local p
  for p in "$@"; do
    configure_and_build "$p" >"$logs/build-$p.log" 2>&1 || { cat "$logs/build-$p.log"; return 1; }
  done
}

# preset NAME: configure, build and run the suite of one preset.
preset() {
  local log=$logs/ctest-$1.log
  configure_and_build "$1" || return 1
  ctest --preset "$1" -j "$jobs" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  detail=$(ctest_counts "$log")
  [ -n "$detail" ] || detail="ctest ended early: $(grep -m1 -iE "error" "$log" | sed 's/^ *//')"
  return "$rc"
}

includes() {
  local log=$logs/includes.log
  bash tools/check_includes.sh >"$log" 2>&1
  local rc=$?
  [ "$rc" -eq 0 ] || cat "$log"
  detail=$(grep "^include check:" "$log" | tail -1 | sed 's/^include check: //')
  return "$rc"
}

wine_check() {
  local log=$logs/wine-check.log
  built default win32 || return 1
  bash tools/wine_check.sh build/default/bin/lzhview build/win32/bin/lzhview.exe 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  detail=$(grep "^wine check:" "$log" | tail -1)
  detail=${detail#wine check: }
  return "$rc"
}

spdx() {
  bash tools/check_spdx.sh | tee "$logs/spdx.log"
  local rc=${PIPESTATUS[0]}
  detail=$(grep "^spdx:" "$logs/spdx.log" | tail -1 | sed 's/^spdx: //')
  return "$rc"
}

packages() {
  local log=$logs/packages.log a=build/dist-1 b=build/dist-2 rc=0
  { JOBS=$jobs bash tools/release.sh "$a" && JOBS=$jobs bash tools/release.sh "$b"; } >"$log" 2>&1 ||
    { cat "$log"; detail="tools/release.sh failed"; return 1; }
  cat "$a/SHA256SUMS"
  local same="the same bytes from two builds"
  if ! diff "$a/SHA256SUMS" "$b/SHA256SUMS"; then
    same="TWO BUILDS DIFFER"
    rc=1
  fi
  bash tools/check_packages.sh "$a" 2>&1 | tee -a "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
  detail="$(wc -l <"$a/SHA256SUMS") packages, $same; checks: $(grep "^packages:" "$log" | tail -1 | sed 's/^packages: //')"
  return "$rc"
}

differential() {
  local log=$logs/differential.log
  built default || return 1
  bash tools/differential.sh build/default/bin/lzhview 3 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  detail=$(grep "^differential:" "$log" | tail -1)
  detail=${detail#differential: }
  return "$rc"
}

real_archives() {
  local log=$logs/real-archives.log
  built default || return 1
  bash tools/real_archives.sh build/default/bin/lzhview 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  detail=$(grep "^real archives:" "$log" | tail -1)
  detail=${detail#real archives: }
  return "$rc"
}

# Each suite under memcheck, at the same time; each result is one line.
valgrind_suites() {
  local vg=(valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect)
  local suites=(interface_tests unit_tests load_tests) pids=() rc=0 lines=()
  built default || return 1
  for s in "${suites[@]}"; do
    "${vg[@]}" "build/default/bin/$s" >"$logs/valgrind-$s.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!suites[@]}"; do
    local s=${suites[$i]} status=0
    wait "${pids[$i]}" || status=$?
    local log=$logs/valgrind-$s.log
    local passed failures skipped errors tests
    passed=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -1)
    failures=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below.*/\1/p' "$log" | tail -1)
    skipped=$(sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?, listed below.*/\1/p' "$log" | tail -1)
    tests="${passed:-0} tests passed${failures:+, $failures failed}${skipped:+, $skipped skipped}"
    errors=$(grep -oE "ERROR SUMMARY: [0-9]+ errors?" "$log" | tail -1 | sed 's/ERROR SUMMARY: //')
    if [ "$status" -ne 0 ]; then
      rc=1
      echo "valgrind: $s exited with $status; the end of $log:"
      tail -40 "$log"
    fi
    lines+=("$s: ${tests/#1 tests/1 test}, ${errors:-no error summary}")
    echo "valgrind: ${lines[-1]}"
  done
  detail=$(IFS=';'; echo "${lines[*]}" | sed 's/;/; /g')
  return "$rc"
}

fuzz() {
  local log=$logs/fuzz.log rc=0
  : >"$log"
  for preset in fuzz fuzz32; do
    FUZZ_PRESET=$preset bash tools/fuzz.sh 60 "$fuzz_workers" 2>&1 | tee -a "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
  done
  # The seed count once: both runs start from the same seeds.
  detail=$(grep -E "^fuzz: " "$log" | sed 's/^fuzz: //' | awk '!seen[$0]++' | paste -sd';' | sed 's/;/; /g')
  return "$rc"
}

# One wineserver for a run of wine processes.  Debian's wrapper starts the
# server with -p0, so that it closes its socket as soon as the last wine
# process of the prefix has ended; a wine process that connects just then
# loses the connection ("wine client error:0: recvmsg: Connection reset by
# peer") and exits with status 1 and no output.  Runs of one short wine
# process after another (the test discovery, the wine check) hit that now
# and then.  The server that wineboot (or an earlier stage) left ends first.
# The first wine process of a new server starts the wine services, waits for
# them, and hands them its standard error, which they keep open as long as
# the server runs; that is done here, with nothing of ours open, not in the
# first test (whose output CTest would then see no end of: the tests run
# through tools/wine_run.sh, which keeps CTest's pipes from wine in any case).
start_wineserver() {
  wineserver -w
  wineserver -p && trap 'wineserver -k 2>/dev/null' EXIT
  wine cmd /c exit >/dev/null 2>&1 || true
}
stop_wineserver() {
  wineserver -k 2>/dev/null
  trap - EXIT
}

# The suites once more with every processor feature off (the test switch of
# src/platform/cpu_features.h): the baseline code on x86-64, on i686 and,
# under wine, in the shipped DLL, which reads the switch itself.
no_cpu_features() {
  local rc=0 lines=() p log
  built default linux32 win32 || return 1
  for p in default linux32 win32; do
    log=$logs/ctest-$p-no-cpu-features.log
    [ "$p" != win32 ] || start_wineserver
    LZHF_NO_CPU_FEATURES=1 ctest --preset "$p" -j "$jobs" >"$log" 2>&1 || rc=1
    [ "$p" != win32 ] || stop_wineserver
    lines+=("$p: $(ctest_counts "$log")")
  done
  detail=$(IFS=';'; echo "${lines[*]}" | sed 's/;/; /g')
  return "$rc"
}

echo "== $jobs parallel jobs; stages: ${selected[*]}"
stage includes includes includes
stage spdx spdx spdx
stage default default preset default
stage asan asan preset asan
stage tsan tsan preset tsan
stage linux32 linux32 preset linux32

if wanted win32 wine packages no-cpu-features; then
  export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
fi
if wanted win32 wine packages; then
  start_wineserver
  stage win32 win32 preset win32
  stage wine "wine check" wine_check
  stage packages packages packages
  stop_wineserver
fi

stage differential differential differential
stage real-archives "real archives" real_archives
stage valgrind valgrind valgrind_suites
stage fuzz fuzz fuzz
stage no-cpu-features "no cpu features" no_cpu_features

echo
echo "== summary ($jobs parallel jobs)"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "$failed stage(s) failed"
  exit 1
fi
echo "all ${#summary[@]} stages passed"
