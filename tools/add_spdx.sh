#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the license's SPDX line at the top of every source file that git
# tracks (after a "#!" line), in the comment form of the file's kind; a file
# that has it already is left as it is, so a second run changes nothing.
# Data (archives, fixture inputs, samples, fuzzing finds) and Markdown and
# JSON files are not sources here.
#
#   bash tools/add_spdx.sh           add the line where it is missing
#   bash tools/add_spdx.sh --check   add nothing; list the files without it
#                                    and fail if there is any
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
[ "${1:-}" = "--check" ] && check=1

tag="SPDX-License-Identifier: MIT"

# The comment that holds the tag in a file at path, or nothing for a file
# that is not a source.
comment_for() {
  case "$1" in
    tests/fixtures/* | tests/regressions/* | samples/*) ;;
    *.cpp | *.java) echo "// $tag" ;;
    *.h | *.c | *.map | *.rc | *.rc.in) echo "/* $tag */" ;;
    *.1 | *.1.in) echo ".\\\" $tag" ;;
    *.cmake | */CMakeLists.txt | CMakeLists.txt | *.sh | *.py | *.in | .ci/run) echo "# $tag" ;;
    *.def) echo "; $tag" ;;
  esac
}

missing=0
added=0
sources=0
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  line=$(comment_for "$f")
  [ -n "$line" ] || continue
  sources=$((sources + 1))
  # The tag counts in the first three lines (after a shebang, or a manual
  # page's first comment).
  if head -n 3 "$f" | grep -qF "$tag"; then continue; fi
  if [ "$check" = 1 ]; then
    echo "no SPDX line: $f"
    missing=$((missing + 1))
    continue
  fi
  tmp=$(mktemp "$f.XXXXXX")
  if head -n 1 "$f" | grep -q '^#!'; then
    { head -n 1 "$f"; printf '%s\n' "$line"; tail -n +2 "$f"; } >"$tmp"
  else
    { printf '%s\n' "$line"; cat "$f"; } >"$tmp"
  fi
  chmod --reference="$f" "$tmp"
  mv "$tmp" "$f"
  added=$((added + 1))
done < <(git ls-files -z)

if [ "$check" = 1 ]; then
  if [ "$missing" -ne 0 ]; then
    echo "spdx: $missing source file(s) without \"$tag\" (bash tools/add_spdx.sh adds it)"
    exit 1
  fi
  echo "spdx: $sources source files, each with its SPDX line"
else
  echo "spdx: added the line to $added file(s)"
fi
