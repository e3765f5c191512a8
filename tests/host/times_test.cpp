// SPDX-License-Identifier: MIT
// Times in a zone other than UTC: a level-2 header's Unix time is listed as
// the local time of that moment (daylight saving as it was then), and the
// extracted file is dated that moment, as lha dates it, whatever the zone;
// a level-0 header's DOS time is the local time it always was.  The test
// runs in the zone of its TZ (CTest runs it with TZ=Asia/Tokyo and with
// TZ=America/New_York, natively and under wine, which reads TZ when a wine
// process starts from outside, not from the environment a Windows process
// hands its child); in another zone it has nothing to check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "archive_builder.h"
#include "lzhview_runner.h"

#include <cstring>

namespace {

using hosttest::Lzhview;
using hosttest::Result;

int64_t UnixSeconds(const hosttest::fs::path &path) {
  auto t = std::chrono::file_clock::to_sys(hosttest::fs::last_write_time(path));
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

kit::Member Level2(const std::string &name, uint32_t unixTime) {
  kit::Member m = kit::Stored(name, "data");
  m.level = 2;
  m.unixTime = unixTime;
  return m;
}

TEST(Times, UnixTimesAreLocalInEveryZone) {
  // 2009-12-31 15:00:00 UTC, the first moment of 2010 in Tokyo; and
  // 2024-07-03 09:46:40 UTC, in New York's summer time.
  constexpr uint32_t kNewYearInTokyo = 1262271600u;
  constexpr uint32_t kSummer = 1720000000u;
  // 2020-01-01 12:00:00 in whatever zone the archive was written in.
  kit::Member dos = kit::Stored("DOS.TXT", "dos");
  dos.level = 0;
  struct Case {
    const char *zone;
    const char *newYear, *summer;
    int64_t dosUtc;  // where DOS.TXT's 12:00 local lands
  } cases[] = {
      {"Asia/Tokyo", "2010-01-01T00:00:00", "2024-07-03T18:46:40", 1577880000 - 9 * 3600},
      {"America/New_York", "2009-12-31T10:00:00", "2024-07-03T05:46:40", 1577880000 + 5 * 3600},
  };
  const char *tz = std::getenv("TZ");
  for (const Case &c : cases) {
    if (!tz || std::strcmp(tz, c.zone) != 0) continue;
    SCOPED_TRACE(c.zone);
    hosttest::TempDir dir;
    std::string archive = hosttest::WriteArchive(
        dir / "t.lzh",
        {Level2("new-year.txt", kNewYearInTokyo), Level2("summer.txt", kSummer), dos});
    Result r = Lzhview({"list", "--json", archive});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\"modified\": \"") + c.newYear + "\""), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(std::string("\"modified\": \"") + c.summer + "\""), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"modified\": \"2020-01-01T12:00:00\""), std::string::npos) << r.out;
    r = Lzhview({"extract", "-q", "-C", hosttest::Utf8(dir / "out"), archive});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(UnixSeconds(dir / "out" / "new-year.txt"), kNewYearInTokyo);
    EXPECT_EQ(UnixSeconds(dir / "out" / "summer.txt"), kSummer);
    EXPECT_EQ(UnixSeconds(dir / "out" / "DOS.TXT"), c.dosUtc);
    // --keep-newer weighs a file against the member's moment, with the
    // daylight saving of the member's own date: a file half an hour newer
    // than a winter member and than a summer one is kept, whenever the test
    // runs (with today's rule one of the two would be an hour off).
    hosttest::SetStamp(dir / "out" / "new-year.txt", kNewYearInTokyo + 1800);
    hosttest::SetStamp(dir / "out" / "summer.txt", kSummer + 1800);
    r = Lzhview({"extract", "--keep-newer", "-C", hosttest::Utf8(dir / "out"), archive,
                 "new-year.txt", "summer.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "k new-year.txt  kept: the file there is as new or newer\n"
              "k summer.txt  kept: the file there is as new or newer\n");
    // And a file half an hour older than each is replaced.
    hosttest::SetStamp(dir / "out" / "new-year.txt", kNewYearInTokyo - 1800);
    hosttest::SetStamp(dir / "out" / "summer.txt", kSummer - 1800);
    r = Lzhview({"extract", "-q", "--keep-newer", "-C", hosttest::Utf8(dir / "out"), archive,
                 "new-year.txt", "summer.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(UnixSeconds(dir / "out" / "new-year.txt"), kNewYearInTokyo);
    EXPECT_EQ(UnixSeconds(dir / "out" / "summer.txt"), kSummer);
    return;
  }
  GTEST_SKIP() << "TZ is not one of the zones of the test";
}

}  // namespace
