#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the packages that tools/release.sh made, each installed or unpacked
# into a temporary place and run from there on the sample:
#  - the .deb installed by dpkg into a temporary root with a database of its
#    own; lzhview from there (--version with the module's version and the
#    build date that SOURCE_DATE_EPOCH gave, list, test, extract); its manual
#    page rendered without a warning (groff -ww, man -l); the C example built
#    against the installed package with find_package and with pkg-config,
#    listing the sample and extracting a member;
#  - the .tar.gz unpacked anywhere, lzhview run from its bin/;
#  - the .zip unpacked: the files a Windows host needs, the VERSIONINFO of
#    the DLL and of lzhview.exe, lzhview.exe under wine, the C example built
#    with mingw-w64 against the unpacked tree (find_package and pkg-config)
#    and run under wine, and a program linked through the MinGW import
#    library.
# What lzhview and the example give is compared with the release build's own
# lzhview (DIST/work/build-linux) on the sample.
#
#   bash tools/check_packages.sh DIST
#
# The last line is "packages: N passed, M failed"; the status is 1 if any
# check failed.  Wine: WINEPREFIX as the test command sets it (or
# build/wineprefix).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath "${1:?usage: tools/check_packages.sh DIST}")
cd "$root" || exit 1
version=$(sed -nE 's/^project\(lzhfilter VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
built=$(LC_ALL=C date -u -d "@$epoch" '+%b %e %Y %H:%M:%S')
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix} WINEDEBUG=-all
# Windows programs run as the tests do, through tools/wine_run.sh: a pipe
# that wine's first process hands to the wine services is never seen to end.
wine="bash $root/tools/wine_run.sh"
sample=$root/samples/sample.lzh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

passed=0
failed=0
# check WHAT COMMAND...: one check; its output is shown when it fails.
check() {
  local what=$1
  shift
  if "$@" >"$tmp/check.log" 2>&1; then
    passed=$((passed + 1))
    echo "ok    $what"
  else
    failed=$((failed + 1))
    echo "FAIL  $what"
    sed 's/^/      /' "$tmp/check.log" | head -30
  fi
}

# What the release build's lzhview gives on the sample.
ref=$dist/work/build-linux/bin/lzhview
"$ref" list "$sample" >"$tmp/list.expected"
"$ref" print "$sample" 1 >"$tmp/member1.expected"
"$ref" list --json "$sample" | grep -o '"name": *"[^"]*"' | sed 's/.*"\([^"]*\)"$/\1/; s|/|\\|g' \
  >"$tmp/names.expected"
[ -s "$tmp/names.expected" ] && [ -s "$tmp/member1.expected" ] ||
  { echo "packages: no reference from $ref"; exit 1; }

same() { cmp "$1" "$2" && return 0; diff "$1" "$2" | head -20; return 1; }

# lzhview_runs LZHVIEW [RUNNER]: --version, list, test and extract on the
# sample, with the module that it finds itself.
lzhview_runs() {
  local lzhview=$1 runner=${2:-} out=$tmp/run
  rm -rf "$out" && mkdir -p "$out/x"
  $runner "$lzhview" --version >"$out/version" || { cat "$out/version"; return 1; }
  cat "$out/version"
  sed -n 1p "$out/version" | grep -qxF "lzhview $version" || return 1
  sed -n 2p "$out/version" | grep -qF "module lzhfilter $version, built $built (" || return 1
  $runner "$lzhview" list "$sample" >"$out/list" && same "$tmp/list.expected" "$out/list" || return 1
  $runner "$lzhview" test "$sample" | tee "$out/test" && grep -qxF "3 members tested, 0 failed" "$out/test" || return 1
  (cd "$out/x" && $runner "$lzhview" extract -q "$sample") || return 1
  same "$tmp/member1.expected" "$out/x/docs/poem.txt"
}

# example_runs PROGRAM MODULE [RUNNER]: the names of the sample's members,
# and member 1 extracted.
example_runs() {
  local program=$1 module=$2 runner=${3:-}
  rm -f "$tmp/member1"
  $runner "$program" "$module" "$sample" 1 "$tmp/member1" | tr -d '\r' >"$tmp/names" || return 1
  same "$tmp/names.expected" "$tmp/names" && same "$tmp/member1.expected" "$tmp/member1"
}

