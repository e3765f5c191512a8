#!/usr/bin/env bash
# Builds and runs every test on every target:
#  - the suite on the default build (x86-64);
#  - the suite under AddressSanitizer and UndefinedBehaviorSanitizer, with
#    every movable block relocated and poisoned on each lock;
#  - the suite on Linux i686 (-m32), where the record layouts are checked;
#  - the suite for 32-bit Windows (lzhfilter.dll) under wine, and lzhview.exe
#    against the native lzhview on every archive;
#  - the differential check against jLHA and lhasa;
#  - the default build's suite once more under valgrind (memcheck: no errors,
#    no leaks);
#  - a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

run() {  # run PRESET
  cmake --preset "$1"
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1"
}

run default
run asan
run linux32

export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
run win32
bash tools/wine_check.sh build/default/bin/lzhview build/win32/bin/lzhview.exe

bash tools/differential.sh build/default/bin/lzhview 3
bash tools/real_archives.sh build/default/bin/lzhview

echo "== valgrind"
vg=(valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect)
"${vg[@]}" build/default/bin/interface_tests >build/default/valgrind-interface.log 2>&1 &
interface=$!
"${vg[@]}" build/default/bin/unit_tests >build/default/valgrind-unit.log 2>&1 &
unit=$!
if ! wait "$interface" || ! wait "$unit"; then
  tail -40 build/default/valgrind-*.log
  echo "valgrind found errors"
  exit 1
fi
tail -n 1 build/default/valgrind-interface.log build/default/valgrind-unit.log

bash tools/fuzz.sh 60 4
