#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under wine the way the win32 build's tests are run
# (it is the toolchain's CMAKE_CROSSCOMPILING_EMULATOR, so CTest and the
# test discovery call it):
#
#   bash tools/wine_run.sh PROGRAM.exe [ARG...]
#
# The first wine process of a new wineserver has wine start its services
# (services.exe, winedevice.exe, plugplay.exe, svchost.exe, rpcss.exe), and
# each of them keeps that process's standard error, file descriptor 2, open
# for as long as the server runs.  When that first process is a test whose
# standard error is CTest's pipe, the test prints its last line and exits,
# and CTest waits on for the end of the pipe until the test's timeout.
# So no wine process gets the caller's pipes here: the program writes its
# standard output and error into two files, and a relay copies each to this
# script's own as it grows.  The relays end when the program ends (tail
# --pid), whatever wine started meanwhile and still holds the files.  The
# program runs as this very process (exec): its exit status is the script's,
# and a timeout that kills this process kills the program.  The caller
# must reap this process while it reads (CTest and CMake do): the relays
# see a process that has ended but is not yet reaped as running.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/lzhf-wine.XXXXXX") || exit 125
: >"$dir/out" && : >"$dir/err" || exit 125
{
  tail -c +1 -s 0.05 --pid=$$ -f "$dir/out" &
  tail -c +1 -s 0.05 --pid=$$ -f "$dir/err" >&2 &
  wait
  rm -rf "$dir"
} </dev/null &
exec wine "$@" >"$dir/out" 2>"$dir/err"
