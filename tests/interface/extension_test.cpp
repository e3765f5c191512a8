// SPDX-License-Identifier: MIT
// The extension through the exports: the entry records of every header,
// with the facts each header holds, the calls' refusals, and a host that
// never calls the extension seeing the listing unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "host.h"
#include "lzhfilter/lzhfilter_ext.h"
#include "platform/global_memory.h"
#include "sparse_stream.h"

namespace {

using kit::Bytes;
using kit::ExtHeader;
using kit::Member;

// An entry record with its texts copied out of the call.
struct Entry {
  LzhxEntry e;
  std::string path, storedName, linkTarget, comment, user, group;
};

struct Entries {
  std::vector<Entry> list;
  int reentered = -1;  // what a call back into the instance answered
  FilterProc *proc = nullptr;
  LzhxSetEntryRoutineFn set = nullptr;
};

int32_t LZHF_CALL Collect(const LzhxEntry *e, uintptr_t user) {
  auto *out = reinterpret_cast<Entries *>(user);
  Entry copy;
  std::memset(&copy.e, 0, sizeof copy.e);
  std::memcpy(&copy.e, e, e->size < sizeof copy.e ? e->size : sizeof copy.e);
  copy.path.assign(e->path, e->pathLength);
  copy.storedName.assign(e->storedName, e->storedNameLength);
  copy.linkTarget.assign(e->linkTarget, e->linkTargetLength);
  copy.comment.assign(e->comment, e->commentLength);
  copy.user = e->user;
  copy.group = e->group;
  out->list.push_back(copy);
  if (out->set) out->reentered = out->set(nullptr, 0, out->proc);
  return 0;
}

struct Extension {
  LzhxVersionFn version;
  LzhxSetEntryRoutineFn setEntryRoutine;
  LzhxLastErrorFn lastError;
};

Extension Find(const kit::Module &module) {
  return {reinterpret_cast<LzhxVersionFn>(module.Symbol("LzhxVersion")),
          reinterpret_cast<LzhxSetEntryRoutineFn>(module.Symbol("LzhxSetEntryRoutine")),
          reinterpret_cast<LzhxLastErrorFn>(module.Symbol("LzhxLastError"))};
}

// Lists archive with the entry routine registered.
std::vector<Entry> ListEntries(const Bytes &archive, kit::Recorder *recorder = nullptr) {
  kit::Host host;
  const Extension x = Find(host.module);
  Entries entries;
  EXPECT_EQ(x.setEntryRoutine(&Collect, reinterpret_cast<uintptr_t>(&entries), host.proc), LZHX_OK);
  kit::MemoryStream stream(archive);
  EXPECT_EQ(host.Open(stream), 0);
  EXPECT_EQ(host.ReadAll(stream), LZHF_READ_CONTINUE);
  EXPECT_EQ(x.lastError(host.proc), LZHX_OK);
  if (recorder) *recorder = host.recorder;
  return entries.list;
}

Bytes Le(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

Bytes Cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Extension, IsExportedAndVersioned) {
  kit::Host host;
  const Extension x = Find(host.module);
  ASSERT_NE(x.version, nullptr);
  ASSERT_NE(x.setEntryRoutine, nullptr);
  ASSERT_NE(x.lastError, nullptr);
  EXPECT_EQ(x.version(), static_cast<uint32_t>(LZHX_VERSION));
  EXPECT_EQ(x.setEntryRoutine(&Collect, 0, nullptr), LZHX_E_REFUSED);
  EXPECT_EQ(x.lastError(nullptr), LZHX_E_REFUSED);
  EXPECT_EQ(x.lastError(host.proc), LZHX_OK);
}

// A level-2 Unix member with every extended header a Unix or Windows
// writer adds, a directory and a symbolic link between members, in archive
// order; the members keep their numbers and the listing its records.
TEST(Extension, EveryEntryWithWhatItsHeadersHold) {
  Member file = kit::Stored("a.txt", "hello", 2);
  file.os = 'U';
  file.unixTime = 1700000000;
  file.ext = {
      {0x02, kit::ToBytes("docs\xFF")},
      {0x50, Le(0100644, 2)},
      {0x51, Cat(Le(100, 2), Le(1000, 2))},  // gid, then uid
      {0x52, kit::ToBytes("staff")},
      {0x53, kit::ToBytes("alice")},
      {0x3F, kit::ToBytes("a comment")},
      {0x41, Cat(Cat(Le(0x01D0000000000001ull, 8), Le(0x01D0000000000002ull, 8)),
                 Le(0x01D0000000000003ull, 8))},
  };
  Member dir = kit::Stored("", "", 2);
  dir.method = "-lhd-";
  dir.os = 'U';
  dir.noLevel2Name = true;
  dir.ext = {{0x02, kit::ToBytes("docs\xFF")}, {0x50, Le(040755, 2)}};
  // LHa for UNIX writes a link as "-lhd-" named "link|target", split at
  // its last '/' into the directory and the file-name header.
  Member link = kit::Stored("y", "", 2);
  link.method = "-lhd-";
  link.os = 'U';
  link.ext = {{0x02, kit::ToBytes("docs\xFFlatest|..\xFFx\xFF")}, {0x50, Le(0120777, 2)}};
  Member packed = kit::Stored("b.bin", "", 2);
  packed.method = "-pm2-";
  packed.data = kit::ToBytes("xxxx");
  packed.uncompressedSize = 10;
  const Bytes archive = kit::Build({dir, file, link, packed});

  kit::Recorder withRoutine;
  const std::vector<Entry> entries = ListEntries(archive, &withRoutine);
  ASSERT_EQ(entries.size(), 4u);

  const LzhxEntry &d = entries[0].e;
  EXPECT_EQ(d.size, sizeof(LzhxEntry));
  EXPECT_EQ(d.kind, static_cast<uint32_t>(LZHX_KIND_DIRECTORY));
  EXPECT_EQ(d.memberNumber, LZHX_NOT_LISTED);
  EXPECT_EQ(entries[0].path, "docs\\");
  EXPECT_EQ(std::string(d.method), "-lhd-");
  EXPECT_EQ(d.unixMode, 040755u);
  EXPECT_EQ(d.headerOffset, 0u);

  const Entry &f = entries[1];
  EXPECT_EQ(f.e.kind, static_cast<uint32_t>(LZHX_KIND_FILE));
  EXPECT_EQ(f.e.memberNumber, 0u);
  EXPECT_EQ(f.path, "docs\\a.txt");
  EXPECT_EQ(f.storedName,
            "docs\xFF"
            "a.txt");
  EXPECT_EQ(std::string(f.e.method), "-lh0-");
  EXPECT_EQ(f.e.headerLevel, 2);
  EXPECT_EQ(f.e.osId, 'U');
  EXPECT_EQ(f.e.attribute, 0x20);
  EXPECT_EQ(f.e.packedSize, 5u);
  EXPECT_EQ(f.e.originalSize, 5u);
  EXPECT_EQ(f.e.listedSize, 5u);
  EXPECT_EQ(f.e.crc, kit::Crc16(kit::ToBytes("hello")));
  EXPECT_EQ(f.e.unixTime, 1700000000);
  EXPECT_EQ(f.e.unixMode, 0100644u);
  EXPECT_EQ(f.e.uid, 1000u);
  EXPECT_EQ(f.e.gid, 100u);
  EXPECT_EQ(f.user, "alice");
  EXPECT_EQ(f.group, "staff");
  EXPECT_EQ(f.comment, "a comment");
  EXPECT_EQ(f.e.windowsCreated, 0x01D0000000000001ull);
  EXPECT_EQ(f.e.windowsModified, 0x01D0000000000002ull);
  EXPECT_EQ(f.e.windowsAccessed, 0x01D0000000000003ull);
  const uint32_t all = LZHX_HAS_CRC | LZHX_HAS_UNIX_TIME | LZHX_HAS_UNIX_MODE |
                       LZHX_HAS_UNIX_OWNER | LZHX_HAS_USER | LZHX_HAS_GROUP |
                       LZHX_HAS_WINDOWS_TIMES | LZHX_DECODES;
  EXPECT_EQ(f.e.flags, all);
  EXPECT_EQ(f.e.headerOffset, static_cast<uint64_t>(kit::Header(dir).size()));

  const Entry &l = entries[2];
  EXPECT_EQ(l.e.kind, static_cast<uint32_t>(LZHX_KIND_SYMLINK));
  EXPECT_EQ(l.e.memberNumber, LZHX_NOT_LISTED);
  EXPECT_EQ(l.path, "docs\\latest");
  EXPECT_EQ(l.linkTarget, "..\\x\\y");

  const Entry &p = entries[3];
  EXPECT_EQ(p.e.memberNumber, 1u);
  EXPECT_EQ(std::string(p.e.method), "-pm2-");
  EXPECT_EQ(p.e.flags & LZHX_DECODES, 0u);
  EXPECT_EQ(p.e.packedSize, 4u);
  EXPECT_EQ(p.e.originalSize, 10u);

  // The same routines' calls, in the same order, with and without the
  // entry routine.
  kit::Host plain;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(plain.Open(stream), 0);
  ASSERT_EQ(plain.ReadAll(stream), LZHF_READ_CONTINUE);
  ASSERT_EQ(plain.recorder.calls.size(), withRoutine.calls.size());
  for (size_t i = 0; i < plain.recorder.calls.size(); ++i) {
    EXPECT_EQ(plain.recorder.calls[i].slot, withRoutine.calls[i].slot) << i;
    EXPECT_EQ(plain.recorder.calls[i].text, withRoutine.calls[i].text) << i;
    EXPECT_EQ(plain.recorder.calls[i].value, withRoutine.calls[i].value) << i;
  }
  EXPECT_EQ(plain.recorder.Members().size(), 2u);
}

// Level 0: the Unix tail's time, mode and owner; Amiga LhA's comment after a
// NUL in the name.  The 64-bit sizes of header 0x42.
TEST(Extension, OlderLevelsAndLargeSizes) {
  Member unix0 = kit::Stored("u.txt", "unix", 0);
  unix0.tail = 34;
  unix0.unixTime = 1234567890;
  Member amiga = kit::Stored(std::string("pic.iff\0A picture", 17), "data", 0);
  amiga.os = 'A';
  Member large = kit::Stored("big", "", 2);
  large.data = kit::ToBytes("zz");
  large.ext = {{0x42, Cat(Le(2, 8), Le(5000000000ull, 8))}};
  const std::vector<Entry> entries = ListEntries(kit::Build({unix0, amiga, large}));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].e.unixTime, 1234567890);
  EXPECT_NE(entries[0].e.flags & LZHX_HAS_UNIX_TIME, 0u);
  EXPECT_NE(entries[0].e.flags & LZHX_HAS_UNIX_MODE, 0u);
  EXPECT_EQ(entries[1].path, "pic.iff");
  EXPECT_EQ(entries[1].comment, "A picture");
  EXPECT_EQ(entries[1].e.flags & (LZHX_HAS_UNIX_TIME | LZHX_HAS_UNIX_MODE), 0u);
  EXPECT_EQ(entries[2].e.packedSize, 2u);
  EXPECT_EQ(entries[2].e.originalSize, 5000000000ull);
  EXPECT_EQ(entries[2].e.listedSize, 0xFFFFFFFFu);
}

