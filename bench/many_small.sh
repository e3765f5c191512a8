#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Many small members on several threads: how long lzhview takes, and how
# much memory it holds at its peak, to test (and to extract) an archive of
# 31,500 members of 128 bytes, with -j 1, with the default number of
# threads and with -j 64, whole process.
#
#   bash bench/many_small.sh [LZHVIEW] [RUNS]
#
# The archive is "-lh5-", written by jLHA, of seeded text members in 50
# directories (members in name order, so that each directory's members come
# together).  The settings take turns, RUNS rounds (default 5); the table
# gives the median seconds and the largest peak resident size of each
# (from wait4), and the default's time over -j 1's.  Every run must end
# with status 0 and, for extract, give back the input tree (a run that does
# not is reported and not counted).  Inputs and the archive stay in
# build/bench/many_small (BENCH_DIR moves build/bench).
#
# Needs Java with Debian's libjlha-java and python3.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/find_lzhview.sh"
find_lzhview bench/many_small.sh "${1:-}"
runs=${2:-5}
dir=${BENCH_DIR:-$here/build/bench}/many_small
mkdir -p "$dir"
cd "$dir"

jar=/usr/share/java/jlha.jar
if [ ! -f small.lzh ]; then
  mkdir -p classes
  javac -cp "$jar" -d classes "$here/tools/jlha/GenArchive.java"
  rm -rf small
  python3 - <<'EOF'
import os, random
random.seed(31500)
words = ("int char return if else for while struct static const void unsigned "
         "buffer length offset index count value table next first last").split()
for i in range(31500):
    d = os.path.join("small", "d%02d" % (i % 50))
    os.makedirs(d, exist_ok=True)
    text = " ".join(random.choice(words) for _ in range(40))
    with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
        f.write(text[:127] + "\n")
EOF
  args=()
  while IFS= read -r f; do args+=("$f=small/$f"); done < <(cd small && find . -type f | sed 's|^\./||' | sort)
  java -cp "$jar:classes" GenArchive small.lzh.tmp 2 -lh5- "${args[@]}"
  mv small.lzh.tmp small.lzh
fi

python3 - "$lzhview" "$runs" <<'EOF'
import os, shutil, statistics, subprocess, sys, time

lzhview, runs = sys.argv[1], int(sys.argv[2])
settings = [("-j 1", ["-j", "1"]), ("default", []), ("-j 64", ["-j", "64"])]
commands = [("test", lambda jobs: [lzhview, "test", "-q"] + jobs + ["small.lzh"]),
            ("extract", lambda jobs: [lzhview, "x", "-q"] + jobs + ["-C", "out", "small.lzh"])]

def run(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    return os.waitstatus_to_exitcode(status), seconds, usage.ru_maxrss, err

def same_tree(a, b):
    return subprocess.run(["diff", "-r", "-q", a, b], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0

results = {}
for _ in range(runs):
    for name, argv in commands:
        for label, jobs in settings:
            shutil.rmtree("out", ignore_errors=True)
            os.mkdir("out")
            status, seconds, peak, err = run(argv(jobs))
            if status != 0 or (name == "extract" and not same_tree("small", "out")):
                print("%s %s: status %d or a tree that differs: %s" %
                      (name, label, status, err.decode(errors="replace")[:200]), file=sys.stderr)
                continue
            results.setdefault((name, label), []).append((seconds, peak))
shutil.rmtree("out", ignore_errors=True)

print("31,500 members of 128 bytes (%d rounds)" % runs)
print("%-8s %-8s %10s %12s" % ("command", "threads", "seconds", "peak RSS"))
for name, _ in commands:
    medians = {}
    for label, _ in settings:
        got = results.get((name, label), [])
        if not got:
            print("%-8s %-8s %10s %12s" % (name, label, "failed", ""))
            continue
        medians[label] = statistics.median(s for s, _ in got)
        print("%-8s %-8s %9.3fs %9.1f MB" % (name, label, medians[label],
                                             max(p for _, p in got) / 1024))
    if "default" in medians and "-j 1" in medians:
        print("%s: the default takes %.2fx the time of -j 1" %
              (name, medians["default"] / medians["-j 1"]))
EOF
