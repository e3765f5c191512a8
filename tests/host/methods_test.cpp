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
    ms.push_back(kit::Compressed("-" + m + "-", kit::FirstMemberData(archive), text, 2, m + ".txt"));
  }
  hosttest::TempDir dir;
  const std::string path = hosttest::WriteArchive(dir / "eleven-methods.lzh", ms);
  const hosttest::Result r = hosttest::Lzhview({"test", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("11 members tested, 0 failed"), std::string::npos) << r.out;
}

}  // namespace