// At level 1 the compressed-size field counts the extended headers after
// the base header: the packed size is the data's alone.
TEST(Extension, TheLevel1PackedSizeLeavesTheExtendedHeadersOut) {
  Member plain = kit::Stored("plain.txt", "seven b", 1);
  Member extended = kit::Stored("ext.txt", "seven b", 1);
  extended.ext = {{0x50, Le(0100644, 2)}, {0x54, Le(1600000000, 4)}};
  Member link = kit::Symlink("link", "target", 1);
  const std::vector<Entry> entries = ListEntries(kit::Build({plain, extended, link}));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].e.packedSize, 7u);
  EXPECT_EQ(entries[1].e.packedSize, 7u);
  EXPECT_EQ(entries[2].e.packedSize, 0u);
}

// A call back into the instance from the entry routine is refused, and the
// listing goes on.
TEST(Extension, TheEntryRoutineCannotCallBackIn) {
  kit::Host host;
  const Extension x = Find(host.module);
  Entries entries;
  entries.proc = host.proc;
  entries.set = x.setEntryRoutine;
  ASSERT_EQ(x.setEntryRoutine(&Collect, reinterpret_cast<uintptr_t>(&entries), host.proc), LZHX_OK);
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "1"), kit::Stored("B", "2")}));
  ASSERT_EQ(host.Open(stream), 0);
  EXPECT_EQ(host.ReadAll(stream), LZHF_READ_CONTINUE);
  EXPECT_EQ(entries.list.size(), 2u);
  EXPECT_EQ(entries.reentered, LZHX_E_REFUSED);
}

}  // namespace

