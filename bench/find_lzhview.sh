# SPDX-License-Identifier: MIT
# Sourced by the benchmark scripts, with here set to the project's root:
# find_lzhview SCRIPT [PATH] sets lzhview to the absolute path of PATH, or
# of the release build's lzhview, else the default build's; with none, it
# says so for SCRIPT and exits with 2.
find_lzhview() {
  local script=$1 p
  lzhview=${2:-}
  if [ -z "$lzhview" ]; then
    for p in release default; do
      if [ -x "$here/build/$p/bin/lzhview" ]; then
        lzhview=$here/build/$p/bin/lzhview
        break
      fi
    done
  fi
  [ -x "${lzhview:-}" ] || { echo "$script: no lzhview built (give its path)" >&2; exit 2; }
  lzhview=$(realpath "$lzhview")
}
