// SPDX-License-Identifier: MIT
// lzhview extract never loses a file: each member goes to a temporary file
// that takes the target's name only when the member succeeded.  A failing
// member leaves an existing file as it was (bytes and time), leaves nothing
// under its name (or, with --keep-broken, NAME.part without the archive's
// time), and no temporary file stays behind.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;

const std::string kData = "the member's new bytes";

kit::Member Good() { return kit::Stored("target.txt", kData); }
kit::Member BadCrc() {
  kit::Member m = kit::Stored("target.txt", kData);
  m.crc = kit::Crc16(m.data) ^ 0x5555;
  return m;
}
kit::Member UnknownMethod() {
  kit::Member m = kit::Stored("target.txt", kData);
  m.method = "-lhx-";
  return m;
}

using hosttest::MemberStamp;
using hosttest::SetStamp;
using hosttest::Stamp;

constexpr int64_t kOldStamp = 1000000000;  // 2001-09-09

std::vector<std::string> Leftovers(const fs::path &dir) {
  std::vector<std::string> found;
  for (const std::string &f : hosttest::Tree(dir))
    if (f.find(".lzhview-") != std::string::npos) found.push_back(f);
  return found;
}

TEST(SafeWrites, AFailingMemberNeverChangesAnExistingFile) {
  struct Case {
    const char *what;
    kit::Member member;
    bool cut;                  // the archive ends inside the member's data
    const char *existing;      // out/target.txt before, or null
    const char *existingPart;  // out/target.txt.part before, or null
    std::vector<std::string> options;
    int status;
    const char *after;                // out/target.txt after, or null for none
    std::optional<std::string> part;  // out/target.txt.part after
    const char *says;                 // in the message
  } cases[] = {
      {"good member, no file before",
       Good(),
       false,
       nullptr,
       nullptr,
       {},
       0,
       kData.c_str(),
       {},
       ""},
      {"good member over a file, -f",
       Good(),
       false,
       "old",
       nullptr,
       {"-f"},
       0,
       kData.c_str(),
       {},
       ""},
      {"good member over a file, no -f",
       Good(),
       false,
       "old",
       nullptr,
       {},
       1,
       "old",
       {},
       "exists (use -f to overwrite)"},
      {"CRC mismatch over a file, -f",
       BadCrc(),
       false,
       "old",
       nullptr,
       {"-f"},
       1,
       "old",
       {},
       "the existing file is unchanged"},
      {"unknown method over a file, -f",
       UnknownMethod(),
       false,
       "old",
       nullptr,
       {"-f"},
       1,
       "old",
       {},
       "the existing file is unchanged"},
      {"archive cut inside the member, over a file, -f",
       Good(),
       true,
       "old",
       nullptr,
       {"-f"},
       1,
       "old",
       {},
       "the existing file is unchanged"},
      {"CRC mismatch, no file before",
       BadCrc(),
       false,
       nullptr,
       nullptr,
       {},
       1,
       nullptr,
       {},
       "could not extract this member"},
      {"CRC mismatch, --keep-broken",
       BadCrc(),
       false,
       nullptr,
       nullptr,
       {"--keep-broken"},
       1,
       nullptr,
       kData,
       "kept in target.txt.part"},
      {"unknown method, --keep-broken",
       UnknownMethod(),
       false,
       nullptr,
       nullptr,
       {"--keep-broken"},
       1,
       nullptr,
       "",
       "kept in target.txt.part"},
      {"CRC mismatch over a file, -f --keep-broken",
       BadCrc(),
       false,
       "old",
       nullptr,
       {"-f", "--keep-broken"},
       1,
       "old",
       kData,
       "kept in target.txt.part"},
      {"--keep-broken beside an existing NAME.part",
       BadCrc(),
       false,
       nullptr,
       "older part",
       {"--keep-broken"},
       1,
       nullptr,
       "older part",
       "nothing kept"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out);
    if (c.existing) {
      hosttest::WriteBytes(out / "target.txt", kit::ToBytes(c.existing));
      SetStamp(out / "target.txt", kOldStamp);
    }
    if (c.existingPart) hosttest::WriteBytes(out / "target.txt.part", kit::ToBytes(c.existingPart));
    kit::Bytes bytes = kit::Build({c.member}, !c.cut);
    if (c.cut) bytes.resize(bytes.size() - 5);
    hosttest::WriteBytes(dir / "a.lzh", bytes);

    std::vector<std::string> args = {"extract", "-C", hosttest::Utf8(out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(hosttest::Utf8(dir / "a.lzh"));
    Result r = Lzhview(args);

    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.after) {
      EXPECT_EQ(hosttest::ReadText(out / "target.txt"), c.after);
      bool replaced = c.status == 0;
      // A file is stamped with the member's time only by a member that
      // succeeded; a kept file keeps its own.
      EXPECT_NEAR(static_cast<double>(Stamp(out / "target.txt")),
                  static_cast<double>(replaced ? MemberStamp() : kOldStamp), 2.0);
    } else {
      EXPECT_FALSE(fs::exists(out / "target.txt"));
    }
    if (c.part) {
      EXPECT_EQ(hosttest::ReadText(out / "target.txt.part"), *c.part);
      if (!c.existingPart) {  // no time stamp on a failed member: written just now
        auto now = std::chrono::system_clock::now().time_since_epoch();
        EXPECT_NEAR(
            static_cast<double>(Stamp(out / "target.txt.part")),
            static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(now).count()),
            3600.0);
      }
    } else {
      EXPECT_FALSE(fs::exists(out / "target.txt.part"));
    }
    EXPECT_TRUE(Leftovers(out).empty());
    if (c.status != 0) {
      EXPECT_NE(r.err.find("a.lzh: target.txt: "), std::string::npos) << r.err;
    }
  }
}