namespace {

// Why a call failed, as LzhxLastError tells it, beside the results of the
// twenty calls, which stay as they are.
TEST(Extension, LastErrorTellsFailuresApart) {
  Member packed = kit::Stored("GAME.COM", std::string(300, 'Z'));
  packed.method = "-pm2-";
  Member unknown = kit::Stored("X.BIN", "abc");
  unknown.method = "-lq9-";
  Member broken = kit::Stored("BAD.TXT", "hello");
  broken.crc = 0x1234;
  const Bytes archive = kit::Build({kit::Stored("OK.TXT", "fine"), packed, unknown, broken});
  struct Case {
    uint32_t member;
    int16_t error;
    int32_t last;
  } cases[] = {
      {0, 0, LZHX_OK},        {1, 1, LZHX_E_METHOD},  {2, 1, LZHX_E_METHOD},
      {3, 1, LZHX_E_DAMAGED}, {4, 1, LZHX_E_REFUSED},  // no such member
      {0, 0, LZHX_OK},                                 // and the next call starts afresh
  };
  kit::Host host;
  const Extension x = Find(host.module);
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  ASSERT_EQ(host.ReadAll(stream), LZHF_READ_CONTINUE);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.member);
    kit::Writer writer;
    kit::Progress progress;
    int16_t error = -1;
    host.Extract(stream, c.member, writer, progress, &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(x.lastError(host.proc), c.last);
  }

