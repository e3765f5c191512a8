// SPDX-License-Identifier: MIT
// Extraction through the exports: the request, the stored copy, the window
// driver's writes and reports, stop requests, damaged data, and every jLHA
// fixture byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "archive_builder.h"
#include "bit_writer.h"
#include "encoders.h"
#include "host.h"
#include "memory_controls.h"

namespace {

using kit::Bytes;
using kit::Member;

struct Result {
  int32_t ret;
  int16_t err;
  kit::Writer writer;
  kit::Progress progress;
  kit::Recorder recorder;
  int seeks = 0;
};

// Opens and lists the archive, then extracts member k (with writer and
// progress faults taken from w and p).
Result ExtractOne(const Bytes &archive, uint32_t k, int shortWriteAt = 0, int stopAt = 0,
                  size_t streamEnd = SIZE_MAX) {
  Result r;
  kit::Host host;
  kit::MemoryStream stream(archive);
  EXPECT_EQ(host.Open(stream), 0);
  host.ReadAll(stream);
  r.writer.shortAt = shortWriteAt;
  r.progress.stopAt = stopAt;
  stream.endAt = streamEnd;
  int seeks = stream.seeks;
  r.ret = host.Extract(stream, k, r.writer, r.progress, &r.err);
  r.seeks = stream.seeks - seeks;
  r.recorder = host.recorder;
  return r;
}

Member StoredOfSize(size_t n, int level = 0) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return kit::Stored("S", s, level);
}

TEST(Request, RefusesMemberNumbersNotListed) {
  Bytes archive = kit::Build({kit::Stored("A", "x")});
  for (uint32_t k : {1u, 2u, 0xFFFFFFFFu}) {
    kit::Host host;
    kit::MemoryStream stream(archive);
    host.Open(stream);
    host.ReadAll(stream);
    host.recorder.calls.clear();
    host.recorder.failureResult = 77;
    kit::Writer w;
    kit::Progress p;
    int16_t err;
    EXPECT_EQ(host.Extract(stream, k, w, p, &err), 77);
    EXPECT_EQ(err, 1);  // a refusal is a failure through the error word too
    EXPECT_TRUE(w.writes.empty());
    EXPECT_TRUE(p.reports.empty());
    ASSERT_EQ(host.recorder.Of(20).size(), 1u);
    EXPECT_EQ(host.recorder.Of(20)[0].args, std::vector<int64_t>{0});
  }
  // An empty index refuses everything.
  kit::Host host;
  kit::MemoryStream stream(archive);
  host.Open(stream);
  kit::Writer w;
  kit::Progress p;
  int16_t err;
  EXPECT_EQ(host.Extract(stream, 0, w, p, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_TRUE(host.recorder.SawFailure());
}

TEST(Request, RefusesABadRequestHandle) {
  REQUIRE_MEMORY_CONTROLS();
  kit::Host host;
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "x")}));
  host.Open(stream);
  host.ReadAll(stream);
  host.recorder.failureResult = 5;
  LzhMemHandle block = LzhMemAlloc(LZH_MEM_MOVABLE, sizeof(ExtractRequest));
  LzhMemFree(block);
  int16_t err = -1;
  int32_t r = host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
      stream.stream(), block, &kit::Progress::Routine, 0, &err, 0, host.proc);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(err, 1);  // refused: a failure through the error word too
}

// An instance with no archive open, one never opened and one closed after a
// listing, refuses every extraction through the failure routine (whose
// result is the call's), sets the error word to 1 and leaves the writer alone.
TEST(Request, AnInstanceWithNoArchiveOpenRefusesExtraction) {
  Bytes archive = kit::Build({kit::Stored("A", "x"), kit::Stored("B", "y")});
  for (bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "closed" : "never opened");
    kit::Host host;
    kit::MemoryStream stream(archive);
    if (opened) {
      ASSERT_EQ(host.Open(stream), 0);
      host.ReadAll(stream);
      ASSERT_EQ(host.recorder.Members().size(), 2u);
      host.Close();
    }
    for (uint32_t k : {0u, 1u}) {
      host.recorder.calls.clear();
      host.recorder.failureResult = 77;
      kit::Writer w;
      kit::Progress p;
      int16_t err = -1;
      EXPECT_EQ(host.Extract(stream, k, w, p, &err), 77) << k;
      ASSERT_EQ(host.recorder.Of(20).size(), 1u) << k;
      EXPECT_EQ(host.recorder.Of(20)[0].args, std::vector<int64_t>{0});
      EXPECT_EQ(err, 1);  // a refusal says failed through the error word too
      EXPECT_TRUE(w.writes.empty());
      EXPECT_TRUE(p.reports.empty());
    }
  }
}

TEST(StoredCopy, WritesAndReports) {
  struct Case {
    const char *what;
    size_t size;
    size_t streamData;  // bytes of data the stream holds (the rest is cut)
    std::vector<uint32_t> writes;
    std::vector<uint32_t> reports;
    int16_t err;
  } cases[] = {
      {"0 bytes", 0, 0, {}, {100}, 0},
      {"8192 bytes", 8192, 8192, {8192}, {0, 100}, 0},
      {"20000 bytes", 20000, 20000, {8192, 8192, 3616}, {0, 40, 100}, 0},
      {"20000 declared, stream ends after 8192", 20000, 8192, {8192}, {0, 100}, 1},
      {"10000 declared, stream ends after 5000", 10000, 5000, {5000}, {}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Member m = StoredOfSize(c.size);
    Bytes archive = kit::Build({m}, false);
    size_t header = kit::Header(m).size();
    Result r = ExtractOne(archive, 0, 0, 0, header + c.streamData);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.writer.writes, c.writes);
    EXPECT_EQ(r.progress.reports, c.reports);
    EXPECT_EQ(r.err, c.err);
    if (c.err == 0) {
      EXPECT_EQ(r.writer.bytes, m.data);
    }
  }
}

TEST(StoredCopy, StopShortWriteAndLz4) {
  Member m = StoredOfSize(16384);
  Result stop = ExtractOne(kit::Build({m}), 0, 0, 2);  // stop at the second report
  EXPECT_EQ(stop.writer.bytes.size(), 16384u);
  EXPECT_EQ(stop.progress.reports, (std::vector<uint32_t>{0, 50, 100}));
  EXPECT_EQ(stop.err, 1);

  Result shortWrite = ExtractOne(kit::Build({StoredOfSize(20000)}), 0, 2);
  EXPECT_EQ(shortWrite.writer.writes, (std::vector<uint32_t>{8192, 8192}));
  EXPECT_EQ(shortWrite.progress.reports, (std::vector<uint32_t>{0}));
  EXPECT_EQ(shortWrite.err, 1);

  Member lz4 = StoredOfSize(9000);
  lz4.method = "-lz4-";
  Result r = ExtractOne(kit::Build({lz4}), 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.writer.bytes, lz4.data);
}

TEST(StoredCopy, CrcCatchesACorruptedByte) {
  for (int level : {0, 1, 2}) {
    Member m = StoredOfSize(3000, level);
    Bytes archive = kit::Build({m});
    archive[kit::Header(m).size() + 1234] ^= 0x01;
    Result r = ExtractOne(archive, 0);
    EXPECT_EQ(r.err, 1) << level;
    EXPECT_EQ(r.writer.bytes.size(), 3000u);
    EXPECT_EQ(r.progress.reports.back(), 100u);
  }
  // A level-0 header without the CRC field has nothing to check.
  Member m = StoredOfSize(100);
  m.tail = 20;
  Bytes archive = kit::Build({m});
  archive[kit::Header(m).size() + 5] ^= 0x01;
  EXPECT_EQ(ExtractOne(archive, 0).err, 0);
}

