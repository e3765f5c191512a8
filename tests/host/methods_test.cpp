// SPDX-License-Identifier: MIT
// lzhview test on an archive with a member of each of the eleven methods:
// the stored ones, "-lh2-" and "-lh3-" from the test kit's encoders, the
// others as jLHA wrote them.
#include <gtest/gtest.h>

#include <string>

#include "archive_builder.h"
#include "encoders.h"
#include "lzhview_runner.h"
#include "memory_stream.h"

namespace {

using kit::Bytes;
using kit::Member;

TEST(Lzhview, ArchiveOfAllElevenMethodsTestsOk) {
  const Bytes text = kit::ReadFile(kit::FixturePath("jlha/inputs/text.txt"));
  ASSERT_FALSE(text.empty());
  std::vector<Member> ms;
  ms.push_back(kit::Stored("stored.txt", std::string(text.begin(), text.end()), 2));
  Member lz4 = ms[0];
  lz4.method = "-lz4-";
  lz4.name = "lz4.txt";
  ms.push_back(lz4);
  ms.push_back(kit::Compressed("-lh2-", kit::EncodeLh2(text), text, 2, "lh2.txt"));
  ms.push_back(kit::Compressed("-lh3-", kit::EncodeLh3(text), text, 2, "lh3.txt"));
  for (const std::string m : {"lh1", "lh4", "lh5", "lzs", "lz5", "lh6", "lh7"}) {
    const Bytes archive = kit::ReadFile(kit::FixturePath("jlha/" + m + "-level2.lzh"));
    ms.push_back(
        kit::Compressed("-" + m + "-", kit::FirstMemberData(archive), text, 2, m + ".txt"));
  }
  hosttest::TempDir dir;
  const std::string path = hosttest::WriteArchive(dir / "eleven-methods.lzh", ms);
  const hosttest::Result r = hosttest::Lzhview({"test", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("11 members tested, 0 failed"), std::string::npos) << r.out;
}

// A PMarc archive: lzhview lists every member, extracts the stored one and
// says of "-pm2-" that the module could not extract it (exit status 1).
TEST(Lzhview, PmarcArchiveListsAndExtractsItsStoredMembers) {
  Member stored = kit::Stored("README.DOC", "stored by PMarc\r\n");
  stored.method = "-pm0-";
  Member packed = kit::Stored("GAME.COM", "not decoded");
  packed.method = "-pm2-";
  hosttest::TempDir dir;
  const std::string path = hosttest::WriteArchive(dir / "msx.pma", {stored, packed});
  const hosttest::Result list = hosttest::Lzhview({"list", path});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("README.DOC"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("GAME.COM"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("2 members"), std::string::npos) << list.out;
  const hosttest::Result x =
      hosttest::Lzhview({"extract", "-C", hosttest::Utf8(dir / "out"), path});
  EXPECT_EQ(x.status, 1);
  EXPECT_NE(x.err.find("GAME.COM"), std::string::npos) << x.err;
  EXPECT_EQ(hosttest::ReadText(dir / "out" / "README.DOC"), "stored by PMarc\r\n");
  EXPECT_EQ(hosttest::Tree(dir.path() / "out"), std::vector<std::string>{"README.DOC"});
}

// A MacLHA archive: a member with a MacBinary II header lists and extracts
// as its data fork (lzhview's size check agreeing), a member made with the
// "non-Mac" setting as stored.
TEST(Lzhview, MacLhaMembersExtractAsTheirDataFork) {
  const std::string text(18092, 't');
  const Bytes resource(1000, 0x72);
  const Bytes mac = kit::MacBinary("notes", kit::ToBytes(text), resource, 2);
  Member withHeader = kit::Stored("notes", std::string(mac.begin(), mac.end()), 1);
  withHeader.os = 'm';
  withHeader.tail = 25;
  Member nonMac = kit::Stored("plain.txt", "no MacBinary header here", 1);
  nonMac.os = 'm';
  nonMac.tail = 25;
  hosttest::TempDir dir;
  const std::string path = hosttest::WriteArchive(dir / "mac.lzh", {withHeader, nonMac});
  const hosttest::Result list = hosttest::Lzhview({"list", "--json", path});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\"size\": 18092"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"size\": 24"), std::string::npos) << list.out;
  const hosttest::Result x =
      hosttest::Lzhview({"extract", "-C", hosttest::Utf8(dir / "out"), path});
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(hosttest::ReadText(dir / "out/notes"), text);
  EXPECT_EQ(hosttest::ReadText(dir / "out/plain.txt"), "no MacBinary header here");
  const hosttest::Result t = hosttest::Lzhview({"test", path});
  EXPECT_EQ(t.status, 0) << t.out << t.err;
}

}  // namespace