  // The listing and the open.
  Bytes damaged = archive;
  damaged[kit::Header(kit::Stored("OK.TXT", "fine")).size() + 4 + 3] ^=
      0x40;  // the 2nd header's method
  kit::Host lister;
  kit::MemoryStream damagedStream(damaged);
  ASSERT_EQ(lister.Open(damagedStream), 0);
  EXPECT_EQ(lister.ReadAll(damagedStream), LZHF_READ_FAILED);
  EXPECT_EQ(x.lastError(lister.proc), LZHX_E_DAMAGED);
  kit::Host opener;
  kit::MemoryStream noise(Bytes(4000, 0x55));
  EXPECT_EQ(opener.Open(noise, LZHF_TYPE_LZH_SFX), LZHF_E_NO_ARCHIVE);
  EXPECT_EQ(x.lastError(opener.proc), LZHX_E_NO_ARCHIVE);
  EXPECT_EQ(opener.Open(noise, 999), LZHF_E_BAD_FILE_TYPE);
  EXPECT_EQ(x.lastError(opener.proc), LZHX_E_REFUSED);
}

}  // namespace

namespace {

// A sparse archive of `total` bytes: stored members whose headers lie at
// the given offsets, each member's data (zeros) running to the next header,
// and a small member with text at the last offset.
struct Sparse {
  kit::SparseStream stream;
  std::vector<uint64_t> at;
  explicit Sparse(const std::vector<uint64_t> &offsets) : stream(offsets.back() + 64), at(offsets) {
    for (size_t i = 0; i + 1 < offsets.size(); ++i) {
      // Its sizes in header 0x42 (64 bits) and, cut to 32, in the base
      // header; the header's length does not depend on them.
      Member m = kit::Stored("BIG" + std::to_string(i), "", 2);
      m.crc = 0;
      m.ext = {{0x42, Bytes(16, 0)}};
      const uint64_t data = offsets[i + 1] - offsets[i] - kit::Header(m).size();
      m.ext = {{0x42, Cat(Le(data, 8), Le(data, 8))}};
      m.compressedSize = static_cast<int64_t>(data & 0xFFFFFFFFu);
      m.uncompressedSize = static_cast<int64_t>(data & 0xFFFFFFFFu);
      stream.Place(offsets[i], kit::Header(m));
    }
    Bytes last = kit::Build({kit::Stored("last.txt", "the end", 2)});
    stream.Place(offsets.back(), last);
  }
};

// Archives past 2 and 4 GiB: through the 32-bit stream (offsets taken as
// unsigned) up to 4 GiB, past it through the 64-bit stream, which lists and
// extracts the member after 5 GB; the 32-bit stream says the offset is out
// of its reach, not damage.  The positions past 4 GiB come whole through
// LzhxGetPosition; VwGetData says it cannot hold them.
TEST(Extension, ArchivesPastTwoAndFourGiB) {
  const uint64_t two = 2200000000ull, five = 5000000000ull;
  struct Case {
    std::vector<uint64_t> offsets;
    bool wide;
    int16_t result;
    size_t members;
    int32_t why;
  } cases[] = {
      {{0, two}, false, LZHF_READ_CONTINUE, 2, LZHX_OK},
      {{0, two}, true, LZHF_READ_CONTINUE, 2, LZHX_OK},
      {{0, two, five}, true, LZHF_READ_CONTINUE, 3, LZHX_OK},
      {{0, two, five}, false, LZHF_READ_FAILED, 1, LZHX_E_OUT_OF_REACH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.offsets.back()) + (c.wide ? " wide" : " narrow"));
    Sparse archive(c.offsets);
    kit::Host host;
    const Extension x = Find(host.module);
    const auto setStream =
        reinterpret_cast<LzhxSetStream64Fn>(host.module.Symbol("LzhxSetStream64"));
    const auto getPosition =
        reinterpret_cast<LzhxGetPositionFn>(host.module.Symbol("LzhxGetPosition"));
    ASSERT_NE(setStream, nullptr);
    if (c.wide) {
      ASSERT_EQ(setStream(archive.stream.stream64(), host.proc), LZHX_OK);
    }
    Entries entries;
    ASSERT_EQ(x.setEntryRoutine(&Collect, reinterpret_cast<uintptr_t>(&entries), host.proc),
              LZHX_OK);
    // The host's own stream object is unused once a 64-bit one is set.
    kit::MemoryStream unused;
    HostStream *narrow = c.wide ? unused.stream() : archive.stream.stream();
    FileInformation info;
    ASSERT_EQ(host.module.Fn<VwStreamOpenFn>(LZHF_ENTRY_STREAM_OPEN)(narrow, LZHF_TYPE_LZH,
                                                                     "big.lzh", &info, host.proc),
              LZHF_OK);
    int16_t r;
    do {
      r = host.module.Fn<VwStreamReadFn>(LZHF_ENTRY_STREAM_READ)(narrow, host.proc);
    } while (r == LZHF_READ_CONTINUE && !host.recorder.SawEnd());
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(x.lastError(host.proc), c.why);
    ASSERT_EQ(entries.list.size(), c.members);
    for (size_t i = 0; i < c.members; ++i) EXPECT_EQ(entries.list[i].e.headerOffset, c.offsets[i]);
    if (c.members == c.offsets.size()) {
      EXPECT_EQ(entries.list[0].e.originalSize, entries.list[0].e.packedSize);
      EXPECT_GT(entries.list[0].e.packedSize, c.offsets[1] - 100);
      EXPECT_EQ(entries.list[0].e.listedSize,
                std::min<uint64_t>(entries.list[0].e.originalSize, 0xFFFFFFFFu));
      // The last member extracts from where it lies.
      kit::Writer writer;
      kit::Progress progress;
      int16_t error = -1;
      LzhMemHandle request = kit::NewRequest(writer.writer(), static_cast<uint32_t>(c.members - 1));
      host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(narrow, request, &kit::Progress::Routine,
                                                           progress.user(), &error, 0, host.proc);
      LzhMemFree(request);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(writer.bytes, kit::ToBytes("the end"));
      EXPECT_EQ(x.lastError(host.proc), LZHX_OK);
    }
    LzhxPosition p;
    p.size = sizeof p;
    ASSERT_EQ(getPosition(&p, host.proc), LZHX_OK);
    ReadPosition narrowPosition = host.GetData();
    if (p.nextHeaderOffset > 0xFFFFFFFFu)
      EXPECT_EQ(narrowPosition.nextHeaderOffset, 0xFFFFFFFFu);
    else
      EXPECT_EQ(narrowPosition.nextHeaderOffset, p.nextHeaderOffset);
    host.module.Fn<VwStreamCloseFn>(LZHF_ENTRY_STREAM_CLOSE)(nullptr, host.proc);
  }
}

}  // namespace

