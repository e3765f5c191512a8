// SPDX-License-Identifier: MIT
// lzhview test --json: one object for a program to read, with each member's
// result (ok, failed with the reason, skipped when not chosen) and the
// archive's status, and the same exit status as the text.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

using hosttest::Lzhview;
using hosttest::Result;

// Builds three situations in one temporary directory: an archive with one failing member, one with
// junk after its only member, and a path where no file is written. The expected exit statuses are
// 0 when the chosen members pass, 1 for a failed member or a damaged archive, and 2 when the
// archive can't be opened.
TEST(TestJson, EachMemberItsResultAndTheArchiveItsStatus) {
  hosttest::TempDir dir;
  kit::Member bad = kit::Stored("bad.txt", "bytes whose CRC is wrong");
  // XOR with a nonzero value always yields a CRC other than the true one, so the data and size
  // stay right and only the check fails.
  bad.crc = kit::Crc16(bad.data) ^ 0x1234;
  kit::Member control = kit::Stored("e\x1b[2Jvil.txt", "e");
  // The last name is stored with a backslash: "name" shows d/c.txt, but "name_hex" still has 5c.
  kit::Bytes good =
      kit::Build({kit::Stored("a.txt", "a"), bad, control, kit::Stored("d\\c.txt", "c")});
  hosttest::WriteBytes(dir / "a.lzh", good);
  kit::Bytes damaged = kit::Build({kit::Stored("a.txt", "a")}, false);
  // Taken before the junk is appended, so it is the offset of the first bad byte, which the error
  // text must give.
  const size_t damageAt = damaged.size();
  for (char c : std::string("\x30 these bytes are no member header at all ......"))
    damaged.push_back(static_cast<uint8_t>(c));
  hosttest::WriteBytes(dir / "damaged.lzh", damaged);
  const std::string a = hosttest::Utf8(dir / "a.lzh");
  const std::string d = hosttest::Utf8(dir / "damaged.lzh");
  const std::string missing = hosttest::Utf8(dir / "missing.lzh");
  // Only backslashes are escaped, so the temporary path must hold no quotes or control characters.
  auto json = [](const std::string &text) {  // the path as a JSON string
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "\"" + out + "\"";
  };
  const std::string failed =
      "\"result\": \"failed\", \"reason\": \"the module could not extract this member: its data "
      "is damaged\"";
  // The archive's "status" stays "ok" when a member fails; the failure shows in "failed" and the
  // exit status. In the second case "d" picks d/c.txt and "0" picks index 0, so "tested" is 2 and
  // the skipped bad.txt leaves the exit status 0.
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {"all members",
       {"test", "--json", a},
       1,
       "{\"archive\": " + json(a) +
           ", \"status\": \"ok\", \"archive_offset\": 0, \"tested\": 4, \"failed\": 1, "
           "\"members\": [{\"index\": 0, \"name\": \"a.txt\", \"name_hex\": \"612e747874\", "
           "\"result\": \"ok\"}, {\"index\": 1, \"name\": \"bad.txt\", \"name_hex\": "
           "\"6261642e747874\", " +
           failed +
           "}, {\"index\": 2, \"name\": "
           "\"e\\u001b[2Jvil.txt\", \"name_hex\": \"651b5b324a76696c2e747874\", \"result\": "
           "\"ok\"}, {\"index\": 3, \"name\": \"d/c.txt\", \"name_hex\": \"645c632e747874\", "
           "\"result\": \"ok\"}]}\n"},
      {"some chosen, the rest skipped; -q changes nothing",
       {"t", "-q", "--json", a, "d", "0"},
       0,
       "{\"archive\": " + json(a) +
           ", \"status\": \"ok\", \"archive_offset\": 0, \"tested\": 2, \"failed\": 0, "
           "\"members\": [{\"index\": 0, \"name\": \"a.txt\", \"name_hex\": \"612e747874\", "
           "\"result\": \"ok\"}, {\"index\": 1, \"name\": \"bad.txt\", \"name_hex\": "
           "\"6261642e747874\", \"result\": \"skipped\"}, {\"index\": 2, \"name\": "
           "\"e\\u001b[2Jvil.txt\", \"name_hex\": \"651b5b324a76696c2e747874\", \"result\": "
           "\"skipped\"}, {\"index\": 3, \"name\": \"d/c.txt\", \"name_hex\": \"645c632e747874\", "
           "\"result\": \"ok\"}]}\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Lzhview(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // A damaged archive: its status and the error, and the members before.
  Result damagedRun = Lzhview({"test", "--json", d});
  EXPECT_EQ(damagedRun.status, 1);
  // 12 is the length of the text before the path, 48 that of the text from the comma to "the
  // archive is ".
  EXPECT_EQ(damagedRun.out.substr(0, 12 + json(d).size() + 48),
            "{\"archive\": " + json(d) + ", \"status\": \"damaged\", \"error\": \"the archive is ")
      << damagedRun.out;
  EXPECT_NE(damagedRun.out.find("from offset " + std::to_string(damageAt) + " on"),
            std::string::npos)
      << damagedRun.out;
  EXPECT_NE(damagedRun.out.find("\"archive_offset\": 0, \"tested\": 1, \"failed\": 0, \"members\": "
                                "[{\"index\": 0, \"name\": \"a.txt\", \"name_hex\": "
                                "\"612e747874\", \"result\": \"ok\"}]}\n"),
            std::string::npos)
      << damagedRun.out;
  // An archive that cannot be opened: still one object, with the error.
  Result r = Lzhview({"test", "--json", missing});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.substr(0, 12 + json(missing).size()), "{\"archive\": " + json(missing));
  EXPECT_NE(r.out.find(", \"status\": \"error\", \"error\": \"cannot open: "), std::string::npos)
      << r.out;
  // 15 characters cover the empty member list, the closing brace and the newline.
  EXPECT_EQ(r.out.substr(r.out.size() - 15), "\"members\": []}\n");
}

}  // namespace
