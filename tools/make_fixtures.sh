#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates the committed jLHA fixtures under tests/fixtures/jlha and the
# sample archive under samples/.  Needs Java and Debian's libjlha-java;
# the tests themselves do not.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jar=/usr/share/java/jlha.jar
out=$here/tests/fixtures/jlha
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -cp "$jar" -d "$classes" "$here/tools/jlha/GenArchive.java"
gen() { TZ=UTC java -cp "$jar:$classes" GenArchive "$@"; }

mkdir -p "$out/inputs"
python3 - "$out/inputs" <<'PY'
import random, sys, os
d = sys.argv[1]
r = random.Random(1813)
words = "the of and to in is archive member header window match literal position code " \
        "block tree symbol length data stream filter host method level".split()
def text(n):
    out = []
    while sum(len(w) + 1 for w in out) < n:
        out.append(r.choice(words))
        if r.random() < 0.1: out.append("\n")
    return (" ".join(out))[:n].encode()
files = {
    "text.txt": text(6000),
    "binary.bin": bytes(r.getrandbits(8) for _ in range(5000)),
    "empty.dat": b"",
    "one.dat": b"Z",
    "window.txt": text(8192),
    "runs.dat": b"".join(bytes([r.getrandbits(8)]) * r.randint(1, 300) for _ in range(120))[:12000],
}
# Matches from the far end of the 32 and 64 KiB windows: two random blocks,
# each found again 32768 and 65536 bytes on, in runs of numbered words that
# compress to almost nothing.
def filler(n):
    out = bytearray()
    while len(out) < n:
        out += ("%08d " % r.randint(0, 99999999)).encode() * r.randint(20, 60)
    return bytes(out[:n])
a = bytes(r.getrandbits(8) for _ in range(1024))
b = bytes(r.getrandbits(8) for _ in range(1024))
far = a + b
far += filler(32768 - len(far)) + a
far += filler(1024 + 65536 - len(far)) + b + filler(300)
files["far.dat"] = far
for name, data in files.items():
    with open(os.path.join(d, name), "wb") as f: f.write(data)
PY
members=()
for f in text.txt binary.bin empty.dat one.dat window.txt runs.dat; do
  members+=("dir/$f=$out/inputs/$f")
done
for m in lh0 lh1 lh4 lh5 lzs lz5 lz4 lh6 lh7; do
  for level in 0 1 2; do
    gen "$out/$m-level$level.lzh" "$level" "-$m-" "${members[@]}"
  done
done
for m in lh6 lh7; do
  gen "$out/$m-far.lzh" 2 "-$m-" "far.dat=$out/inputs/far.dat"
done

# The sample archive: a few text files in a subdirectory, level 2.
mkdir -p "$here/samples"
tmp=$(mktemp -d)
printf 'lzhfilter sample archive\n\nThe files in docs/ were compressed with -lh5-.\n' > "$tmp/README.TXT"
python3 - "$tmp" <<'PY'
import sys, os
d = sys.argv[1]
with open(os.path.join(d, "poem.txt"), "w") as f:
    for i in range(40):
        f.write("Line %d: the quick brown fox jumps over the lazy dog.\n" % (i + 1))
with open(os.path.join(d, "numbers.txt"), "w") as f:
    f.write("".join("%d\n" % (i * i) for i in range(500)))
PY
gen "$here/samples/sample.lzh" 2 -lh5- "README.TXT=$tmp/README.TXT" "docs/poem.txt=$tmp/poem.txt" \
    "docs/numbers.txt=$tmp/numbers.txt"
rm -rf "$tmp"
ls -l "$out" "$here/samples"