namespace {

// The faults of the 64-bit stream, past 4 GiB: a read, a seek or a tell
// that fails is the stream's failure, never the archive's end nor damage,
// in the listing and in the extraction.
TEST(Extension, TheFailuresOfThe64BitStream) {
  const uint64_t two = 2500000000ull, five = 5000000000ull;
  struct Case {
    const char *what;
    uint64_t readsFrom, seeksFrom, tellsFrom;
    bool listed;     // the listing gets through, and the extraction fails
    size_t members;  // else the members listed before it stops (the one
                     // whose next header cannot be reached is not listed)
  } cases[] = {
      {"a read of the last header", five, UINT64_MAX, UINT64_MAX, false, 2},
      {"a read of the last member's data", five + 30, UINT64_MAX, UINT64_MAX, true, 3},
      {"a seek to the last header", UINT64_MAX, five, UINT64_MAX, false, 1},
      {"a tell at the last header", UINT64_MAX, UINT64_MAX, five, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sparse archive({0, two, five});
    kit::Host host;
    const Extension x = Find(host.module);
    const auto setStream =
        reinterpret_cast<LzhxSetStream64Fn>(host.module.Symbol("LzhxSetStream64"));
    ASSERT_EQ(setStream(archive.stream.stream64(), host.proc), LZHX_OK);
    kit::MemoryStream unused;
    ASSERT_EQ(host.Open(unused), LZHF_OK);
    // The faults start after the open, which reads at 0.
    archive.stream.failReadsFrom = c.readsFrom;
    archive.stream.failSeeksFrom = c.seeksFrom;
    archive.stream.failTellsFrom = c.tellsFrom;
    if (!c.listed) {
      EXPECT_EQ(host.ReadAll(unused), LZHF_READ_FAILED);
      EXPECT_TRUE(host.recorder.SawFailure());
      EXPECT_FALSE(host.recorder.SawEnd());
      EXPECT_EQ(host.recorder.Members().size(), c.members);
      EXPECT_EQ(x.lastError(host.proc), LZHX_E_STREAM);
      continue;
    }
    archive.stream.failReadsFrom = UINT64_MAX;
    ASSERT_EQ(host.ReadAll(unused), LZHF_READ_CONTINUE);
    archive.stream.failReadsFrom = c.readsFrom;
    kit::Writer writer;
    kit::Progress progress;
    int16_t error = -1;
    host.Extract(unused, 2, writer, progress, &error);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(x.lastError(host.proc), LZHX_E_STREAM);
  }
}

}  // namespace
