#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Paired timing of two lzhview builds on the benchmark's archives.

    bench/compare.py [--pairs N] [--dir BENCH_DIR] BEFORE AFTER [ARCHIVE...]

For each archive (by default every archive that bench/run.sh made in
BENCH_DIR, build/bench unless given), runs `BEFORE print ARCHIVE` and
`AFTER print ARCHIVE` N times each, in pairs whose order alternates, output
to /dev/null, and prints the median CPU time (user + system, from wait4) of
each and the median of the per-pair ratios AFTER/BEFORE with its spread (the
middle half of the ratios).  A machine whose speed drifts while it runs
weighs on both halves of a pair alike, so the ratio holds where two
separate runs of bench/run.sh would disagree by more than the change.
Both builds must give the same bytes: the first pair's outputs are compared
(by size and a hash) and a difference stops the run.
"""
import argparse
import glob
import hashlib
import os
import statistics
import sys


def run(binary, archive, capture=False):
    """CPU seconds of `binary print archive`; with capture, also its output's
    size and SHA-256."""
    read_fd, write_fd = os.pipe() if capture else (None, None)
    pid = os.fork()
    if pid == 0:
        out = write_fd if capture else os.open(os.devnull, os.O_WRONLY)
        os.dup2(out, 1)
        err = os.open(os.devnull, os.O_WRONLY)
        os.dup2(err, 2)
        try:
            os.execv(binary, [binary, "print", archive])
        finally:
            os._exit(127)
    digest, size = None, 0
    if capture:
        os.close(write_fd)
        h = hashlib.sha256()
        while True:
            chunk = os.read(read_fd, 1 << 20)
            if not chunk:
                break
            h.update(chunk)
            size += len(chunk)
        os.close(read_fd)
        digest = h.hexdigest()
    _, status, usage = os.wait4(pid, 0)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit(f"{binary} print {archive} failed (status {status})")
    return usage.ru_utime + usage.ru_stime, size, digest


def quartiles(values):
    v = sorted(values)
    return v[len(v) // 4], v[(3 * len(v)) // 4]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--dir", default=None)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("archives", nargs="*")
    args = parser.parse_args()
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = args.dir or os.environ.get("BENCH_DIR") or os.path.join(here, "build", "bench")
    archives = args.archives or sorted(glob.glob(os.path.join(work, "*.lzh")))
    if not archives:
        sys.exit(f"no archives in {work}: run bench/run.sh first")
    before, after = os.path.realpath(args.before), os.path.realpath(args.after)

    print(f"{'archive':<18}{'before s':>10}{'after s':>10}{'after/before':>14}{'middle half':>16}")
    for archive in archives:
        _, size_b, hash_b = run(before, archive, capture=True)
        _, size_a, hash_a = run(after, archive, capture=True)
        if (size_b, hash_b) != (size_a, hash_a):
            sys.exit(f"{os.path.basename(archive)}: the two builds give different output")
        tb, ta, ratios = [], [], []
        for k in range(args.pairs):
            if k % 2 == 0:
                b = run(before, archive)[0]
                a = run(after, archive)[0]
            else:
                a = run(after, archive)[0]
                b = run(before, archive)[0]
            tb.append(b)
            ta.append(a)
            ratios.append(a / b if b > 0 else float("nan"))
        lo, hi = quartiles(ratios)
        name = os.path.basename(archive)
        print(f"{name:<18}{statistics.median(tb):>10.4f}{statistics.median(ta):>10.4f}"
              f"{statistics.median(ratios):>14.3f}{f'{lo:.3f}-{hi:.3f}':>16}", flush=True)
    print(f"(CPU time, user + system, median of {args.pairs} pairs in alternating order; "
          "after/before: the median of the pairs' ratios)")


if __name__ == "__main__":
    main()
