#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every package of the checked-out commit from one command:
#
#   bash tools/release.sh [OUTDIR]      (default: build/dist)
#
#   For Linux x86-64 (amd64) and i686 (i386, the -m32 build), the Debian
#   packages, split as Debian splits a library with a program:
#     liblzhplatform0_VERSION-1_ARCH.deb   the platform library
#                                          (liblzhplatform.so.0, with its
#                                          symbols and ldconfig trigger)
#                                          and the module, a plug-in in
#                                          /usr/lib/TRIPLET/lzhfilter/
#     liblzhfilter-dev_VERSION-1_ARCH.deb  the headers, the unversioned
#                                          link, the CMake package,
#                                          lzhfilter.pc, the host guide and
#                                          the C example with its CMake
#                                          project
#     lzhview_VERSION-1_ARCH.deb           lzhview and its manual page
#   lzhfilter-VERSION-linux-amd64.tar.gz   the whole x86-64 tree,
#                                          relocatable: unpack anywhere and
#                                          run bin/lzhview
#   lzhfilter-VERSION-win32.zip            lzhfilter.dll, lzhview.exe, the
#                                          import library for MinGW, the
#                                          .def for MSVC's lib tool, the
#                                          headers, README and LICENSE
#   SHA256SUMS
#
# The builds are reproducible: SOURCE_DATE_EPOCH (when not set, the commit's
# date) gives the build date and time that the module reports, the date of
# the Debian changelog and every time stamp in the packages; the binaries
# hold no build path (LZHF_REPRODUCIBLE) and the DLL and lzhview.exe no link
# time; archive members are sorted and owned by root.  Two runs in two
# directories give the same bytes (tools/check_packages.sh checks the
# packages; the test command does both).  The platform library's exports
# must be those that cmake/liblzhplatform0.symbols lists (dpkg-gensymbols
# -c4): an export added or gone stops the release until that file says so.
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
rm -rf "$work" "$out"/*.deb "$out"/lzhfilter-*.tar.gz "$out"/lzhfilter-*.zip "$out/SHA256SUMS"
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

echo "release: lzhfilter $version, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC)"

# ------------------------------------------------------------ Debian
# The version with the packaging's revision, the project as maintainer, one
# changelog entry for the release.
deb_version=$version-1
maintainer="lzhfilter developers <lzhfilter-devel@lists.lzhfilter.org>"
changelog_entry() {
  printf 'lzhfilter (%s) unstable; urgency=medium\n\n' "$deb_version"
  printf '  * Release %s: the changes are in changelog.gz beside this file.\n\n' "$version"
  printf ' -- %s  %s\n' "$maintainer" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")"
}
# The copyright file in Debian's machine-readable form, from LICENSE: its
# copyright line, and its text without the title and that line.
copyright_file() {
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: lzhfilter\nUpstream-Contact: %s\n\n' "$maintainer"
  printf 'Files: *\nCopyright: %s\nLicense: Expat\n' "$(sed -n 's/^Copyright (c) //p' LICENSE)"
  sed '1,/^Copyright/d' LICENSE | sed '/./,$!d' | sed 's/^$/./; s/^/ /'
}

# debs ARCH TRIPLET BUILD: the three packages of one build (installed to
# /usr), each staged in OUTDIR/work/debian-ARCH/debian/PACKAGE/, where
# dpkg-shlibdeps and dpkg-gensymbols look for them.
debs() {
  local arch=$1 triplet=$2 build=$3
  local src=$work/debian-$arch lib=usr/lib/$2
  local runtime=$src/debian/liblzhplatform0 program=$src/debian/lzhview
  mkdir -p "$src/debian"
  printf 'Source: lzhfilter\n\nPackage: %s\nArchitecture: any\n\nPackage: %s\nArchitecture: any\n\nPackage: %s\nArchitecture: any\n' \
    liblzhplatform0 liblzhfilter-dev lzhview >"$src/debian/control"
  local pair package component pkgroot doc
  for pair in runtime:liblzhplatform0 development:liblzhfilter-dev program:lzhview; do
    component=${pair%%:*} package=${pair#*:} pkgroot=$src/debian/${pair#*:}
    DESTDIR=$pkgroot cmake --install "$build" --component "$component" --strip >/dev/null
    # Each package's own documentation: what its component installs, the
    # copyright (in place of LICENSE) and the changelogs.
    doc=$pkgroot/usr/share/doc/$package
    mkdir -p "$pkgroot/usr/share/doc" "$pkgroot/DEBIAN"
    if [ -d "$pkgroot/usr/share/doc/lzhfilter" ]; then mv "$pkgroot/usr/share/doc/lzhfilter" "$doc"; fi
    mkdir -p "$doc"
    rm -f "$doc/LICENSE" "$doc/CHANGELOG.md"
    copyright_file >"$doc/copyright"
    changelog_entry | gzip -9n >"$doc/changelog.Debian.gz"
    gzip -9n <CHANGELOG.md >"$doc/changelog.gz"
    # Lintian asks the first entry of a changelog to close the bug that
    # asked Debian for the package; these packages come from the project's
    # release, and no such bug exists.
    mkdir -p "$pkgroot/usr/share/lintian/overrides"
    {
      echo "# The project's own release: no Debian bug asks for the package."
      echo "$package: initial-upload-closes-no-bugs [usr/share/doc/$package/changelog.Debian.gz:1]"
    } >"$pkgroot/usr/share/lintian/overrides/$package"
  done
  gzip -9n "$program/usr/share/man/man1/lzhview.1"
  # Shared libraries are not programs.
  find "$src/debian" -name '*.so*' -type f -exec chmod 0644 {} +

  # The platform library: its symbols (checked against the list of its
  # exports), its shlibs and the ldconfig trigger.
  (cd "$src" && dpkg-gensymbols -q -c4 -a"$arch" -v"$deb_version" -pliblzhplatform0 -P"$runtime" \
    -I"$root/cmake/liblzhplatform0.symbols" -O"$runtime/DEBIAN/symbols" \
    -e"$runtime/$lib/liblzhplatform.so.*") ||
    { echo "release: liblzhplatform's exports differ from cmake/liblzhplatform0.symbols"; return 1; }
  printf 'liblzhplatform 0 liblzhplatform0 (>= %s)\n' "$version" >"$runtime/DEBIAN/shlibs"
  printf 'activate-noawait ldconfig\n' >"$runtime/DEBIAN/triggers"

  # The shared libraries that the binaries need, as dpkg-shlibdeps names
  # them (for i386, from the i386 libraries that multiarch installs).
  shlibdeps() {  # shlibdeps PACKAGE FILE...
    local package=$1
    shift
    (cd "$src" && DEB_HOST_ARCH=$arch DEB_HOST_MULTIARCH=$triplet \
      dpkg-shlibdeps -O -x"$package" -l"$runtime/$lib" "$@" 2>"$src/shlibdeps-$package.log" |
      sed -n 's/^shlibs:Depends=//p')
  }
  local runtime_depends program_depends
  runtime_depends=$(shlibdeps liblzhplatform0 "$runtime/$lib"/liblzhplatform.so.* \
    "$runtime/$lib/lzhfilter/liblzhfilter.so")
  program_depends=$(shlibdeps lzhview "$program/usr/bin/lzhview")
  if [ -z "$runtime_depends" ] || [ -z "$program_depends" ]; then
    cat "$src"/shlibdeps-*.log
    echo "release: dpkg-shlibdeps named no dependencies for $arch"
    return 1
  fi
  # The i386 packages depend on the i386 libraries, never on the amd64
  # packages of 32-bit libraries that g++-multilib builds with.
  if [[ "$runtime_depends, $program_depends" == *lib32* ]]; then
    echo "release: $arch depends on $runtime_depends, $program_depends:" \
      "dpkg-shlibdeps needs libc6:$arch, libgcc-s1:$arch and libstdc++6:$arch (tools/setup.sh test)"
    return 1
  fi

  # control PACKAGE SECTION MULTI-ARCH DEPENDS SYNOPSIS: the control file,
  # with the long description from standard input.
  control() {
    local pkgroot=$src/debian/$1
    {
      printf 'Package: %s\nSource: lzhfilter\nVersion: %s\nArchitecture: %s\n' "$1" "$deb_version" "$arch"
      printf 'Maintainer: %s\n' "$maintainer"
      printf 'Installed-Size: %s\n' "$(du -sk --apparent-size --exclude=DEBIAN "$pkgroot" | cut -f1)"
      printf 'Depends: %s\nSection: %s\nPriority: optional\nMulti-Arch: %s\n' "$4" "$2" "$3"
      printf 'Description: %s\n' "$5"
      cat
    } >"$pkgroot/DEBIAN/control"
  }
  control liblzhplatform0 libs same "$runtime_depends" \
    "LZH archive filter module and its global-memory library" <<EOF
 lzhfilter is a module that document-viewing programs load to list the
 members of LZH archives (header levels 0 to 3, self-extracting programs)
 and to extract them ("-lh0-" to "-lh7-", "-lhx-", "-lzs-", "-lz5-",
 "-lz4-").
 .
 This package holds the module, a plug-in that hosts load by path
 from /usr/lib/$triplet/lzhfilter/, and liblzhplatform,
 the global memory that a host and the module share.
EOF
  control liblzhfilter-dev libdevel same "liblzhplatform0 (= $deb_version)" \
    "LZH archive filter module - development files" <<EOF
 lzhfilter is a module that document-viewing programs load to list the
 members of LZH archives and to extract them.
 .
 This package holds what a host is built with: the headers of the
 module's interface and of the global memory, the link to liblzhplatform,
 the CMake package (find_package(lzhfilter)) and the pkg-config file,
 which name the module's path, the guide for host developers, and a host
 in C with its CMake project.
EOF
  control lzhview utils foreign "$program_depends" \
    "list, test and extract LZH archives through the lzhfilter module" <<EOF
 lzhview is the reference host of the lzhfilter module: it loads the
 module as a document-viewing program does and lists, tests, prints and
 extracts LZH archives through it. It reads archives from pipes, chooses
 members by number, path or pattern, never writes outside the target
 directory nor loses an existing file, and can read on past damage.
EOF

  for package in liblzhplatform0 liblzhfilter-dev lzhview; do
    pkgroot=$src/debian/$package
    (cd "$pkgroot" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
      xargs -0 md5sum >DEBIAN/md5sums)
    stamp "$pkgroot"
    dpkg-deb --root-owner-group -Zxz -b "$pkgroot" "$out/${package}_${deb_version}_$arch.deb" >/dev/null
  done
}

# ------------------------------------------------------------ Linux x86-64
build linux -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu
debs amd64 x86_64-linux-gnu "$work/build-linux"

# The tarball: the whole tree of the prefix, under one directory.
tree=$work/tar/lzhfilter-$version-linux-amd64
DESTDIR=$work/tar/staged cmake --install "$work/build-linux" --strip >/dev/null
mv "$work/tar/staged/usr" "$tree"
rmdir "$work/tar/staged"
gzip -9n "$tree/share/man/man1/lzhview.1"
stamp "$work/tar"
tar -C "$work/tar" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --format=gnu -cf - "lzhfilter-$version-linux-amd64" | gzip -9n >"$out/lzhfilter-$version-linux-amd64.tar.gz"

# ------------------------------------------------------------ Linux i686
build linux32 -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/i386-linux-gnu \
  -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 -DCMAKE_SHARED_LINKER_FLAGS=-m32
debs i386 i386-linux-gnu "$work/build-linux32"

# ------------------------------------------------------------ 32-bit Windows
build win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
zipname=lzhfilter-$version-win32
win=$work/zip/$zipname
cmake --install "$work/build-win32" --prefix "$win" --strip >/dev/null
cp README.md LICENSE "$win/"
stamp "$work/zip"
(cd "$work/zip" && find "$zipname" | sort | zip -X -q -D -9 "$out/$zipname.zip" -@)

# ------------------------------------------------------------ sums
(cd "$out" && sha256sum -- *.deb "lzhfilter-$version-linux-amd64.tar.gz" "$zipname.zip" >SHA256SUMS)
echo "release: in $out:"
(cd "$out" && for f in $(cut -d' ' -f3 SHA256SUMS); do
  printf '  %-40s %8s bytes  sha256 %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -d' ' -f1)"
done)
