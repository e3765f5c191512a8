#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what one of the README's quick-start commands needs, on Debian,
# when it is missing:
#
#   tools/setup.sh build   the build with its tests: CMake, Ninja, g++, GoogleTest
#   tools/setup.sh test    all that tools/run_tests.sh runs: the above, clang with
#                          its sanitizer runtime, g++-multilib, mingw-w64, wine32,
#                          lhasa, valgrind, jLHA with a Java runtime and compiler,
#                          uudecode, bsdtar, the release tools (dpkg-dev,
#                          lintian, zip, unzip, pkg-config, groff, man-db,
#                          python3, and the i386 C and C++ libraries that the
#                          i386 packages run with), and deb-src entries for
#                          apt (the real archives)
#   tools/setup.sh bench   what bench/ runs and compares with: the build's
#                          needs, jLHA with a Java runtime and compiler,
#                          python3 and bc, and the other readers timed
#                          beside lzhview: lhasa, 7zz (7zip), unar, bsdtar
#                          (libarchive-tools), GNU tar, gzip and
#                          libdeflate-gunzip (libdeflate-tools), and
#                          hyperfine (the timer bench/run.sh prefers)
#
# Run as root it installs what is missing with apt-get (adding the i386
# architecture for wine32); otherwise, or with --check, it installs nothing
# and says in one line which packages to install, and fails.  Nothing
# missing: silent, status 0.
set -euo pipefail

check_only=0
if [ "${1:-}" = "--check" ]; then
  check_only=1
  shift
fi
what=${1:-}
case "$what" in
  build | test | bench) ;;
  *)
    echo "usage: tools/setup.sh [--check] build|test|bench" >&2
    exit 2
    ;;
esac

packages=()
need_i386=0
need() {  # need COMMAND-OR-FILE-PATTERN PACKAGE
  case "$1" in
    */*) if compgen -G "$1" >/dev/null; then return; fi ;;  # a file (any match of a pattern)
    *) if command -v "$1" >/dev/null 2>&1; then return; fi ;;
  esac
  packages+=("$2")
}

need cmake cmake
need ninja ninja-build
need g++ g++
need /usr/include/gtest/gtest.h libgtest-dev
if [ "$what" = test ]; then
  need clang++ clang
  need '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a' libclang-rt-14-dev
  need '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-i386.a' libclang-rt-14-dev
  need '/usr/lib/gcc/x86_64-linux-gnu/*/32/crtbegin.o' g++-multilib
  need /usr/src/googletest/CMakeLists.txt googletest
  need i686-w64-mingw32-g++-posix g++-mingw-w64-i686
  need i686-w64-mingw32-objdump binutils-mingw-w64-i686
  need lhasa lhasa
  need valgrind valgrind
  need java default-jre-headless
  need javac default-jdk-headless
  need /usr/share/java/jlha.jar libjlha-java
  need uudecode sharutils
  need bsdtar libarchive-tools
  need dpkg-shlibdeps dpkg-dev
  need lintian lintian
  need zip zip
  need unzip unzip
  need pkg-config pkgconf
  need groff groff-base
  need man man-db
  need python3 python3
  if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    packages+=(wine wine32:i386)
    need_i386=1
  fi
  # The i386 Debian packages: lzhview run from them, and dpkg-shlibdeps,
  # which names their dependencies from the i386 libraries' own packages.
  for p in libc6:i386 libgcc-s1:i386 libstdc++6:i386; do
    if ! dpkg -s "$p" 2>/dev/null | grep -qx "Status: install ok installed"; then
      packages+=("$p")
      need_i386=1
    fi
  done
fi

if [ "$what" = bench ]; then
  need java default-jre-headless
  need javac default-jdk-headless
  need /usr/share/java/jlha.jar libjlha-java
  need python3 python3
  need bc bc
  need lhasa lhasa
  need 7zz 7zip
  need unar unar
  need bsdtar libarchive-tools
  need tar tar
  need gzip gzip
  need libdeflate-gunzip libdeflate-tools
fi

if [ "$what" = bench ]; then
  need java default-jre-headless
  need javac default-jdk-headless
  need /usr/share/java/jlha.jar libjlha-java
  need lhasa lhasa
  need 7zz 7zip
  need bsdtar libarchive-tools
  need unar unar
  need gzip gzip
  need libdeflate-gunzip libdeflate-tools
  need hyperfine hyperfine
  need bc bc
fi

# The real-archive check fetches Debian's libarchive source package: apt
# needs deb-src entries for the Debian archive it already uses.  Added only
# as root; without them the check says it skipped.
deb_src=0
if [ "$what" = test ] && [ "$check_only" = 0 ] && [ "$(id -u)" = 0 ] &&
  ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  src=/etc/apt/sources.list.d/lzhfilter-deb-src
  { grep -hsE '^deb[[:space:]].*debian' /etc/apt/sources.list /etc/apt/sources.list.d/*.list || true; } |
    sed 's/^deb[[:space:]]/deb-src /' >"$src.list"
  { awk 'BEGIN { RS = ""; ORS = "\n\n" } /URIs:[^\n]*debian/ && /Types:/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' /etc/apt/sources.list.d/*.sources 2>/dev/null ||
      true; } >"$src.sources"
  for f in "$src.list" "$src.sources"; do [ -s "$f" ] || rm -f "$f"; done
  deb_src=1
fi

if [ ${#packages[@]} -eq 0 ]; then
  if [ "$deb_src" = 1 ]; then DEBIAN_FRONTEND=noninteractive apt-get update -qq; fi
  exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
  echo "lzhfilter: missing the Debian packages ${packages[*]}; install their equivalents with this system's package manager" >&2
  exit 1
fi
steps="apt-get update && apt-get install -y ${packages[*]}"
[ "$need_i386" = 1 ] && steps="dpkg --add-architecture i386 && $steps"
if [ "$check_only" = 1 ] || [ "$(id -u)" != 0 ]; then
  echo "lzhfilter: missing packages; as root run: $steps" >&2
  exit 1
fi

echo "installing: ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
[ "$need_i386" = 1 ] && dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq "${packages[@]}" >/dev/null