TEST(Request, NextMemberNeedsNoSeekAndUnknownMethodsAreRefused) {
  Member unknown = StoredOfSize(10);
  unknown.method = "-lhx-";
  Bytes archive = kit::Build({StoredOfSize(5000), StoredOfSize(700), unknown});
  kit::Host host;
  kit::MemoryStream stream(archive);
  host.Open(stream);
  host.ReadAll(stream);
  kit::Writer w0, w1, w2;
  kit::Progress p0, p1, p2;
  int16_t err;
  host.Extract(stream, 0, w0, p0, &err);
  EXPECT_EQ(err, 0);
  int seeks = stream.seeks;
  host.Extract(stream, 1, w1, p1, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(stream.seeks, seeks);  // member 1 starts where member 0 ended
  EXPECT_EQ(w1.bytes.size(), 700u);
  EXPECT_EQ(host.Extract(stream, 2, w2, p2, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_TRUE(w2.writes.empty());
  EXPECT_TRUE(p2.reports.empty());
}

// Where the module takes the stream to stand follows each seek of an
// extraction, also when the header read after it fails: the member that
// starts where the last good extraction ended is then sought again, not
// read from wherever the failed request left the stream.
TEST(Request, AFailedHeaderReadLeavesNoStalePosition) {
  Bytes archive =
      kit::Build({StoredOfSize(5000), kit::Stored("B", "second"), kit::Stored("C", "third")});
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  ASSERT_EQ(host.ReadAll(stream), 0);
  int16_t err = -1;
  kit::Writer first;
  kit::Progress p;
  host.Extract(stream, 0, first, p, &err);
  ASSERT_EQ(err, 0);                     // the stream stands at member 1 now
  stream.failReadAt = stream.reads + 1;  // member 2's header
  kit::Writer failed;
  EXPECT_EQ(host.Extract(stream, 2, failed, p, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_TRUE(failed.writes.empty());
  kit::Writer second;
  EXPECT_EQ(host.Extract(stream, 1, second, p, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(second.bytes, kit::ToBytes("second"));
}

TEST(Request, AFailedSeekFailsTheMember) {
  Bytes archive = kit::Build({StoredOfSize(10), StoredOfSize(20)});
  kit::Host host;
  kit::MemoryStream stream(archive);
  host.Open(stream);
  host.ReadAll(stream);
  stream.failSeek = true;
  kit::Writer w;
  kit::Progress p;
  int16_t err;
  host.Extract(stream, 0, w, p, &err);
  EXPECT_EQ(err, 1);
}

// "-lzs-" data of literals only: a 1 bit, then the byte.
Bytes LzsLiterals(const Bytes &data) {
  kit::BitWriter b;
  for (uint8_t c : data) b.Put(1, 1).Put(c, 8);
  return b.Bytes();
}

using kit::Compressed;

// A request whose stream holds, where the listing saw an "-lh5-" member, an
// "-lh7-" one: its 64 KiB window was never had (extraction allocates
// nothing), so the member is refused without a write or a report.
TEST(Request, AMemberWhoseWindowTheListingDidNotSeeIsRefused) {
  Member m = Compressed("-lh5-", {0x00, 0x05, 0x00, 0x00, 0x04, 0x10, 0x00}, kit::ToBytes("AAAAA"));
  Bytes listed = kit::Build({m});
  m.method = "-lh7-";
  Bytes other = kit::Build({m});
  ASSERT_EQ(listed.size(), other.size());
  kit::Host host;
  kit::MemoryStream stream(listed);
  ASSERT_EQ(host.Open(stream), 0);
  ASSERT_EQ(host.ReadAll(stream), 0);
  kit::MemoryStream swapped(other);
  kit::Writer w;
  kit::Progress p;
  int16_t err = -1;
  EXPECT_EQ(host.Extract(swapped, 0, w, p, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_TRUE(w.writes.empty());
  EXPECT_TRUE(p.reports.empty());
  // The listed stream still extracts.
  kit::Writer w5;
  EXPECT_EQ(host.Extract(stream, 0, w5, p, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(w5.bytes, kit::ToBytes("AAAAA"));
}

TEST(Driver, LzsWritesAWindowAtATime) {
  Bytes original(5000);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
  Bytes archive = kit::Build({Compressed("-lzs-", LzsLiterals(original), original)});
  Result r = ExtractOne(archive, 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.writer.writes, (std::vector<uint32_t>{2048, 2048, 904}));
  EXPECT_EQ(r.progress.reports, (std::vector<uint32_t>{40, 81, 100}));
  EXPECT_EQ(r.writer.bytes, original);

  Result stop = ExtractOne(archive, 0, 0, 2);
  EXPECT_EQ(stop.writer.bytes.size(), 4096u);
  EXPECT_EQ(stop.progress.reports, (std::vector<uint32_t>{40, 81}));
  EXPECT_EQ(stop.err, 1);

  Result shortWrite = ExtractOne(archive, 0, 1);
  EXPECT_EQ(shortWrite.writer.writes, (std::vector<uint32_t>{2048}));
  EXPECT_EQ(shortWrite.err, 1);
}

TEST(Driver, MatchesFromTheInitialWindowAndOverlaps) {
  // "-lzs-": a match of length 2 + 3 at position field 0 copies from window
  // index 17 (spaces), then literal 'a' and a match of 6 one byte back.
  kit::BitWriter b;
  b.Put(0, 1).Put(0, 11).Put(3, 4);                // 5 spaces
  b.Put(1, 1).Put('a', 8);                         // 'a'
  uint32_t pos = (6 + 2048 - 1 - 0 - 17) & 0x7FF;  // designates the 'a' at index 5
  b.Put(0, 1).Put(pos, 11).Put(4, 4);              // 6 more 'a' (overlapping copy)
  Bytes expect = kit::ToBytes("     aaaaaaa");
  Result r = ExtractOne(kit::Build({Compressed("-lzs-", b.Bytes(), expect)}), 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.writer.bytes, expect);
}

// Matches at the window's end, against the byte-by-byte ring: one that
// crosses it (its first bytes end the window, the rest begin the next), one
// that copies from those, one from exactly a window back, and one whose
// source wraps past the ring's end.  "-lzs-" (2048 bytes): an 11-bit field f
// names ring index (f + 17) mod 2048, a 4-bit field n a length of n + 2.
TEST(Driver, MatchesAcrossTheWindowsEnd) {
  struct Item {
    int literal;  // -1: a match
    uint32_t from, length;
  };
  std::vector<Item> items;
  for (int i = 0; i < 2040; ++i) items.push_back({(i * 7 + i / 256) & 0xFF, 0, 0});
  items.push_back({-1, 100, 17});   // output 2040..2056: 8 bytes in the first window, 9 after
  items.push_back({-1, 0, 9});      // the 9 bytes past the end (ring 0..8), at 2057
  items.push_back({-1, 18, 17});    // at 2066 (ring 18): a window back
  items.push_back({-1, 2040, 17});  // at 2083: ring 2040..2047, then 0..8
  for (int i = 0; i < 40; ++i) items.push_back({'a' + i % 26, 0, 0});
  Bytes ring(2048, ' '), expect;
  kit::BitWriter b;
  uint32_t wp = 0;
  for (const Item &it : items) {
    if (it.literal >= 0) {
      b.Put(1, 1).Put(static_cast<uint32_t>(it.literal), 8);
      ring[wp] = static_cast<uint8_t>(it.literal);
      expect.push_back(ring[wp]);
      wp = (wp + 1) & 0x7FF;
      continue;
    }
    b.Put(0, 1).Put((it.from - 17) & 0x7FF, 11).Put(it.length - 2, 4);
    for (uint32_t i = 0; i < it.length; ++i) {
      ring[wp] = ring[(it.from + i) & 0x7FF];
      expect.push_back(ring[wp]);
      wp = (wp + 1) & 0x7FF;
    }
  }
  ASSERT_EQ(expect.size(), 2140u);
  Result r = ExtractOne(kit::Build({Compressed("-lzs-", b.Bytes(), expect)}), 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.writer.bytes, expect);
  EXPECT_EQ(r.writer.writes, (std::vector<uint32_t>{2048, 92}));
  EXPECT_EQ(r.progress.reports, (std::vector<uint32_t>{95, 100}));
}

TEST(Driver, LastMatchIsCutAtTheDeclaredSize) {
  kit::BitWriter b;
  b.Put(1, 1).Put('x', 8).Put(0, 1).Put(2031, 11).Put(15, 4);  // 'x', then 17 copies of it
  Bytes expect = kit::ToBytes("xxxxxxxxxx");                   // declared 10
  Result r = ExtractOne(kit::Build({Compressed("-lzs-", b.Bytes(), expect)}), 0);
  EXPECT_EQ(r.writer.bytes.size(), 10u);
  EXPECT_EQ(r.writer.bytes, expect);
  EXPECT_EQ(r.err, 0);
}

TEST(Driver, DamagedDataIsReported) {
  Bytes original(3000, 'q');
  for (size_t i = 0; i < original.size(); i += 7) original[i] = static_cast<uint8_t>(i);
  Bytes packed = LzsLiterals(original);
  struct Case {
    const char *what;
    Bytes archive;
  } cases[] = {
      {"a flipped data bit",
       [&] {
         Bytes a = kit::Build({Compressed("-lzs-", packed, original)});
         a[a.size() - 200] ^= 0x10;
         return a;
       }()},
      {"data cut short by the end of the stream",
       [&] {
         Bytes a = kit::Build({Compressed("-lzs-", packed, original)}, false);
         a.resize(a.size() - 500);
         return a;
       }()},
      {"a compressed size too small",
       kit::Build({Compressed("-lzs-", Bytes(packed.begin(), packed.end() - 100), original)})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Result r = ExtractOne(c.archive, 0);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.err, 1);
  }
}

TEST(Driver, Lz5ReadsStopAtTheCompressedSize) {
  // Eight literals under a flag byte of 0xFF, then a second member.
  Bytes packed = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  Bytes expect = kit::ToBytes("abcdefgh");
  Member m = Compressed("-lz5-", packed, expect);
  Member longer = Compressed("-lz5-", packed, kit::ToBytes("abcdefghij"));
  longer.crc = -1;
  Bytes archive = kit::Build({m, longer, kit::Stored("N", "next")});
  Result ok = ExtractOne(archive, 0);
  EXPECT_EQ(ok.err, 0);
  EXPECT_EQ(ok.writer.bytes, expect);
  Result over = ExtractOne(archive, 1);  // wants 10 bytes from 8 of data
  EXPECT_EQ(over.err, 1);
  Result next = ExtractOne(archive, 2);
  EXPECT_EQ(next.err, 0);
}

TEST(Driver, Lz5InitialWindow) {
  // A match of position field 0 and length value 0 copies window 18..20:
  // three zero bytes; then position 3346 + 65 - 18 (the ascending run's 'A').
  Bytes packed = {0x00, 0x00, 0x00};
  uint32_t field = (3346 + 'A' - 18) & 0xFFF;
  packed.push_back(static_cast<uint8_t>(field & 0xFF));
  packed.push_back(static_cast<uint8_t>(((field >> 4) & 0xF0) | 0));
  Bytes expect = {0, 0, 0, 'A', 'B', 'C'};
  Result r = ExtractOne(kit::Build({Compressed("-lz5-", packed, expect)}), 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.writer.bytes, expect);
}

// "-lz5-" matches from each edge of the initial window's regions: 18
// zeros, a run of 13 of every byte value (from 18), the values ascending
// (from 3346) and descending (from 3602), 128 zeros (from 3858) and spaces
// (from 3986 to 4095).  A match names its source by its window index i as
// the 12-bit field (i - 18) mod 4096; the first output byte replaces index 0.
TEST(Driver, Lz5MatchesFromEachEdgeOfTheInitialWindow) {
  Bytes window(4096, ' ');
  for (uint32_t i = 0; i < 18; ++i) window[i] = 0;
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t k = 0; k < 13; ++k) window[18 + 13 * v + k] = static_cast<uint8_t>(v);
  for (uint32_t v = 0; v < 256; ++v) window[3346 + v] = static_cast<uint8_t>(v);
  for (uint32_t v = 0; v < 256; ++v) window[3602 + v] = static_cast<uint8_t>(255 - v);
  for (uint32_t i = 3858; i < 3986; ++i) window[i] = 0;
  // For each edge, a match of 18 whose source crosses it (9 bytes on each
  // side) and one of 3 that starts at it; and the window's first and last
  // 18 bytes.
  std::vector<std::pair<uint32_t, uint32_t>> matches = {{0, 18}, {4078, 18}};
  for (uint32_t edge : {18u, 3346u, 3602u, 3858u, 3986u}) {
    matches.push_back({edge - 9, 18});
    matches.push_back({edge, 3});
  }
  for (auto [from, length] : matches) {
    SCOPED_TRACE(from);
    const uint32_t field = (from - 18) & 0xFFF;
    Bytes packed = {0x00,  // a match: flag bit 0
                    static_cast<uint8_t>(field & 0xFF),
                    static_cast<uint8_t>(((field >> 4) & 0xF0) | (length - 3))};
    Bytes expect(window.begin() + from, window.begin() + from + length);
    Result r = ExtractOne(kit::Build({Compressed("-lz5-", packed, expect)}), 0);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.writer.bytes, expect);
  }
}

// "-lh5-" block headers of single-valued codes, which decode an item from
// no bits: the length code's and the symbol code's value (symbol), the
// position code's (position), for count items.
void PutSingleValuedBlock(kit::BitWriter &b, int windowBits, uint32_t count, uint32_t symbol,
                          uint32_t position) {
  const int pbits = windowBits <= 13 ? 4 : 5;  // the position code's count bits
  b.Put(count, 16);
  b.Put(0, 5).Put(0, 5);
  b.Put(0, 9).Put(symbol, 9);
  b.Put(0, pbits).Put(position, pbits);
}

// n bytes v in the "-lh5-" format of a window of 2^windowBits bytes.
Bytes LiteralRun(int windowBits, uint8_t v, uint64_t n) {
  kit::BitWriter b;
  for (uint64_t made = 0; made < n;) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(65535, n - made));
    PutSingleValuedBlock(b, windowBits, count, v, 0);
    made += count;
  }
  return b.Bytes();
}

// Matches of 256 bytes that copy from before the output's start: match k,
// at output offset 256 k, copies the dictionary's bytes from index
// targets[k] on (the window's byte 0 is index 2^windowBits), so that the
// data decodes to what the dictionary holds there.  Each match's position
// is the top code (a distance of half the window or more) and its extra
// bits.
void PutReachBack(kit::BitWriter &b, int windowBits, const std::vector<uint32_t> &targets) {
  const uint32_t size = 1u << windowBits;
  PutSingleValuedBlock(b, windowBits, static_cast<uint32_t>(targets.size()), 509,
                       static_cast<uint32_t>(windowBits));
  for (size_t k = 0; k < targets.size(); ++k) {
    const uint32_t d = size + 256 * static_cast<uint32_t>(k) - targets[k] - 1;
    EXPECT_TRUE(d >= size / 2 && d < size) << "target " << targets[k];
    b.Put(d - size / 2, windowBits - 1);
  }
}

Bytes ReachBack(int windowBits, const std::vector<uint32_t> &targets) {
  kit::BitWriter b;
  PutReachBack(b, windowBits, targets);
  return b.Bytes();
}

// A member whose matches reach before its output's start reads the
// dictionary a member starts from, spaces, whatever member the instance
// decoded before it: one longer than its window (every byte of the window
// buffer written), one of a smaller window (whose output lies inside the
// next one's dictionary), one whose last match, of 287 bytes, starts at its
// last byte (the farthest that a match and its copy's last piece reach past
// a member's end), "-lz5-" (which starts from a dictionary of its own),
// none.  Each member is extracted in turn by the same instance.  The last
// row's member is cut short inside its data: what it hands over comes from
// the salvage of its data, which reads the same dictionary.
TEST(Driver, AMemberAfterAnotherReadsSpacesBeforeItsStart) {
  struct Case {
    const char *what;
    std::vector<Member> before;
    std::string method;
    int windowBits;
    std::vector<uint32_t> targets;
    size_t cutAfter = 0;  // bytes of the last member's data on the stream (0: all)
  };
  const Bytes lz5 = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  auto run = [](const char *method, int bits, uint8_t v, uint64_t n) {
    return Compressed(method, LiteralRun(bits, v, n), Bytes(n, v), 2, "BEFORE");
  };
  // "-lh3-", one block of 17 items, every symbol code 9 bits (symbol s coded
  // s) and every position code 7 bits: 16 literals, then the escape with
  // 255 (a match of 287 bytes) from 16 bytes back (position code 0, low
  // bits 15).  17 bytes of the member, the match's other 286 and its copy
  // past them.
  kit::BitWriter longLast;
  longLast.Put(17, 16);
  for (int s = 0; s < 286; ++s) longLast.Put(1, 1).Put(9 - 1, 4);
  longLast.Put(1, 1);
  for (int k = 0; k < 128; ++k) longLast.Put(7, 4);
  for (int k = 0; k < 16; ++k) longLast.Put('x', 9);
  longLast.Put(285, 9).Put(255, 8).Put(0, 7).Put(15, 6);
  const Member lh3 = Compressed("-lh3-", longLast.Bytes(), Bytes(17, 'x'), 2, "BEFORE");
  const Case cases[] = {
      {"nothing before", {}, "-lh5-", 13, {0, 1000, 4000, 4200}},
      {"a -lh3- member whose last match runs 286 bytes past its end before a -lh7- one",
       {lh3},
       "-lh7-",
       16,
       {8192, 8448, 9000}},
      {"a -lh5- member of 20000 bytes",
       {run("-lh5-", 13, 'x', 20000)},
       "-lh5-",
       13,
       {0, 1000, 4000, 4200}},
      {"a -lhx- member of 1.2 MiB",
       {run("-lhx-", 20, 'x', 1200000)},
       "-lhx-",
       20,
       {0, 100000, 500000, 524000}},
      {"a -lh7- member of 70000 bytes",
       {run("-lh7-", 16, 'x', 70000)},
       "-lh7-",
       16,
       {0, 20000, 32000}},
      {"a -lh5- member of 3000 bytes before a -lh7- one",
       {run("-lh5-", 13, 'x', 3000)},
       "-lh7-",
       16,
       {8192, 9000, 11000}},
      {"a -lh5- member of 3000 bytes before a -lhx- one",
       {run("-lh5-", 13, 'x', 3000)},
       "-lhx-",
       20,
       {8192, 9000, 11000}},
      {"a -lz5- member before a -lh5- one",
       {Compressed("-lz5-", lz5, kit::ToBytes("abcdefgh"))},
       "-lh5-",
       13,
       {0, 300, 3000, 3900}},
      {"a -lh5- member of 20000 bytes before one cut short",
       {run("-lh5-", 13, 'x', 20000)},
       "-lh5-",
       13,
       {0, 1000, 4000, 4200, 1500, 2000, 2500, 3000},
       13},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes spaces(256 * c.targets.size(), ' ');
    std::vector<Member> members = c.before;
    members.push_back(Compressed(c.method, ReachBack(c.windowBits, c.targets), spaces, 2, "PROBE"));
    const Bytes archive = kit::Build(members);
    kit::Host host;
    kit::MemoryStream stream(archive);
    ASSERT_EQ(host.Open(stream), 0);
    ASSERT_EQ(host.ReadAll(stream), 0);
    ASSERT_EQ(host.recorder.Members().size(), members.size());
    for (uint32_t k = 0; k + 1 < members.size(); ++k) {
      kit::Writer w;
      kit::Progress p;
      int16_t err = -1;
      ASSERT_EQ(host.Extract(stream, k, w, p, &err), 0);
      ASSERT_EQ(err, 0);
      ASSERT_EQ(w.bytes, members[k].data.size() == lz5.size() ? kit::ToBytes("abcdefgh")
                                                              : Bytes(w.bytes.size(), 'x'));
    }
    if (c.cutAfter) {
      const Bytes lead = kit::Build(c.before, false);
      stream.endAt = lead.size() + kit::Header(members.back()).size() + c.cutAfter;
    }
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    ASSERT_EQ(host.Extract(stream, static_cast<uint32_t>(members.size() - 1), w, p, &err), 0);
    if (!c.cutAfter) {
      EXPECT_EQ(err, 0);
      EXPECT_EQ(w.bytes, spaces);
    } else {
      // The header, then 12 bits a match: four whole matches before the cut.
      EXPECT_EQ(err, 1);
      EXPECT_EQ(w.bytes, Bytes(4 * 256, ' '));
    }
  }
}

// A member cut short after its first windows went out: its salvage decodes
// it again from a dictionary of spaces, not from what the first pass left
// in the window buffer, so the bytes it adds after those are the member's.
// The member ("-lh5-"): 512 bytes copied from before its start (spaces),
// 7680 bytes 'y', then matches of 256 bytes each copying from a window
// back (12 bits each), so that every window repeats the first; the stream
// ends 9000 bytes into its data, after the first pass's first read of 8192.
TEST(Driver, TheSalvageOfAMemberCutAfterItsFirstWindowsStartsFromSpaces) {
  constexpr uint32_t kWindow = 8192, kMatches = 65535;
  kit::BitWriter b;
  PutReachBack(b, 13, {1000, 2000});
  PutSingleValuedBlock(b, 13, kWindow - 512, 'y', 0);
  PutSingleValuedBlock(b, 13, kMatches, 509, 13);
  const size_t lead = b.BitCount();
  for (uint32_t k = 0; k < kMatches; ++k) b.Put(kWindow - 1 - kWindow / 2, 12);
  Bytes first(kWindow, 'y');
  std::fill(first.begin(), first.begin() + 512, ' ');
  Bytes whole(kWindow + uint64_t{kMatches} * 256);
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = first[i % kWindow];
  const Member m = Compressed("-lh5-", b.Bytes(), whole, 2, "CUT");
  const Bytes archive = kit::Build({m});
  constexpr size_t kCut = 9000;
  ASSERT_GT(m.data.size(), kCut);
  // The matches whose 12 bits lie within the bytes there.
  const size_t kept = (kCut * 8 - lead) / 12;

  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  ASSERT_EQ(host.ReadAll(stream), 0);
  stream.endAt = kit::Header(m).size() + kCut;
  kit::Writer w;
  kit::Progress p;
  int16_t err = -1;
  ASSERT_EQ(host.Extract(stream, 0, w, p, &err), 0);
  EXPECT_EQ(err, 1);
  ASSERT_EQ(w.bytes.size(), kWindow + kept * 256);
  EXPECT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), whole.begin()));
}

TEST(Driver, EmptyMemberReportsOnce) {
  for (const char *method : {"-lzs-", "-lh5-", "-lh1-", "-lz5-"}) {
    Result r = ExtractOne(kit::Build({Compressed(method, {}, {})}), 0);
    EXPECT_EQ(r.err, 0) << method;
    EXPECT_TRUE(r.writer.writes.empty());
    EXPECT_EQ(r.progress.reports, std::vector<uint32_t>{100});
  }
}

TEST(Driver, Lh5SingleSymbolBlock) {
  // Block of 5 symbols; length code, symbol code (65) and position code all
  // single-valued: five 'A' from seven bytes.
  Bytes packed = {0x00, 0x05, 0x00, 0x00, 0x04, 0x10, 0x00};
  Result r = ExtractOne(kit::Build({Compressed("-lh5-", packed, kit::ToBytes("AAAAA"))}), 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.writer.bytes, kit::ToBytes("AAAAA"));
}

// Static Huffman members whose items take the most bits they can, after
// runs of literals of 1 to 13 bits, so that they start at every offset from
// the bit reader's refills.  The first block's matches have a 12-bit symbol
// code (the longest a table entry holds) and an 8-bit code for the farthest
// position, then its np - 2 extra bits: 32, 34 and 35 bits for "-lh5-",
// "-lh6-" and "-lh7-".  The second block's have symbol and position codes of
// up to 16 bits (found through the trees): up to 47 bits; the third's
// symbol codes of up to 16 bits and the 8-bit farthest position code.  The
// bytes are checked against a plain model of the window.
struct Code {
  uint32_t bits;
  int length;
};

// The canonical code of a length list: shorter codes first, equal lengths in
// symbol order.
std::vector<Code> Canonical(const std::vector<int> &lengths) {
  std::vector<Code> codes(lengths.size(), Code{0, 0});
  uint32_t next = 0;
  for (int len = 1; len <= 16; ++len, next <<= 1)
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) codes[s] = {next++, len};
  return codes;
}

void PutCode(kit::BitWriter &b, const Code &c) { b.Put(c.bits, c.length); }

// Lengths as the small codes carry them: 3 bits up to 6, else 111, a 1 for
// each length past 7, and a 0; after the `special`-th, a zero run of 0.
void PutSmallLengths(kit::BitWriter &b, const std::vector<int> &lengths, int countBits,
                     int special) {
  b.Put(static_cast<uint32_t>(lengths.size()), countBits);
  for (size_t i = 0; i < lengths.size(); ++i) {
    const int len = lengths[i];
    if (len < 7)
      b.Put(static_cast<uint32_t>(len), 3);
    else
      b.Put((1u << (len - 3)) - 2, len - 3);
    if (static_cast<int>(i) + 1 == special) b.Put(0, 2);
  }
}

struct LongItems {
  Bytes packed;
  Bytes expected;
};

LongItems LongestItems(int np, size_t size, uint32_t seed) {
  const int pbits = np > 14 ? 5 : 4;
  // Length code: t = 0 to 12 of 4 bits, 13 to 18 of 5.
  std::vector<int> lengthLengths(19, 4);
  for (int t = 13; t < 19; ++t) lengthLengths[static_cast<size_t>(t)] = 5;
  const std::vector<Code> lengthCode = Canonical(lengthLengths);
  // Symbol code: literals 0 to 10 of 1 to 11 bits, then 509 (a match of
  // 256) of 12, literal 11 of 13, 507 of 14, 506 of 15, 505 and 508 of 16.
  std::vector<int> symbolLengths(510, 0);
  for (int k = 0; k <= 10; ++k) symbolLengths[static_cast<size_t>(k)] = k + 1;
  symbolLengths[509] = 12;
  symbolLengths[11] = 13;
  symbolLengths[507] = 14;
  symbolLengths[506] = 15;
  symbolLengths[505] = symbolLengths[508] = 16;
  const std::vector<Code> symbolCode = Canonical(symbolLengths);
  // Position codes: 0 to 6 of 1 to 7 bits, 7 and the farthest of 8; or 0 to
  // np - 3 of 1 to np - 2 bits, np - 2 and the farthest of 16.
  std::vector<int> nearLengths(static_cast<size_t>(np), 0), farLengths(static_cast<size_t>(np), 0);
  for (int j = 0; j < 7; ++j) nearLengths[static_cast<size_t>(j)] = j + 1;
  nearLengths[7] = nearLengths[static_cast<size_t>(np - 1)] = 8;
  for (int j = 0; j <= np - 3; ++j) farLengths[static_cast<size_t>(j)] = j + 1;
  farLengths[static_cast<size_t>(np - 2)] = farLengths[static_cast<size_t>(np - 1)] = 16;

  std::mt19937 r(seed);
  kit::BitWriter b;
  Bytes out;
  for (int block = 0; block < 3; ++block) {
    const std::vector<int> &positionLengths = block == 1 ? farLengths : nearLengths;
    const std::vector<Code> positionCode = Canonical(positionLengths);
    kit::BitWriter items;
    uint32_t count = 0;
    while (out.size() < size * static_cast<size_t>(block + 1) / 3) {
      for (uint32_t n = static_cast<uint32_t>(r() % 40); n > 0; --n, ++count) {
        const int k = static_cast<int>(r() % 12);
        PutCode(items, symbolCode[static_cast<size_t>(k)]);
        out.push_back(static_cast<uint8_t>(k));
      }
      const int s = block == 0 ? 509 : std::vector<int>{505, 506, 507, 508, 509}[r() % 5];
      const int j = block == 1 ? np - 1 - static_cast<int>(r() % 2) : np - 1;
      const uint32_t extra = static_cast<uint32_t>(r()) & ((1u << (j - 1)) - 1);
      PutCode(items, symbolCode[static_cast<size_t>(s)]);
      PutCode(items, positionCode[static_cast<size_t>(j)]);
      items.Put(extra, j - 1);
      ++count;
      const size_t dist = (size_t{1} << (j - 1)) + extra + 1;
      for (int i = 0; i < s - 253; ++i)
        out.push_back(out.size() >= dist ? out[out.size() - dist] : ' ');
    }
    b.Put(count, 16);
    PutSmallLengths(b, lengthLengths, 5, 3);
    b.Put(510, 9);
    for (size_t i = 0; i < 510;) {
      if (symbolLengths[i] != 0) {
        PutCode(b, lengthCode[static_cast<size_t>(symbolLengths[i] + 2)]);
        ++i;
        continue;
      }
      size_t z = 0;
      while (i + z < 510 && symbolLengths[i + z] == 0) ++z;
      i += z;
      for (; z >= 20; z -= std::min<size_t>(z, 531)) {
        PutCode(b, lengthCode[2]);
        b.Put(static_cast<uint32_t>(std::min<size_t>(z, 531) - 20), 9);
      }
      for (; z >= 3; z -= std::min<size_t>(z, 18)) {
        PutCode(b, lengthCode[1]);
        b.Put(static_cast<uint32_t>(std::min<size_t>(z, 18) - 3), 4);
      }
      for (; z > 0; --z) PutCode(b, lengthCode[0]);
    }
    PutSmallLengths(b, positionLengths, pbits, -1);
    const Bytes body = items.Bytes();
    const size_t bits = items.BitCount();
    for (size_t i = 0; i < bits; ++i) b.Put((body[i / 8] >> (7 - i % 8)) & 1u, 1);
  }
  return {b.Bytes(), out};
}

TEST(Driver, StaticHuffmanItemsOfTheMostBitsAtEveryAlignment) {
  struct Case {
    const char *method;
    int np;
    size_t size;  // up to 8192: a member decoded with the smaller symbol table
  } cases[] = {
      {"-lh5-", 14, 40000}, {"-lh5-", 14, 8000},   {"-lh6-", 16, 150000},
      {"-lh6-", 16, 8000},  {"-lh7-", 17, 300000}, {"-lh7-", 17, 8000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.size));
    LongItems m = LongestItems(c.np, c.size, static_cast<uint32_t>(c.size + c.np));
    m.expected.resize(c.size);
    Result r = ExtractOne(kit::Build({Compressed(c.method, m.packed, m.expected)}), 0);
    EXPECT_EQ(r.err, 0);
    EXPECT_TRUE(r.writer.bytes == m.expected);
  }
}

// An "-lh5-" member of exactly one window: one write at the flush with its
// report of 100, no final write, then the final report of 100.
TEST(Driver, Lh5MemberOfExactlyOneWindow) {
  Bytes archive = kit::ReadFile(kit::FixturePath("jlha/lh5-level2.lzh"));
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  host.ReadAll(stream);
  auto members = host.recorder.Members();
  ASSERT_EQ(members.at(4).name, "dir\\window.txt");
  kit::Writer w;
  kit::Progress p;
  int16_t err;
  host.Extract(stream, 4, w, p, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(w.writes, std::vector<uint32_t>{8192});
  EXPECT_EQ(p.reports, (std::vector<uint32_t>{100, 100}));
}

// Every member of every jLHA fixture, byte for byte, through the module.
TEST(Fixtures, JlhaArchivesExtractByteForByte) {
  const char *inputs[] = {"text.txt", "binary.bin", "empty.dat",
                          "one.dat",  "window.txt", "runs.dat"};
  std::map<std::string, Bytes> expected;
  for (const char *f : inputs)
    expected[std::string("dir\\") + f] =
        kit::ReadFile(kit::FixturePath(std::string("jlha/inputs/") + f));
  int archives = 0;
  for (const char *method : {"lh0", "lh1", "lh4", "lh5", "lzs", "lz5", "lz4", "lh6", "lh7"}) {
    for (int level = 0; level <= 2; ++level) {
      std::string name = std::string(method) + "-level" + std::to_string(level) + ".lzh";
      SCOPED_TRACE(name);
      Bytes archive = kit::ReadFile(kit::FixturePath("jlha/" + name));
      ASSERT_FALSE(archive.empty());
      kit::Host host;
      kit::MemoryStream stream(archive);
      ASSERT_EQ(host.Open(stream), 0);
      ASSERT_EQ(host.ReadAll(stream), 0);
      auto members = host.recorder.Members();
      ASSERT_EQ(members.size(), 6u);
      for (uint32_t k = 0; k < members.size(); ++k) {
        kit::Writer w;
        kit::Progress p;
        int16_t err;
        EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
        EXPECT_EQ(err, 0) << members[k].name;
        EXPECT_EQ(w.bytes, expected[members[k].name]) << members[k].name;
        EXPECT_EQ(members[k].size, expected[members[k].name].size());
        EXPECT_EQ(p.reports.back(), 100u);
      }
      ++archives;
    }
  }
  EXPECT_EQ(archives, 27);
}

// "-lh6-" and "-lh7-" members of 67884 bytes with matches from 32768 and
// 65536 bytes back (the far end of each window): the bytes, the window
// handed over in writes of at most 8192 bytes, and one report per window.
TEST(Fixtures, JlhaMatchesFromTheFarEndOfTheWindow) {
  const Bytes expected = kit::ReadFile(kit::FixturePath("jlha/inputs/far.dat"));
  ASSERT_EQ(expected.size(), 67884u);
  // Eight writes of 8192 for the first 65536 bytes (two windows of "-lh6-",
  // one of "-lh7-"), then the rest.
  std::vector<uint32_t> writes(8, 8192);
  writes.push_back(2348);
  struct Case {
    const char *archive;
    std::vector<uint32_t> reports;
  } cases[] = {
      {"jlha/lh6-far.lzh", {48, 96, 100}},
      {"jlha/lh7-far.lzh", {96, 100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.archive);
    Result r = ExtractOne(kit::ReadFile(kit::FixturePath(c.archive)), 0);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.err, 0);
    EXPECT_TRUE(r.writer.bytes == expected);
    EXPECT_EQ(r.writer.writes, writes);
    EXPECT_EQ(r.progress.reports, c.reports);
  }
}

// "-lhx-" members whose matches reach the far end of a 512 KiB and of a
// 1 MiB window (random bytes, then the same bytes again: each match comes
// from a whole window back), written by the kit's encoder of the "-lh5-"
// block format.  Under the name "-lh7-" the same data does not decode to
// them; the encoder is checked on "-lh5-" and "-lh7-" data too.  "-lh4-",
// whose position codes are those of "-lh5-", takes a match from up to 8 KiB
// back as "-lh5-" does (not from within 4 KiB), and "-lh8-" is "-lh7-" data.
TEST(Driver, LhxMatchesFromTheFarEndOfItsWindow) {
  std::mt19937 random(25);
  struct Case {
    const char *method;
    int encoderBits;
    uint32_t span;  // random bytes, repeated once
  } cases[] = {
      {"-lhx-", 19, 1u << 19}, {"-lhx-", 20, 1u << 20}, {"-lh7-", 16, 1u << 16},
      {"-lh5-", 13, 1u << 13}, {"-lh4-", 13, 1u << 13}, {"-lh8-", 16, 1u << 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.encoderBits));
    Bytes original(c.span);
    for (uint8_t &b : original) b = static_cast<uint8_t>(random());
    original.insert(original.end(), original.begin(), original.begin() + c.span / 2);
    const std::string tail = "and a tail of text, text, text to end it.";
    original.insert(original.end(), tail.begin(), tail.end());
    const Bytes packed = kit::EncodeLh5Family(original, c.encoderBits);
    // The repeat is matches, not literals: well under a byte for each byte.
    EXPECT_LT(packed.size(), c.span + c.span / 2 * 3 / 4);
    Member m = Compressed(c.method, packed, original);
    Result r = ExtractOne(kit::Build({m, kit::Stored("N", "next")}), 0);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.err, 0);
    EXPECT_TRUE(r.writer.bytes == original);
    for (uint32_t n : r.writer.writes) EXPECT_LE(n, 8192u);
    if (std::string(c.method) == "-lhx-") {
      m.method = "-lh7-";
      Result lh7 = ExtractOne(kit::Build({m}), 0);
      EXPECT_EQ(lh7.err, 1);
      EXPECT_FALSE(lh7.writer.bytes == original);
    }
    Result next = ExtractOne(kit::Build({m, kit::Stored("N", "next")}), 1);
    EXPECT_EQ(next.writer.bytes, kit::ToBytes("next"));
  }
}

// PMarc (MSX, CP/M) lays its headers out as LHA does: its members list,
// "-pm0-" (stored) extracts, and "-pm1-"/"-pm2-", which the module does not
// decode, are refused without a write, the members after them still
// extracting.  At level 0 and 1, found at the start and after a program.
TEST(Request, PmarcMembersListAndStoredOnesExtract) {
  auto pm = [](const char *method, const char *name, const std::string &content, int level) {
    Member m = kit::Stored(name, content, level);
    m.method = method;
    return m;
  };
  for (int level : {0, 1}) {
    for (size_t programBytes : {size_t{0}, size_t{3000}}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", after " + std::to_string(programBytes));
      const std::vector<Member> members = {
          pm("-pm0-", "README.DOC", "PMarc's stored member\r\n", level),
          pm("-pm2-", "GAME.COM", std::string(300, '\x5a'), level),
          pm("-pm1-", "DATA.BIN", "packed", level),
          pm("-pm0-", "EMPTY", "", level),
      };
      Bytes archive(programBytes, 0xC3);
      const Bytes body = kit::Build(members);
      archive.insert(archive.end(), body.begin(), body.end());
      kit::Host host;
      kit::MemoryStream stream(archive);
      ASSERT_EQ(host.Open(stream, programBytes ? LZHF_TYPE_LZH_SFX : LZHF_TYPE_LZH), 0);
      EXPECT_EQ(host.ReadAll(stream), 0);
      EXPECT_TRUE(host.recorder.SawEnd());
      const auto listed = host.recorder.Members();
      ASSERT_EQ(listed.size(), members.size());
      for (uint32_t k = 0; k < members.size(); ++k) {
        EXPECT_EQ(listed[k].name, members[k].name);
        EXPECT_EQ(listed[k].size, members[k].data.size());
        kit::Writer w;
        kit::Progress p;
        int16_t err = -1;
        EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
        const bool stored = members[k].method == "-pm0-";
        EXPECT_EQ(err, stored ? 0 : 1) << k;
        EXPECT_EQ(w.bytes, stored ? members[k].data : Bytes{}) << k;
        if (!stored) {
          EXPECT_TRUE(w.writes.empty() && p.reports.empty()) << k;
        }
      }
    }
  }
}

