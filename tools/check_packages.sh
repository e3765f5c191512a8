#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the packages that tools/release.sh made, each installed or unpacked
# into a temporary place and run from there on the sample:
#  - the Debian packages of each architecture (amd64, and i386 from the
#    -m32 build): lintian reports no error and no warning on them; dpkg
#    installs the three into a temporary root with a database of its own,
#    each file in the package that Debian's split gives it (the library
#    with its SONAME and link, the module in its directory, the unversioned
#    link in -dev, the ldconfig trigger); lzhview from there (--version
#    with the module's version, the build date that SOURCE_DATE_EPOCH gave
#    and the module's path, list, test, extract; the i386 one run by the
#    32-bit loader), and a copy of it on its own, whose error names the
#    installed module; its manual page rendered without a warning (groff
#    -ww, man -l); the C example as -dev installs it, built against the
#    root with find_package and with pkg-config, listing the sample with a
#    pause after each member and extracting a member; the three purged
#    leave nothing in the root;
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
deb_version=$version-1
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
# sample, with the module that it finds itself ($tmp/run/version names it).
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
# listed one pause at a time (a call of VwStreamRead per member and one that
# meets the end), and member 1 extracted.
members=$(wc -l <"$tmp/names.expected")
{
  cat "$tmp/names.expected"
  echo "$members members, listed by $((members + 1)) calls of VwStreamRead"
} >"$tmp/example.expected"
example_runs() {
  local program=$1 module=$2 runner=${3:-}
  rm -f "$tmp/member1"
  $runner "$program" "$module" "$sample" 1 "$tmp/member1" | tr -d '\r' >"$tmp/names" || return 1
  same "$tmp/example.expected" "$tmp/names" && same "$tmp/member1.expected" "$tmp/member1"
}