# ------------------------------------------------------------ .deb
deb=$dist/lzhfilter_${version}_amd64.deb
droot=$tmp/deb-root
deb_install() {
  dpkg-deb --field "$deb" Package Version Architecture | tee "$tmp/fields"
  grep -qx "Version: $version" "$tmp/fields" && grep -qx "Architecture: amd64" "$tmp/fields" || return 1
  mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
  touch "$droot/var/lib/dpkg/status"
  dpkg --root="$droot" --force-not-root --force-depends --force-script-chrootless -i "$deb" &&
    dpkg --root="$droot" -s lzhfilter | grep -qx "Status: install ok installed" &&
    [ -f "$droot/usr/share/doc/lzhfilter/copyright" ]
}
check ".deb: dpkg installs it into a temporary root" deb_install
check ".deb: lzhview from the root on the sample" lzhview_runs "$droot/usr/bin/lzhview"
man_page() {
  local page=$droot/usr/share/man/man1/lzhview.1.gz
  zcat "$page" | LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z 2>"$tmp/groff.err"
  [ ! -s "$tmp/groff.err" ] || { cat "$tmp/groff.err"; return 1; }
  MANWIDTH=80 man -l "$page" 2>"$tmp/man.err" >"$tmp/man.out"
  [ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err"; return 1; }
  grep -q "EXIT STATUS" "$tmp/man.out"
}
check ".deb: the manual page renders without a warning (groff -ww, man -l)" man_page
libdir=$droot/usr/lib/x86_64-linux-gnu
example_cmake() {
  cmake -S "$root/examples" -B "$tmp/ex-linux" -G Ninja -DCMAKE_PREFIX_PATH="$droot/usr" &&
    cmake --build "$tmp/ex-linux" &&
    grep -qxF "$libdir/liblzhfilter.so" <(cat "$tmp/ex-linux/module-path"; echo) &&
    example_runs "$tmp/ex-linux/list_archive" "$(cat "$tmp/ex-linux/module-path")"
}
check ".deb: the C example with find_package, natively" example_cmake
example_pkgconfig() {
  local module pc=(env PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config)
  module=$("${pc[@]}" --variable=module lzhfilter) || return 1
  [ "$("${pc[@]}" --modversion lzhfilter)" = "$version" ] || return 1
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror -o "$tmp/list_archive_pc" "$root/examples/list_archive.c" \
    $("${pc[@]}" --cflags --libs lzhfilter) -ldl -Wl,-rpath,"$("${pc[@]}" --variable=libdir lzhfilter)" &&
    example_runs "$tmp/list_archive_pc" "$module"
}
check ".deb: the C example with pkg-config, natively" example_pkgconfig

# ------------------------------------------------------------ .tar.gz
tarball() {
  mkdir -p "$tmp/tar/somewhere/else"
  tar -C "$tmp/tar/somewhere/else" -xzf "$dist/lzhfilter-$version-linux-amd64.tar.gz" &&
    lzhview_runs "$tmp/tar/somewhere/else/lzhfilter-$version-linux-amd64/bin/lzhview" &&
    grep -qF "($tmp/tar/somewhere/else/lzhfilter-$version-linux-amd64/bin/../lib/x86_64-linux-gnu/liblzhfilter.so)" "$tmp/run/version"
}
check ".tar.gz: unpacked elsewhere, lzhview from its bin/ on the sample" tarball

# ------------------------------------------------------------ .zip
zroot=$tmp/zip/lzhfilter-$version-win32
zip_files() {
  mkdir -p "$tmp/zip" && unzip -q "$dist/lzhfilter-$version-win32.zip" -d "$tmp/zip" || return 1
  local f
  for f in bin/lzhfilter.dll bin/lzhview.exe lib/liblzhfilter.dll.a lib/lzhfilter.def \
    include/lzhfilter/lzhfilter.h README.md LICENSE; do
    [ -f "$zroot/$f" ] || { echo "missing $f"; return 1; }
  done
  same "$root/src/interface/lzhfilter.def" "$zroot/lib/lzhfilter.def"
}
check ".zip: unpacked, it has the DLL, .def, import library, header, lzhview.exe, README, LICENSE" zip_files
# VERSIONINFO: the strings of the resource, in UTF-16.
versioninfo() {
  python3 - "$1" "$2" "$version" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
def u(s): return s.encode("utf-16-le")
ok = True
for key, value in (("ProductName", "lzhfilter"), ("ProductVersion", sys.argv[3]),
                   ("FileVersion", sys.argv[3]), ("OriginalFilename", sys.argv[2]),
                   ("LegalCopyright", "Copyright (c) The lzhfilter authors. MIT License.")):
    at = data.find(u(key) + b"\0\0")
    # The value follows the key's NUL and padding to 4 bytes.
    found = at >= 0 and u(value) + b"\0\0" in data[at:at + 4 * len(key) + 4 * len(value) + 16]
    print(f"{sys.argv[2]}: {key} = {value}: {'ok' if found else 'MISSING'}")
    ok = ok and found
sys.exit(0 if ok else 1)
EOF
}
check ".zip: VERSIONINFO of lzhfilter.dll" versioninfo "$zroot/bin/lzhfilter.dll" lzhfilter.dll
check ".zip: VERSIONINFO of lzhview.exe" versioninfo "$zroot/bin/lzhview.exe" lzhview.exe
zip_lzhview() {
  lzhview_runs "$zroot/bin/lzhview.exe" "$wine" | tr -d '\r'
  [ "${PIPESTATUS[0]}" = 0 ]
}
check ".zip: lzhview.exe under wine on the sample" zip_lzhview
winpath() { printf 'Z:%s' "${1//\//\\}"; }
example_mingw() {
  cmake -S "$root/examples" -B "$tmp/ex-win32" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -Dlzhfilter_DIR="$zroot/lib/cmake/lzhfilter" &&
    cmake --build "$tmp/ex-win32" &&
    grep -qxF "$zroot/bin/lzhfilter.dll" <(cat "$tmp/ex-win32/module-path"; echo) &&
    example_runs "$tmp/ex-win32/list_archive.exe" "$(winpath "$zroot/bin/lzhfilter.dll")" "$wine"
}
check ".zip: the C example with find_package for mingw, under wine" example_mingw
example_mingw_pkgconfig() {
  local flags
  flags=$(PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR=$zroot/lib/pkgconfig pkg-config --cflags --libs lzhfilter) || return 1
  # shellcheck disable=SC2086
  i686-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -o "$tmp/list_archive_pc.exe" \
    "$root/examples/list_archive.c" $flags -static &&
    example_runs "$tmp/list_archive_pc.exe" "$(winpath "$zroot/bin/lzhfilter.dll")" "$wine"
}
check ".zip: the C example with pkg-config for mingw, under wine" example_mingw_pkgconfig
# A host that links the DLL through the import library, not LoadLibrary.
import_library() {
  cat >"$tmp/linked.c" <<'EOF'
#include <stdio.h>
#include <lzhfilter/lzhfilter.h>
int main(void) {
  char date[12] = {0};
  uint32_t probe = 0;
  if (VwGetInfo(&probe, LZHF_INFO_PROBE) != 1 || probe != LZHF_INFO_PROBE_VALUE) return 1;
  VwGetInfo(date, LZHF_INFO_BUILD_DATE);
  printf("linked: %s\n", date);
  return 0;
}
EOF
  i686-w64-mingw32-gcc-posix -std=c99 -Wall -o "$tmp/linked.exe" "$tmp/linked.c" \
    -I"$zroot/include" -L"$zroot/lib" -llzhfilter -static-libgcc &&
    WINEPATH=$(winpath "$zroot/bin") $wine "$tmp/linked.exe" | tr -d '\r' | tee "$tmp/linked.out" &&
    grep -qxF "linked: ${built:0:11}" "$tmp/linked.out"
}
check ".zip: a program linked with the MinGW import library, under wine" import_library

echo "packages: $passed passed, $failed failed"
[ "$failed" = 0 ]
