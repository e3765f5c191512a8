#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's quick start: exactly two commands, each starting with its own
# set-up, the second the one that .ci/run runs; and the set-up's answers:
# silent with nothing missing, one line naming the packages otherwise.
set -u
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The commands of the quick start's code block.
awk '/^## Quick start/ {q = 1} q && /^```sh/ {c = 1; next} c && /^```/ {exit} c' "$root/README.md" |
  grep -v '^#' | grep -v '^$' >"$work/commands"
[ "$(wc -l <"$work/commands")" = 2 ] || fail "the quick start has $(wc -l <"$work/commands") commands, not 2"
first=$(sed -n 1p "$work/commands")
second=$(sed -n 2p "$work/commands")
case "$first" in
  "bash tools/setup.sh build && cmake --preset default && "*) ;;
  *) fail "the first command does not start with its set-up: $first" ;;
esac
[ "$second" = "bash tools/setup.sh test && bash tools/run_tests.sh" ] ||
  fail "the second command is not the set-up and the test runner: $second"
grep -qxF "$second" "$root/.ci/run" || fail ".ci/run does not run the README's test command"

# Here the build ran, so what it needs is installed.
out=$(bash "$root/tools/setup.sh" --check build 2>&1)
status=$?
if [ "$status" != 0 ] || [ -n "$out" ]; then fail "setup --check build here: status $status, said: $out"; fi

# A machine without CMake, Ninja and g++ (a PATH holding only what the
# script itself runs): one line naming them.
mkdir "$work/bin"
for tool in bash id dpkg apt-get; do
  if command -v "$tool" >/dev/null; then ln -s "$(command -v "$tool")" "$work/bin/$tool"; fi
done
out=$(PATH="$work/bin" bash "$root/tools/setup.sh" --check build 2>&1)
status=$?
[ "$status" = 1 ] || fail "setup --check build with nothing installed: status $status"
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "setup said more than one line: $out"
case "$out" in
  *"apt-get install -y cmake ninja-build g++"*) ;;
  *) fail "setup did not name the packages: $out" ;;
esac
rm "$work/bin/apt-get"
out=$(PATH="$work/bin" bash "$root/tools/setup.sh" --check build 2>&1)
case "$out" in
  *"cmake ninja-build g++"*"package manager"*) ;;
  *) fail "setup without apt-get: $out" ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "quick start: all passed"
