// Seeded test inputs for the differential check.
//
//   java -cp tools/jlha GenInput SEED KIND SIZE OUT
//
// KIND is "text" (words, lines and repeats, as prose compresses) or "random".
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
    } else {
      String[] words = ("member header archive window position literal match block tree "
          + "symbol stream level method decoder table length code bit byte the of and a to in")
          .split(" ");
      StringBuilder b = new StringBuilder();
      while (b.length() < size) {
        if (b.length() > 200 && r.nextInt(20) == 0) {
          int from = r.nextInt(b.length() - 100);
          b.append(b, from, from + 3 + r.nextInt(90));  // a long repeat
        } else {
          b.append(words[r.nextInt(words.length)]).append(r.nextInt(12) == 0 ? "\n" : " ");
        }
      }
      byte[] t = b.toString().getBytes("US-ASCII");
      System.arraycopy(t, 0, out, 0, size);
    }
    try (OutputStream o = new FileOutputStream(args[3])) {
      o.write(out);
    }
  }
}
