#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layering of src/, read from the #include lines of its files:
#  - the folders of src/ include one another without a cycle;
#  - platform/ includes no other folder of src/;
#  - no file outside interface/ includes anything in interface/ (it holds
#    only the exports, the module entry, the information queries and the
#    export lists, which nothing else needs).
# Prints the folder graph, one "from -> to" line per edge, then the verdict.
#
#   tools/check_includes.sh [SRC-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
src=${1:-src}

folders=$(cd "$src" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

failures=0
files=0
while IFS= read -r file; do
  files=$((files + 1))
  from=${file#"$src"/}
  from=${from%%/*}
  while IFS= read -r included; do
    to=${included%%/*}
    [ "$to" != "$included" ] || continue           # a header beside the file
    grep -qx -- "$to" <<<"$folders" || continue    # outside src/ (include/, system)
    [ "$to" != "$from" ] || continue
    echo "$from $to" >>"$edges"
    if [ "$to" = interface ]; then
      echo "include check: $file includes $included (nothing includes interface/)"
      failures=$((failures + 1))
    fi
    if [ "$from" = platform ]; then
      echo "include check: $file includes $included (platform/ includes no other folder)"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

sort -u "$edges" -o "$edges"
sed 's/ / -> /' "$edges"
# tsort names the folders of a cycle when there is one.
if ! loop=$(tsort "$edges" 2>&1 >/dev/null) || [ -n "$loop" ]; then
  sep=
  while IFS= read -r line; do
    case $line in
      *"input contains a loop"*) printf '%sinclude check: a cycle:' "$sep"; sep=$'\n' ;;
      *) printf ' %s' "${line#tsort: }" ;;
    esac
  done <<<"$loop"
  echo
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "include check: $failures problem(s) in $files files"
  exit 1
fi
echo "include check: $files files, $(wc -l <"$edges") folder edges, no cycle, nothing into interface/"
