// SPDX-License-Identifier: MIT
// Writes an LZH archive with Debian's jLHA library (package libjlha-java),
// used as an independent encoder for test data.
//
//   java -cp /usr/share/java/jlha.jar:tools/jlha GenArchive OUT LEVEL METHOD [os=C] [time=T] NAME=FILE...
//
// LEVEL is the header level (0, 1 or 2), METHOD a method such as -lh5-; each
// NAME=FILE adds FILE's bytes as member NAME ('/' between directories).
// os=C sets the OS identifier byte.  Every member gets the time T (seconds
// since 1970, UTC), by default 2024-05-17 12:34:56, so the output is
// reproducible (run with TZ=UTC for the DOS times of levels 0 and 1).
import java.io.*;
import java.nio.file.*;
import java.util.*;
import jp.gr.java_conf.dangan.util.lha.*;

public class GenArchive {
  public static void main(String[] args) throws Exception {
    if (args.length < 4) {
      System.err.println("usage: GenArchive OUT LEVEL METHOD [os=X] NAME=FILE...");
      System.exit(2);
    }
    int level = Integer.parseInt(args[1]);
    String method = args[2];
    int first = 3;
    Byte os = null;
    Calendar when = Calendar.getInstance(TimeZone.getTimeZone("UTC"));
    when.clear();
    when.set(2024, Calendar.MAY, 17, 12, 34, 56);
    for (; first < args.length; ++first) {
      if (args[first].startsWith("os=")) {
        os = (byte) args[first].charAt(3);
      } else if (args[first].startsWith("time=")) {
        when.setTimeInMillis(Long.parseLong(args[first].substring(5)) * 1000L);
      } else {
        break;
      }
    }
    try (OutputStream file = new BufferedOutputStream(new FileOutputStream(args[0]))) {
      LhaOutputStream out = new LhaOutputStream(file);
      for (int i = first; i < args.length; ++i) {
        int eq = args[i].indexOf('=');
        String name = args[i].substring(0, eq);
        byte[] data = Files.readAllBytes(Paths.get(args[i].substring(eq + 1)));
        LhaHeader header = new LhaHeader(name, when.getTime());
        header.setHeaderLevel(level);
        header.setCompressMethod(method);
        if (os != null) header.setOSID(os);
        out.putNextEntry(header);
        out.write(data);
        out.closeEntry();
      }
      out.close();
    }
  }
}