// MacLHA members (OS id 'm'): where the first 128 bytes are a MacBinary
// header that holds together, the member lists as the size of its data
// fork and extracts to the data fork alone (the member's CRC covering every
// byte); any other member, and every member of another OS, as stored.
TEST(Request, MacLhaMembersGiveTheirDataFork) {
  Bytes text;
  for (int i = 0; text.size() < 18092; ++i) {
    const std::string line = "line " + std::to_string(i) + " of a MacLHA text file\r";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(18092);
  const Bytes resource(300, 0x52);
  const Bytes plain = kit::ToBytes(std::string(200, 'p'));
  Bytes badCrc = kit::MacBinary("Read Me", text, resource, 2);
  badCrc[125] ^= 1;  // no CRC, and bytes 122-125 not zero: no MacBinary I either
  Bytes tooLong = kit::MacBinary("Read Me", text, {}, 1);
  tooLong[84] = 0xFF;  // a data fork longer than the member
  Bytes trailing = kit::MacBinary("Read Me", text, {}, 1);
  trailing.resize(trailing.size() + 128, 0);  // more than the padded forks
  Bytes longName = kit::MacBinary("Read Me", text, {}, 3);
  longName[1] = 64;
  // Forks of whole 128-byte blocks fill the member to its last byte; one
  // byte less and they run past it.
  const Bytes blocks = Bytes(text.begin(), text.begin() + 1280);
  const Bytes fillII = kit::MacBinary("Read Me", blocks, Bytes(256, 0x52), 2);
  const Bytes fillI = kit::MacBinary("Read Me", blocks, Bytes(256, 0x52), 1);
  const Bytes shortII(fillII.begin(), fillII.end() - 1);
  const Bytes shortI(fillI.begin(), fillI.end() - 1);
  struct Case {
    const char *what;
    std::string method;
    uint8_t os;
    Bytes stored;  // the member's decoded bytes
    Bytes expect;  // what it lists and extracts as
  } cases[] = {
      {"MacBinary II with a resource fork", "-lh0-", 'm',
       kit::MacBinary("Read Me", text, resource, 2), text},
      {"MacBinary III", "-lh0-", 'm', kit::MacBinary("Read Me", text, {}, 3), text},
      {"MacBinary II, a secondary header", "-lh0-", 'm',
       kit::MacBinary("Read Me", text, resource, 2, 130), text},
      {"MacBinary I", "-lh0-", 'm', kit::MacBinary("Read Me", text, resource, 1), text},
      {"MacBinary II, \"-lh5-\"", "-lh5-", 'm', kit::MacBinary("Read Me", text, resource, 2), text},
      {"MacBinary I, \"-lhx-\"", "-lhx-", 'm', kit::MacBinary("Read Me", text, {}, 1), text},
      {"an empty data fork", "-lh0-", 'm', kit::MacBinary("Icon", {}, resource, 2), {}},
      {"non-Mac setting: no header", "-lh5-", 'm', text, text},
      {"shorter than a header", "-lh0-", 'm', plain, plain},
      {"another OS", "-lh0-", 'M', kit::MacBinary("Read Me", text, {}, 2),
       kit::MacBinary("Read Me", text, {}, 2)},
      {"a CRC that does not match", "-lh0-", 'm', badCrc, badCrc},
      {"MacBinary I, forks past the member", "-lh0-", 'm', tooLong, tooLong},
      {"MacBinary I, bytes past the forks", "-lh0-", 'm', trailing, trailing},
      {"MacBinary III, a name of 64 bytes", "-lh0-", 'm', longName, longName},
      {"MacBinary II, \"-lz4-\"", "-lz4-", 'm', kit::MacBinary("Read Me", text, resource, 2), text},
      {"MacBinary I, \"-pm0-\"", "-pm0-", 'm', kit::MacBinary("Read Me", text, resource, 1), text},
      {"MacBinary II, forks that fill the member", "-lh0-", 'm', fillII, blocks},
      {"MacBinary I, forks that fill the member", "-lh0-", 'm', fillI, blocks},
      {"MacBinary II, forks a byte past the member", "-lh0-", 'm', shortII, shortII},
      {"MacBinary I, forks a byte past the member", "-lh0-", 'm', shortI, shortI},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The stored methods: "-lh0-", "-lz4-" and PMarc's "-pm0-".
    const bool stored = c.method != "-lh5-" && c.method != "-lhx-";
    Member m =
        stored ? kit::Stored("Read Me", std::string(c.stored.begin(), c.stored.end()), 1)
        : c.method == "-lh5-"
            ? Compressed(c.method, kit::EncodeLh5Family(c.stored, 13), c.stored, 1, "Read Me")
            : Compressed(c.method, kit::EncodeLh5Family(c.stored, 20), c.stored, 1, "Read Me");
    m.method = c.method;
    m.os = c.os;
    m.tail = 25;
    Member damaged = m;
    damaged.crc = kit::Crc16(c.stored) ^ 0x0100;
    const Bytes archive = kit::Build({m, damaged, kit::Stored("NEXT", "n")});
    kit::Host host;
    kit::MemoryStream stream(archive);
    ASSERT_EQ(host.Open(stream), 0);
    EXPECT_EQ(host.ReadAll(stream), 0);
    const auto listed = host.recorder.Members();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].size, c.expect.size());
    EXPECT_EQ(listed[1].size, c.expect.size());
    EXPECT_EQ(listed[2].name, "NEXT");
    EXPECT_EQ(listed[2].size, 1u);
    for (uint32_t k : {0u, 1u}) {
      kit::Writer w;
      kit::Progress p;
      int16_t err = -1;
      EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
      EXPECT_EQ(err, k == 0 ? 0 : 1) << k;  // the CRC is of every byte stored
      if (k == 0) {
        EXPECT_TRUE(w.bytes == c.expect);
      }
      for (uint32_t n : w.writes) EXPECT_TRUE(n >= 1 && n <= 8192) << n;
    }
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    host.Extract(stream, 2, w, p, &err);
    EXPECT_EQ(w.bytes, kit::ToBytes("n"));
  }
}

