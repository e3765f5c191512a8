#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real archives: the small LZH archives that real LHA tools wrote (symbolic
# links at levels 0 to 2, level 3, "-lh6-", "-lh7-", junk before the archive,
# Shift-JIS and UTF-16 names), taken as data from the test files of Debian's
# libarchive source package, are listed and tested by lzhview and by
# Debian's lhasa, run as a black box:
#  - `lzhview list --json` reports the archive "ok", and its members are
#    lhasa's members less the "-lhd-" ones (directories and symbolic links),
#    in the same order, with the same names and sizes (names compared as
#    lhasa prints them: every byte outside printable ASCII as '?', '\' and
#    '/' alike); the archive of UTF-16 names, whose ANSI names lhasa prints,
#    by bsdtar's names instead (Debian's libarchive-tools), byte for byte in
#    UTF-8;
#  - every member that lhasa tests OK prints with lzhview, its CRC checked,
#    and where its name is plain ASCII, byte for byte as lhasa extracts it;
#  - `lzhview test` passes wherever every member passed.
# tools/fetch_real_archives.sh fetches the archives into
# build/real-archives (shared with the fuzz runner's seeds); where it
# cannot, the check is skipped with its reason.
#
#   tools/real_archives.sh LZHVIEW
set -euo pipefail
lzhview=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
store=$here/build/real-archives
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C

skip() {
  echo "real archives: skipped: $*"
  exit 0
}

command -v lhasa >/dev/null 2>&1 || skip "no lhasa"
command -v bsdtar >/dev/null 2>&1 || skip "no bsdtar (Debian's libarchive-tools)"
why=$(bash "$here/tools/fetch_real_archives.sh") || skip "$why"
archives=("$store"/test_read_format_lha_*.lzh)

# lhasa's verbose listing: one line per member, "method<TAB>size<TAB>name".
lhasa_members() {
  { lhasa v "$1" || true; } | perl -ne '
    next unless /^(.*?)\s(\d+)\s+(\S+)\s(-l..-)\s([0-9a-f]{4})\s(.{12})\s(.*)$/;
    print "$4\t$2\t$7\n";'
}

# lzhview's JSON listing: "size<TAB>name" per member, the name from the raw
# bytes (name_hex) where the JSON carries them, printed as lhasa prints it.
ours_members() {
  perl -ne '
    for my $m (split /\{"index": /) {
      next unless $m =~ /^\d+,/;
      my ($name) = $m =~ /"name": "((?:[^"\\]|\\.)*)"/;
      my ($hex) = $m =~ /"name_hex": "([0-9a-f]*)"/;
      my ($size) = $m =~ /"size": (\d+)/;
      my $raw;
      if (defined $hex) {
        $raw = pack("H*", $hex);
      } else {
        utf8::decode($name);
        $name =~ s{\\(?:u([0-9a-fA-F]{4})|(.))}{
          defined $1 ? chr(hex $1) : $2 eq "n" ? "\n" : $2 eq "t" ? "\t" : $2 eq "r" ? "\r" : $2
        }ge;
        utf8::encode($name);
        $raw = $name;
      }
      print "$size\t$raw\n";
    }' "$1"
}

# Names as compared: every byte outside printable ASCII as '?', '\' as '/'.
shown() { LC_ALL=C tr -c '\040-\176\n\t' '?' | tr '\\' '/'; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for a in "${archives[@]}"; do
  name=$(basename "$a")
  "$lzhview" list --json "$a" >"$work/ours.json" 2>"$work/ours.err" || true
  if ! grep -q '"status": "ok"' "$work/ours.json"; then
    fail "$name: lzhview list --json: $(cat "$work/ours.err" "$work/ours.json" | head -c 300)"
    continue
  fi
  lhasa_members "$a" >"$work/theirs.all"
  lhasa t "$a" 2>&1 | tr '\r' '\n' | perl -ne 'print "$1\n" if /^(.*)\t- Tested\s*$/' >"$work/tested" || true
  awk -F'\t' '$1 != "-lhd-"' "$work/theirs.all" >"$work/theirs"
  directories=$(awk -F'\t' '$1 == "-lhd-"' "$work/theirs.all" | wc -l)
  if [[ $name == *utf16* ]]; then
    # bsdtar's names of the members that are not directories, UTF-8 as they
    # are; lhasa's sizes.
    { LC_ALL=C.UTF-8 bsdtar -tf "$a" 2>/dev/null || true; } | grep -v '/$' >"$work/bsdtar.names" || true
    paste <(cut -f2 "$work/theirs") "$work/bsdtar.names" >"$work/theirs.shown"
    ours_members "$work/ours.json" | tr '\\' '/' >"$work/ours.shown"
  else
    cut -f2- "$work/theirs" | shown >"$work/theirs.shown"
    ours_members "$work/ours.json" | shown >"$work/ours.shown"
  fi
  if ! cmp -s "$work/ours.shown" "$work/theirs.shown"; then
    fail "$name: the listing differs (size, name):"$'\n'"lzhview:"$'\n'"$(cat "$work/ours.shown")"$'\n'"lhasa:"$'\n'"$(cat "$work/theirs.shown")"
    continue
  fi
  rm -rf "$work/lhasa" && mkdir -p "$work/lhasa"
  (cd "$work/lhasa" && lhasa xqf "$a" >/dev/null 2>&1) || true
  count=$(wc -l <"$work/theirs")
  ok=0 compared=0 untested=0
  for ((k = 0; k < count; k++)); do
    line=$(sed -n "$((k + 1))p" "$work/theirs")
    method=${line%%$'\t'*}
    shownName=$(sed -n "$((k + 1))p" "$work/theirs.shown" | cut -f2-)
    rawName=${line#*$'\t'*$'\t'}
    if ! grep -Fxq -- "$rawName" "$work/tested"; then
      untested=$((untested + 1))
      continue
    fi
    if "$lzhview" print "$a" "$k" >"$work/member" 2>"$work/member.err"; then
      ok=$((ok + 1))
      if [[ $rawName =~ ^[\ -~]+$ && $rawName != *'?'* && -f "$work/lhasa/$shownName" ]]; then
        compared=$((compared + 1))
        cmp -s "$work/member" "$work/lhasa/$shownName" || fail "$name: member $k ($shownName) differs from lhasa's"
      fi
    else
      fail "$name: member $k ($shownName, $method) tests ok with lhasa, not with lzhview: $(cat "$work/member.err")"
    fi
  done
  if ! "$lzhview" test "$a" >/dev/null 2>&1 && [ "$untested" -eq 0 ]; then
    fail "$name: lzhview test failed"
  fi
  note="$count members agree with lhasa ($directories -lhd- entries passed over), $ok tested ok"
  note="$note ($compared compared byte for byte)"
  [ "$untested" -eq 0 ] || note="$note, $untested not tested ok by lhasa"
  echo "$name: $note"
done
echo "real archives: ${#archives[@]} archives, $failures failed"
[ "$failures" -eq 0 ]
