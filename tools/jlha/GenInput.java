// SPDX-License-Identifier: MIT
// Seeded test inputs for the differential check.
//
//   java -cp tools/jlha GenInput SEED KIND SIZE OUT
//
// KIND is "text" (words, lines and repeats, as prose compresses), "far" (the
// text with random blocks repeated from the far end of the 32 and 64 KiB
// windows), "binary" (records as in programs and data files: skewed bytes,
// little-endian tables, padding and near-repeats; about half compressible)
// or "random".
import java.io.*;
import java.util.*;

public class GenInput {
  public static void main(String[] args) throws Exception {
    long seed = Long.parseLong(args[0]);
    String kind = args[1];
    int size = Integer.parseInt(args[2]);
    Random r = new Random(seed);
    byte[] out = new byte[size];
    if (kind.equals("random")) {
      r.nextBytes(out);
    } else if (kind.equals("binary")) {
      binary(r, out);
    } else {
      text(r, out);
      if (kind.equals("far")) far(r, out);
    }
    try (OutputStream o = new FileOutputStream(args[3])) {
      o.write(out);
    }
  }

  static void text(Random r, byte[] out) throws IOException {
    String[] words = ("member header archive window position literal match block tree "
        + "symbol stream level method decoder table length code bit byte the of and a to in")
        .split(" ");
    StringBuilder b = new StringBuilder();
    while (b.length() < out.length) {
      if (b.length() > 200 && r.nextInt(20) == 0) {
        int from = r.nextInt(b.length() - 100);
        b.append(b, from, from + 3 + r.nextInt(90));  // a long repeat
      } else {
        b.append(words[r.nextInt(words.length)]).append(r.nextInt(12) == 0 ? "\n" : " ");
      }
    }
    byte[] t = b.toString().getBytes("US-ASCII");
    System.arraycopy(t, 0, out, 0, out.length);
  }

  // Random blocks over the text, each found again 32768 - k and 65536 - k
  // bytes on (k from 0 to 7): matches from the far end of the 32 and 64 KiB
  // windows, which nothing nearer can stand for.
  static void far(Random r, byte[] out) {
    for (int p = 100; p < out.length; p += 70000) {
      int len = 512 + r.nextInt(1536);
      byte[] block = new byte[len];
      r.nextBytes(block);
      for (int at : new int[] {p, p + 32768 - r.nextInt(8), p + 65536 - r.nextInt(8)}) {
        for (int i = 0; i < len && at + i < out.length; ++i) out[at + i] = block[i];
      }
    }
  }

  // A byte from a skewed distribution over a fixed order of the 256 values,
  // as instruction and field bytes are: a few very common, a long tail.
  static int skewed(Random r, int[] order) {
    int k = (int) Math.min(255, Math.floor(-Math.log(1 - r.nextDouble()) * 24));
    return order[k];
  }

  static void binary(Random r, byte[] out) {
    int[] order = new int[256];
    for (int i = 0; i < 256; ++i) order[i] = i;
    for (int i = 255; i > 0; --i) {
      int j = r.nextInt(i + 1);
      int t = order[i];
      order[i] = order[j];
      order[j] = t;
    }
    int n = 0;
    while (n < out.length) {
      int kind = r.nextInt(10);
      int len = 16 + r.nextInt(400);
      if (kind < 5) {  // code-like bytes
        for (int i = 0; i < len && n < out.length; ++i) out[n++] = (byte) skewed(r, order);
      } else if (kind < 7) {  // a table of 32-bit little-endian values with small steps
        int v = r.nextInt(1 << 20);
        for (int i = 0; i + 4 <= len && n + 4 <= out.length; i += 4) {
          v += r.nextInt(64);
          for (int b = 0; b < 4; ++b) out[n++] = (byte) (v >>> (8 * b));
        }
      } else if (kind < 8) {  // padding
        for (int i = 0; i < len / 4 && n < out.length; ++i) out[n++] = 0;
      } else if (n > 4096) {  // an earlier piece again, a few bytes changed
        int from = n - 1 - r.nextInt(Math.min(n - 1, 60000));
        for (int i = 0; i < len && n < out.length; ++i, ++from)
          out[n++] = r.nextInt(40) == 0 ? (byte) skewed(r, order) : out[from];
      }
    }
  }
}