TEST(SafeWrites, AFailingMemberDoesNotStopTheOthers) {
  hosttest::TempDir dir;
  kit::Member bad = BadCrc();
  bad.name = "dir/bad.txt";
  std::string archive = hosttest::WriteArchive(
      dir / "three.lzh",
      {kit::Stored("first.txt", "one"), bad, kit::Stored("dir/last.txt", "three!")});
  Result r = Lzhview({"extract", "-C", hosttest::Utf8(dir / "out"), archive});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "x first.txt  3\nx dir/last.txt  6\n");
  EXPECT_EQ(hosttest::Lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("dir/bad.txt: the module could not extract this member"), std::string::npos)
      << r.err;
  // The failed member's directory was made for it and removed again when it
  // failed; the next member made it anew.
  EXPECT_EQ(hosttest::Tree(dir / "out"),
            (std::vector<std::string>{"dir/", "dir/last.txt", "first.txt"}));
}

// The directories made for a member that fails go with it, the deepest
// first, as far as they stayed empty; directories that were there before,
// or that hold what another member or --keep-broken put in them, stay.
TEST(SafeWrites, AFailedMemberLeavesNoDirectoryMadeForIt) {
  struct Case {
    const char *what;
    std::vector<kit::Member> members;
    std::vector<std::string> options;
    std::vector<std::string> before;  // directories under out/ before
    std::vector<std::string> after;   // the tree under out/ after
  } cases[] = {
      {"three new levels",
       {[] {
         auto m = BadCrc();
         m.name = "a/b/c/bad.txt";
         return m;
       }()},
       {},
       {},
       {}},
      {"under a directory that was there",
       {[] {
         auto m = BadCrc();
         m.name = "keep/new/bad.txt";
         return m;
       }()},
       {},
       {"keep"},
       {"keep/"}},
      {"beside a member that succeeded",
       {kit::Stored("a/good.txt", "fine"),
        [] {
          auto m = BadCrc();
          m.name = "a/b/bad.txt";
          return m;
        }()},
       {},
       {},
       {"a/", "a/good.txt"}},
      {"with --keep-broken the part file keeps its directories",
       {[] {
         auto m = BadCrc();
         m.name = "a/b/bad.txt";
         return m;
       }()},
       {"--keep-broken"},
       {},
       {"a/", "a/b/", "a/b/bad.txt.part"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out);
    for (const std::string &d : c.before) fs::create_directories(out / d);
    std::string archive = hosttest::WriteArchive(dir / "a.lzh", c.members);
    std::vector<std::string> args = {"extract", "-C", hosttest::Utf8(out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(archive);
    Result r = Lzhview(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(hosttest::Tree(out), c.after) << r.err;
  }
}

}  // namespace
