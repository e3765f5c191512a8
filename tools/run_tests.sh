#!/usr/bin/env bash
# Builds and runs every test: the suite on the default build, the suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer with movable blocks
# relocated on every lock, and the differential check against jLHA and lhasa.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan

bash tools/differential.sh build/default/bin/lzhview 3