// A MacLHA member cut short before 128 bytes of it were decoded (or, when
// stored, read) cannot show a MacBinary header: the writer gets every byte
// its data held, as from the same member of another OS.  Before, the
// writer in front of the host's kept them while it waited for the 128th
// byte, and the host got nothing.
TEST(Request, ACutMacLhaMemberHandsOverWhatItsDataHeld) {
  Bytes text;
  for (int i = 0; text.size() < 3000; ++i) {
    const std::string line = "line " + std::to_string(i) + " of a cut file\r";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(3000);
  const Bytes stored = kit::ToBytes(std::string(text.begin(), text.end()));
  for (const char *method : {"-lh0-", "-lh5-", "-lz5-"}) {
    const std::string name = method;
    const Bytes packed = name == "-lh0-" ? stored
                         : name == "-lh5-"
                             ? kit::EncodeLh5Family(text, 13)
                             : kit::EncodeLz5(Bytes(text.begin(), text.begin() + 600));
    const Bytes original = name == "-lz5-" ? Bytes(text.begin(), text.begin() + 600) : text;
    size_t shortOnes = 0;
    for (size_t kept = 1; kept < packed.size(); kept += 5) {
      SCOPED_TRACE(name + ", data cut after " + std::to_string(kept) + " bytes");
      Bytes got[2];
      for (int mac = 0; mac < 2; ++mac) {
        Member m = name == "-lh0-" ? kit::Stored("CUT", std::string(text.begin(), text.end()), 1)
                                   : kit::Compressed(method, packed, original, 1, "CUT");
        m.os = mac ? 'm' : 'M';
        m.tail = 25;
        const Bytes archive = kit::Build({m});
        kit::Host host;
        kit::MemoryStream stream(archive);
        ASSERT_EQ(host.Open(stream), 0);
        host.ReadAll(stream);
        stream.endAt = kit::Header(m).size() + kept;
        kit::Writer w;
        kit::Progress p;
        int16_t err = -1;
        ASSERT_EQ(host.Extract(stream, 0, w, p, &err), 0);
        EXPECT_EQ(err, 1);
        got[mac] = w.bytes;
      }
      EXPECT_EQ(got[1], got[0]);
      if (!got[0].empty() && got[0].size() < 128) ++shortOnes;
    }
    EXPECT_GT(shortOnes, 0u) << "no cut gave fewer than 128 bytes";
  }
}

// A MacLHA member cut short after its first 128 bytes lists as those
// bytes show, whatever its method, as it extracts: the size of its data
// fork where they are a MacBinary header.  Before, a compressed one listed
// as its whole size (the look at its first bytes failed at the cut, and the
// decode of what its data held began at the next header's offset), while a
// stored one listed as its data fork.  Cut before its 128th byte, it lists
// as stored.
TEST(Listing, ACutMacLhaMemberListsAsItsFirstBytesShow) {
  Bytes text;
  for (int i = 0; text.size() < 3000; ++i) {
    const std::string line = "line " + std::to_string(i) + " of a cut file\r";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(3000);
  const Bytes mac = kit::MacBinary("Read Me", text, Bytes(200, 0x52), 2);
  for (const char *method : {"-lh0-", "-lh5-", "-lh7-", "-lhx-"}) {
    const std::string name = method;
    const Bytes packed = name == "-lh0-"   ? mac
                         : name == "-lh5-" ? kit::EncodeLh5Family(mac, 13)
                         : name == "-lh7-" ? kit::EncodeLh5Family(mac, 16)
                                           : kit::EncodeLh5Family(mac, 20);
    Member m = name == "-lh0-" ? kit::Stored("CUT", std::string(mac.begin(), mac.end()), 1)
                               : kit::Compressed(method, packed, mac, 1, "CUT");
    m.os = 'm';
    m.tail = 25;
    const Bytes archive = kit::Build({m});
    for (size_t kept : {size_t{3}, packed.size() / 2, packed.size() - 1}) {
      SCOPED_TRACE(name + ", data cut after " + std::to_string(kept) + " of " +
                   std::to_string(packed.size()) + " bytes");
      kit::Host host;
      kit::MemoryStream stream(Bytes(
          archive.begin(), archive.begin() + static_cast<long>(kit::Header(m).size() + kept)));
      ASSERT_EQ(host.Open(stream), 0);
      EXPECT_EQ(host.ReadAll(stream), 1);  // the data runs past the end
      const auto listed = host.recorder.Members();
      ASSERT_EQ(listed.size(), 1u);
      kit::Writer w;
      kit::Progress p;
      int16_t err = -1;
      ASSERT_EQ(host.Extract(stream, 0, w, p, &err), 0);
      EXPECT_EQ(err, 1);
      if (kept == 3) {
        EXPECT_EQ(listed[0].size, mac.size());
        EXPECT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), mac.begin()));
      } else {
        EXPECT_EQ(listed[0].size, text.size());
        EXPECT_GT(w.bytes.size(), 0u);
        EXPECT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), text.begin()));
      }
    }
  }
}

