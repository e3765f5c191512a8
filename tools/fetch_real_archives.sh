#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real-archive set, fetched once for every script that uses it (the
# real-archive check, tools/real_archives.sh, and the fuzz runner's seeds,
# tools/fuzz.sh): the LZH test archives of Debian's libarchive source
# package, taken as data, fetched with `apt-get source --download-only
# libarchive` (a deb-src line for the Debian archive is needed) and decoded
# with uudecode (Debian's sharutils) into build/real-archives, which is
# never committed.  A set already there is kept.
#
#   tools/fetch_real_archives.sh
#
# Exits 0 when build/real-archives holds the archives; else says why not in
# one line on standard output and exits 1.
set -uo pipefail
real=$(cd "$(dirname "$0")/.." && pwd)/build/real-archives
ls "$real"/test_read_format_lha_*.lzh >/dev/null 2>&1 && exit 0
command -v uudecode >/dev/null 2>&1 || { echo "no uudecode (Debian's sharutils)"; exit 1; }
command -v apt-get >/dev/null 2>&1 || { echo "no apt-get"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! (cd "$tmp" && apt-get source --download-only libarchive >apt.log 2>&1); then
  echo "Debian's libarchive source package cannot be reached ($(tail -n 1 "$tmp/apt.log"))"
  exit 1
fi
tarball=$(ls "$tmp"/libarchive_*.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$tarball" ] ||
  ! tar -xf "$tarball" -C "$tmp" --wildcards '*/libarchive/test/test_read_format_lha_*.lzh.uu'; then
  echo "no LZH test archives in the libarchive source package"
  exit 1
fi
rm -rf "$real.new"
mkdir -p "$real.new"
for uu in "$tmp"/*/libarchive/test/test_read_format_lha_*.lzh.uu; do
  uudecode -o "$real.new/$(basename "${uu%.uu}")" "$uu" || { echo "uudecode failed on $(basename "$uu")"; exit 1; }
done
rm -rf "$real"
mv "$real.new" "$real"
