#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every package of the checked-out commit from one command:
#
#   bash tools/release.sh [OUTDIR]      (default: build/dist)
#
#   lzhfilter_VERSION_amd64.deb             Debian package (lzhview in /usr/bin)
#   lzhfilter-VERSION-linux-amd64.tar.gz    the same tree, relocatable: unpack
#                                           anywhere and run bin/lzhview
#   lzhfilter-VERSION-win32.zip             lzhfilter.dll, lzhview.exe, the
#                                           import library for MinGW, the .def
#                                           for MSVC's lib tool, the headers,
#                                           README and LICENSE
#   SHA256SUMS
#
# The builds are reproducible: SOURCE_DATE_EPOCH (when not set, the commit's
# date) gives the build date and time that the module reports and every time
# stamp in the packages; the binaries hold no build path (LZHF_REPRODUCIBLE)
# and the DLL and lzhview.exe no link time; archive members are sorted and
# owned by root.  Two runs in two directories give the same bytes
# (tools/check_packages.sh checks the packages; the test command does both).
# The builds and the staged trees stay in OUTDIR/work.  JOBS: parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/dist}")
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cd "$root"

version=$(sed -nE 's/^project\(lzhfilter VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "release: note: the work tree differs from the commit; the packages hold the files as they are"
fi

work=$out/work
rm -rf "$work" "$out"/lzhfilter[_-]*.deb "$out"/lzhfilter-*.tar.gz "$out"/lzhfilter-*.zip
mkdir -p "$work"

# build NAME CMAKE-ARGS...: a release build without the test suite.
build() {
  local dir=$work/build-$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLZHF_BUILD_TESTS=OFF \
    -DLZHF_REPRODUCIBLE=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; return 1; }
}

# Every file and directory of a tree at the one time stamp.
stamp() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# ------------------------------------------------------------ Linux x86-64
echo "release: lzhfilter $version, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC)"
build linux -DCMAKE_INSTALL_PREFIX=/usr
deb=$work/deb
DESTDIR=$deb cmake --install "$work/build-linux" --strip >/dev/null
docdir=$deb/usr/share/doc/lzhfilter
gzip -9n "$deb/usr/share/man/man1/lzhview.1"
cp LICENSE "$docdir/copyright"

mkdir -p "$deb/DEBIAN"
# The shared libraries that the binaries need, as dpkg-shlibdeps names them.
depends=$(cd "$work" && mkdir -p debian && printf 'Source: lzhfilter\n\nPackage: lzhfilter\nArchitecture: any\n' >debian/control &&
  dpkg-shlibdeps -O -l"$deb/usr/lib/x86_64-linux-gnu" "$deb/usr/bin/lzhview" \
    "$deb"/usr/lib/x86_64-linux-gnu/*.so 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
cat >"$deb/DEBIAN/control" <<EOF
Package: lzhfilter
Version: $version
Architecture: amd64
Maintainer: The lzhfilter authors <lzhfilter@localhost>
Installed-Size: $(du -sk --exclude=DEBIAN "$deb" | cut -f1)
Depends: $depends
Section: utils
Priority: optional
Description: LZH archive filter module and its reference viewer
 lzhfilter is a module that document-viewing programs load to list the
 members of LZH archives (header levels 0 to 3, self-extracting programs)
 and to extract them ("-lh0-" to "-lh7-", "-lzs-", "-lz5-", "-lz4-").
 .
 This package holds the module, its header, its CMake and pkg-config files,
 and lzhview, which lists, tests and extracts archives through the module.
EOF
stamp "$deb"
debfile=$out/lzhfilter_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz -b "$deb" "$debfile" >/dev/null

# The tarball: the prefix's tree (the same files), under one directory.
tree=$work/tar/lzhfilter-$version-linux-amd64
mkdir -p "$tree"
cp -a "$deb/usr/." "$tree/"
stamp "$work/tar"
tar -C "$work/tar" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --format=gnu -cf - "lzhfilter-$version-linux-amd64" | gzip -9n >"$out/lzhfilter-$version-linux-amd64.tar.gz"

# ------------------------------------------------------------ 32-bit Windows
build win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
zipname=lzhfilter-$version-win32
win=$work/zip/$zipname
cmake --install "$work/build-win32" --prefix "$win" --strip >/dev/null
cp README.md LICENSE "$win/"
stamp "$work/zip"
(cd "$work/zip" && find "$zipname" | sort | zip -X -q -D -9 "$out/$zipname.zip" -@)

# ------------------------------------------------------------ sums
(cd "$out" && sha256sum lzhfilter_"$version"_amd64.deb "lzhfilter-$version-linux-amd64.tar.gz" \
  "$zipname.zip" >SHA256SUMS)
echo "release: in $out:"
(cd "$out" && for f in $(cut -d' ' -f3 SHA256SUMS); do
  printf '  %-40s %8s bytes  sha256 %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -d' ' -f1)"
done)