# ------------------------------------------------------------ Debian
# debian_checks ARCH TRIPLET [LOADER]: the checks of one architecture's
# three packages; lzhview runs through LOADER when given.
debian_checks() {
  local arch=$1 triplet=$2 loader=${3:-}
  local droot=$tmp/deb-$arch lib=/usr/lib/$2
  local debs=("$dist/liblzhplatform0_${deb_version}_$arch.deb" "$dist/liblzhfilter-dev_${deb_version}_$arch.deb"
    "$dist/lzhview_${deb_version}_$arch.deb")
  local doc=$droot/usr/share/doc/liblzhfilter-dev

  deb_lintian() {
    # The packages are only read: root may run lintian on them.  (A tag
    # that a package overrides, with its reason, counts as one shown.)
    lintian --fail-on error,warning "${debs[@]}" 2>&1 | grep -v '^running with root privileges'
    [ "${PIPESTATUS[0]}" = 0 ]
  }
  check "$arch: lintian reports no error and no warning on the three packages" deb_lintian

  deb_install() {
    local f p
    for f in "${debs[@]}"; do
      dpkg-deb --field "$f" Package Version Architecture Maintainer || return 1
      [ "$(dpkg-deb --field "$f" Version)" = "$deb_version" ] &&
        [ "$(dpkg-deb --field "$f" Architecture)" = "$arch" ] || return 1
    done
    mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
    touch "$droot/var/lib/dpkg/status"
    [ "$arch" = "$(dpkg --print-architecture)" ] || dpkg --root="$droot" --add-architecture "$arch"
    dpkg --root="$droot" --force-not-root --force-depends --force-script-chrootless -i "${debs[@]}" ||
      return 1
    for p in liblzhplatform0 liblzhfilter-dev lzhview; do
      dpkg --root="$droot" -s "$p:$arch" | grep -qx "Status: install ok installed" ||
        { echo "$p not installed"; return 1; }
      [ -f "$droot/usr/share/doc/$p/copyright" ] && [ -f "$droot/usr/share/doc/$p/changelog.Debian.gz" ] ||
        { echo "$p: no copyright or changelog.Debian.gz"; return 1; }
    done
  }
  check "$arch: dpkg installs the three packages into a temporary root" deb_install

  # Each file in the package that Debian's split gives it (PACKAGE FILE).
  deb_split() {
    local owner file
    while read -r owner file; do
      # (dpkg names a Multi-Arch: same package with its architecture.)
      dpkg --root="$droot" -S "$file" 2>/dev/null | grep -qxE "$owner(:$arch)?: $file" ||
        { echo "$file: not in $owner ($(dpkg --root="$droot" -S "$file" 2>&1))"; return 1; }
    done <<LIST
liblzhplatform0 $lib/liblzhplatform.so.0
liblzhplatform0 $lib/liblzhplatform.so.$version
liblzhplatform0 $lib/lzhfilter/liblzhfilter.so
liblzhfilter-dev $lib/liblzhplatform.so
liblzhfilter-dev /usr/include/lzhfilter/lzhfilter.h
liblzhfilter-dev /usr/include/lzhfilter/global_memory.h
liblzhfilter-dev $lib/cmake/lzhfilter/lzhfilterConfig.cmake
liblzhfilter-dev $lib/pkgconfig/lzhfilter.pc
liblzhfilter-dev /usr/share/doc/liblzhfilter-dev/host-guide.md
liblzhfilter-dev /usr/share/doc/liblzhfilter-dev/examples/CMakeLists.txt
liblzhfilter-dev /usr/share/doc/liblzhfilter-dev/examples/list_archive.c
lzhview /usr/bin/lzhview
lzhview /usr/share/man/man1/lzhview.1.gz
LIST
    readelf -d "$droot$lib/liblzhplatform.so.$version" | grep -F "Library soname: [liblzhplatform.so.0]" ||
      return 1
    grep -qx "activate-noawait ldconfig" "$droot/var/lib/dpkg/info/liblzhplatform0:$arch.triggers" ||
      { echo "liblzhplatform0 has no ldconfig trigger"; return 1; }
    same "$root/examples/list_archive.c" "$doc/examples/list_archive.c" &&
      same "$root/examples/CMakeLists.txt" "$doc/examples/CMakeLists.txt"
  }
  check "$arch: the library, the module, -dev and lzhview each hold what Debian's split gives them" deb_split

  deb_lzhview() {
    if [ "$arch" = i386 ]; then
      readelf -h "$droot/usr/bin/lzhview" | grep -q "ELF32" &&
        readelf -l "$droot/usr/bin/lzhview" | grep -qF "[Requesting program interpreter: /lib/ld-linux.so.2]" ||
        { echo "not an i686 program for /lib/ld-linux.so.2"; return 1; }
    fi
    lzhview_runs "$droot/usr/bin/lzhview" "$loader" &&
      grep -qF "($droot/usr/bin/../lib/$triplet/lzhfilter/liblzhfilter.so)" "$tmp/run/version"
  }
  check "$arch: lzhview from the root on the sample${loader:+, run by $loader}" deb_lzhview

  # A copy of lzhview on its own looks in the module directory that it was
  # installed with (where this machine may have the package installed:
  # then it loads that module), and takes the one LZHFILTER_MODULE names.
  deb_lone_copy() {
    mkdir -p "$tmp/lone-$arch"
    cp "$droot/usr/bin/lzhview" "$tmp/lone-$arch/"
    LD_LIBRARY_PATH=$droot$lib LZHFILTER_MODULE='' $loader "$tmp/lone-$arch/lzhview" --version \
      >"$tmp/lone.out" 2>&1
    cat "$tmp/lone.out"
    grep -qF " $lib/lzhfilter/liblzhfilter.so" "$tmp/lone.out" || return 1
    [ -e "$lib/lzhfilter/liblzhfilter.so" ] && return 0
    LD_LIBRARY_PATH=$droot$lib LZHFILTER_MODULE=$droot$lib/lzhfilter/liblzhfilter.so \
      $loader "$tmp/lone-$arch/lzhview" --version | tee "$tmp/lone.out" &&
      grep -qxF "module lzhfilter $version, built $built ($droot$lib/lzhfilter/liblzhfilter.so)" "$tmp/lone.out"
  }
  check "$arch: a copy of lzhview on its own names the installed module, then takes LZHFILTER_MODULE's" deb_lone_copy

  man_page() {
    local page=$droot/usr/share/man/man1/lzhview.1.gz
    zcat "$page" | LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z 2>"$tmp/groff.err"
    [ ! -s "$tmp/groff.err" ] || { cat "$tmp/groff.err"; return 1; }
    MANWIDTH=80 man -l "$page" 2>"$tmp/man.err" >"$tmp/man.out"
    [ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err"; return 1; }
    grep -q "EXIT STATUS" "$tmp/man.out" && grep -qF "$lib/lzhfilter/liblzhfilter.so" "$tmp/man.out"
  }
  check "$arch: the manual page renders without a warning and names the module directory" man_page

  local m32=()
  [ "$arch" = amd64 ] || m32=(-m32)
  example_cmake() {
    local flags=()
    [ ${#m32[@]} = 0 ] || flags=(-DCMAKE_C_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32)
    cmake -S "$doc/examples" -B "$tmp/ex-$arch" -G Ninja "${flags[@]}" \
      -Dlzhfilter_DIR="$droot$lib/cmake/lzhfilter" &&
      cmake --build "$tmp/ex-$arch" &&
      grep -qxF "$droot$lib/lzhfilter/liblzhfilter.so" <(cat "$tmp/ex-$arch/module-path"; echo) &&
      example_runs "$tmp/ex-$arch/list_archive" "$(cat "$tmp/ex-$arch/module-path")"
  }
  check "$arch: the C example that -dev installs, with find_package" example_cmake
  example_pkgconfig() {
    local module flags pc=(env PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$droot$lib/pkgconfig" pkg-config)
    module=$("${pc[@]}" --variable=module lzhfilter) || return 1
    [ "$(realpath "$module")" = "$droot$lib/lzhfilter/liblzhfilter.so" ] || { echo "module=$module"; return 1; }
    [ "$("${pc[@]}" --modversion lzhfilter)" = "$version" ] || return 1
    flags=$("${pc[@]}" --cflags --libs lzhfilter) || return 1
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Wextra -Werror "${m32[@]}" -o "$tmp/list_archive_pc-$arch" \
      "$doc/examples/list_archive.c" $flags -ldl -Wl,-rpath,"$("${pc[@]}" --variable=libdir lzhfilter)" &&
      example_runs "$tmp/list_archive_pc-$arch" "$module"
  }
  check "$arch: the C example that -dev installs, with pkg-config" example_pkgconfig

  deb_purge() {
    dpkg --root="$droot" --force-not-root --force-depends --force-script-chrootless --purge \
      "lzhview:$arch" "liblzhfilter-dev:$arch" "liblzhplatform0:$arch" || return 1
    local left
    left=$(cd "$droot" && find usr -mindepth 1 2>/dev/null)
    [ -z "$left" ] || { echo "left after the purge:"; echo "$left"; return 1; }
  }
  check "$arch: the three purged leave nothing in the root" deb_purge
}
debian_checks amd64 x86_64-linux-gnu
debian_checks i386 i386-linux-gnu /lib/ld-linux.so.2

# ------------------------------------------------------------ .tar.gz
tarball() {
  mkdir -p "$tmp/tar/somewhere/else"
  tar -C "$tmp/tar/somewhere/else" -xzf "$dist/lzhfilter-$version-linux-amd64.tar.gz" &&
    lzhview_runs "$tmp/tar/somewhere/else/lzhfilter-$version-linux-amd64/bin/lzhview" &&
    grep -qF "($tmp/tar/somewhere/else/lzhfilter-$version-linux-amd64/bin/../lib/x86_64-linux-gnu/lzhfilter/liblzhfilter.so)" "$tmp/run/version" ||
    return 1
  # The module finds the platform library from its own directory, in a
  # process that has not loaded it before (python's).
  local module=$tmp/tar/somewhere/else/lzhfilter-$version-linux-amd64/lib/x86_64-linux-gnu/lzhfilter/liblzhfilter.so
  readelf -d "$module" | grep -F 'Library runpath: [$ORIGIN:$ORIGIN/..]' &&
    python3 -c 'import ctypes, sys; ctypes.CDLL(sys.argv[1]).VwGetRtns' "$module"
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
