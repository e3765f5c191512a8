// SPDX-License-Identifier: MIT
// lzhview --salvage reads on past damage: where the listing stops at a
// damaged header, at bytes that are no header, or at a member cut short,
// the module is opened again on the rest of the file as a self-extracting
// program and finds the next header that holds together; each range passed
// over is said, the members found are listed, tested and extracted, and the
// exit status is 1.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;

kit::Bytes Bytes(const kit::Member &m) {
  kit::Bytes b = kit::Header(m);
  b.insert(b.end(), m.data.begin(), m.data.end());
  return b;
}
void Append(kit::Bytes &to, const kit::Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

const kit::Member kA = kit::Stored("a.txt", "the first member, whole");
const kit::Member kC = kit::Stored("c.txt", std::string(300, 'c'), 2);
const kit::Member kD = kit::Stored("d\\d.txt", std::string(2000, 'd'), 1);

// The listed names in `list` output (the lines between the heading and the
// summary).
std::vector<std::string> Listed(const std::string &out) {
  std::vector<std::string> names;
  std::vector<std::string> lines = hosttest::Lines(out);
  for (size_t i = 1; i + 1 < lines.size(); ++i) names.push_back(lines[i].substr(0, lines[i].find(' ')));
  return names;
}

TEST(Salvage, ReadsOnPastDamageAndSaysWhatItPassedOver) {
  hosttest::TempDir dir;
  const kit::Bytes a = Bytes(kA), c = Bytes(kC), d = Bytes(kD);
  const kit::Bytes end = {0};
  // A damaged header between the first member and the rest.
  kit::Member b = kit::Stored("b.txt", "its header checksum is wrong");
  kit::Bytes badHeader = Bytes(b);
  badHeader[1] ^= 0x40;
  kit::Bytes damaged = a;
  Append(damaged, badHeader);
  Append(damaged, c);
  Append(damaged, d);
  Append(damaged, end);
  // Bytes that are no header between members, and after the last.
  kit::Bytes garbage = a;
  Append(garbage, kit::ToBytes(std::string(100, '\x90')));
  Append(garbage, c);
  Append(garbage, d);
  Append(garbage, kit::ToBytes(std::string(77, '\x55')));
  // More bytes that are no header than the module's scan looks through at
  // once (256 KiB).
  kit::Bytes wide = a;
  Append(wide, kit::ToBytes(std::string(300000, '\x90')));
  Append(wide, c);
  Append(wide, end);
  // A member cut short: it claims 500 bytes more than it has, the header
  // of c.txt and much of d.txt's data.
  kit::Member cut = kit::Stored("cut.txt", std::string(120, 'x'));
  cut.compressedSize = 620;
  cut.uncompressedSize = 620;
  kit::Bytes cutShort = a;
  Append(cutShort, Bytes(cut));
  Append(cutShort, c);
  Append(cutShort, d);
  Append(cutShort, end);
  // A member cut short at the end of the file, with a member after it.
  kit::Member runsPast = cut;
  runsPast.compressedSize = runsPast.uncompressedSize = 100000;
  kit::Bytes pastTheEnd = a;
  Append(pastTheEnd, Bytes(runsPast));
  Append(pastTheEnd, c);
  Append(pastTheEnd, end);

  const size_t at = a.size();
  struct Case {
    const char *what;
    kit::Bytes archive;
    std::vector<std::string> listed;
    std::vector<std::string> said;  // standard error of list --salvage, after "lzhview: PATH: "
    std::string skippedJson;
    std::vector<std::string> tree;  // after extract --salvage
    std::string tested;             // test's summary
  } cases[] = {
      {"a damaged header", damaged, {"a.txt", "c.txt", "d/d.txt"},
       {"bytes " + std::to_string(at) + "-" + std::to_string(at + badHeader.size() - 1) +
        " skipped: no member header"},
       "[{\"offset\": " + std::to_string(at) + ", \"length\": " + std::to_string(badHeader.size()) +
           "}]",
       {"a.txt", "c.txt", "d/", "d/d.txt"}, "3 members tested, 0 failed, archive damaged"},
      {"bytes that are no header, between and after", garbage, {"a.txt", "c.txt", "d/d.txt"},
       {"bytes " + std::to_string(at) + "-" + std::to_string(at + 99) + " skipped: no member header",
        "bytes " + std::to_string(garbage.size() - 77) + "-" + std::to_string(garbage.size() - 1) +
            " skipped: no member header"},
       "[{\"offset\": " + std::to_string(at) + ", \"length\": 100}, {\"offset\": " +
           std::to_string(garbage.size() - 77) + ", \"length\": 77}]",
       {"a.txt", "c.txt", "d/", "d/d.txt"}, "3 members tested, 0 failed, archive damaged"},
      {"more bytes that are no header than one scan covers", wide, {"a.txt", "c.txt"},
       {"bytes " + std::to_string(at) + "-" + std::to_string(at + 299999) + " skipped: no member header"},
       "[{\"offset\": " + std::to_string(at) + ", \"length\": 300000}]", {"a.txt", "c.txt"},
       "2 members tested, 0 failed, archive damaged"},
      {"a member cut short", cutShort, {"a.txt", "cut.txt", "c.txt", "d/d.txt"},
       {"a member header at offset " + std::to_string(at + Bytes(cut).size()) +
        " lies inside the data of cut.txt, which is cut short"},
       "[]", {"a.txt", "c.txt", "d/", "d/d.txt"}, "4 members tested, 1 failed, archive damaged"},
      {"a member cut short by the end of the file", pastTheEnd, {"a.txt", "cut.txt", "c.txt"},
       {"a member header at offset " + std::to_string(at + Bytes(runsPast).size()) +
        " lies inside the data of cut.txt, which is cut short"},
       "[]", {"a.txt", "c.txt"}, "3 members tested, 1 failed, archive damaged"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    hosttest::WriteBytes(dir / "x.lzh", k.archive);
    const std::string path = hosttest::Utf8(dir / "x.lzh");
    std::vector<std::string> said;
    for (const std::string &line : k.said) said.push_back("lzhview: " + path + ": " + line);

    Result list = Lzhview({"list", "--salvage", path});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(Listed(list.out), k.listed) << list.out;
    EXPECT_NE(list.out.find("(damaged parts passed over)"), std::string::npos) << list.out;
    EXPECT_EQ(hosttest::Lines(list.err), said);

    Result json = Lzhview({"list", "--json", "--salvage", path});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"status\": \"damaged\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"archive_offset\": 0, \"skipped\": " + k.skippedJson + ", \"members\": ["),
              std::string::npos) << json.out;

    Result test = Lzhview({"test", "--salvage", path});
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.out.find(k.tested), std::string::npos) << test.out;

    fs::path out = dir / "out";
    fs::remove_all(out);
    Result x = Lzhview({"x", "--salvage", "-C", hosttest::Utf8(out), path});
    EXPECT_EQ(x.status, 1) << x.err;
    EXPECT_EQ(hosttest::Tree(out), k.tree);
    EXPECT_EQ(hosttest::ReadText(out / "c.txt"), std::string(300, 'c'));
    // Without --salvage the listing stops where it did.
    Result plain = Lzhview({"list", path});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.out.find("(the listing stopped early)"), std::string::npos) << plain.out;
    EXPECT_EQ(Listed(plain.out).size(), k.listed[1] == "cut.txt" ? 2u : 1u) << plain.out;
  }
}

TEST(Salvage, AWholeArchiveIsAsWithout) {
  hosttest::TempDir dir;
  std::string path = hosttest::WriteArchive(dir / "a.lzh", {kA, kC, kD});
  Result plain = Lzhview({"list", "--json", path});
  Result salvage = Lzhview({"list", "--json", "--salvage", path});
  EXPECT_EQ(salvage.status, 0);
  std::string expected = plain.out;
  expected.replace(expected.find(", \"members\""), 0, ", \"skipped\": []");
  EXPECT_EQ(salvage.out, expected);
  Result usage = Lzhview({"print", "--salvage", path});
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