// What the listing of MacLHA members costs: each member of OS 'm' is read
// once more, from its data, for its first 128 bytes (one read: a stored
// member's 128 bytes, or the compressed data's first block); members of
// other systems are not.
TEST(Listing, MacLhaMembersCostOneReadMoreEach) {
  Bytes text(4000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + i % 23);
  const Bytes mac = kit::MacBinary("Text", text, {}, 2);
  auto reads = [&](uint8_t os) {
    std::vector<Member> members;
    for (int i = 0; i < 10; ++i) {
      Member m =
          i % 2
              ? kit::Stored("S" + std::to_string(i), std::string(mac.begin(), mac.end()), 1)
              : Compressed("-lh5-", kit::EncodeLh5Family(mac, 13), mac, 1, "C" + std::to_string(i));
      m.os = os;
      m.tail = 25;
      members.push_back(m);
    }
    kit::Host host;
    kit::MemoryStream stream(kit::Build(members));
    EXPECT_EQ(host.Open(stream), 0);
    const int before = stream.reads;
    EXPECT_EQ(host.ReadAll(stream), 0);
    for (const auto &m : host.recorder.Members())
      EXPECT_EQ(m.size, os == 'm' ? text.size() : mac.size());
    return stream.reads - before;
  };
  EXPECT_EQ(reads('m') - reads('M'), 10);
}

}  // namespace
