// SPDX-License-Identifier: MIT
// Opening plain and self-extracting archives: results, the scan for the first
// header, the file-information record, allocation failures and the close.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "archive_builder.h"
#include "host.h"
#include "memory_controls.h"

namespace {

using kit::Bytes;

// A program of `offset` bytes (no header inside) followed by an archive.
Bytes SelfExtracting(size_t offset, const Bytes &archive) {
  Bytes out(offset, 0x90);
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

TEST(Open, PlainArchiveFillsFileInformation) {
  kit::Host host;
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "x")}));
  FileInformation info;
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(host.Open(stream, LZHF_TYPE_LZH, "a.lzh", &info), LZHF_OK);
  EXPECT_EQ(info.classNumber, 5u);
  EXPECT_EQ(info.flags, 0x10100u);
  EXPECT_STREQ(info.typeName, "LZH Compress");
  EXPECT_EQ(stream.reads, 0);  // nothing is read at open
  EXPECT_EQ(host.GetData().nextHeaderOffset, 0u);
}

TEST(Open, RefusesOtherFileTypes) {
  REQUIRE_MEMORY_CONTROLS();
  long before = kit::LiveBlocks();
  kit::Host host;
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "x")}));
  FileInformation info;
  std::memset(&info, 0xEE, sizeof info);
  for (uint32_t type : {0u, 1812u, 1815u}) {
    EXPECT_EQ(host.Open(stream, type, "a", &info), LZHF_E_BAD_FILE_TYPE);
    EXPECT_EQ(kit::LiveBlocks(), before + 1);  // the instance only
    EXPECT_EQ(info.classNumber, 0xEEEEEEEEu);
  }
}

// File type 1813 is the host's word that a header starts at offset 0: given
// for a self-extracting program, the open succeeds without reading, and the
// listing stops at once as damaged at offset 0 (slot 20, result 1, no
// member); the same file as 1814 lists its member.
TEST(Open, PlainTypeOnASelfExtractingProgramIsDamageAtOffsetZero) {
  const Bytes file = SelfExtracting(1000, kit::Build({kit::Stored("A", "hello")}));
  kit::Host host;
  kit::MemoryStream stream(file);
  ASSERT_EQ(host.Open(stream, LZHF_TYPE_LZH), LZHF_OK);
  EXPECT_EQ(stream.reads, 0);
  EXPECT_EQ(host.GetData().nextHeaderOffset, 0u);
  EXPECT_EQ(host.ReadAll(stream), 1);
  EXPECT_TRUE(host.recorder.SawFailure());
  EXPECT_FALSE(host.recorder.SawEnd());
  EXPECT_TRUE(host.recorder.Members().empty());
  EXPECT_EQ(host.GetData().nextHeaderOffset, 0u);

  kit::Host sfx;
  kit::MemoryStream again(file);
  ASSERT_EQ(sfx.Open(again, LZHF_TYPE_LZH_SFX), LZHF_OK);
  EXPECT_EQ(sfx.GetData().nextHeaderOffset, 1000u);
  EXPECT_EQ(sfx.ReadAll(again), 0);
  ASSERT_EQ(sfx.recorder.Members().size(), 1u);
  EXPECT_EQ(sfx.recorder.Members()[0].name, "A");
}

// The scan examines every start in the first 256 KiB, block by block: a
// header at 36 KiB (a Windows stub) or across a block boundary is found,
// one at 256 KiB is not.
TEST(Open, SelfExtractingScanBoundaries) {
  Bytes archive = kit::Build({kit::Stored("A", "hello")});
  kit::Member minimal = kit::Stored("", "");
  minimal.tail = 20;
  Bytes smallest = kit::Build({minimal}, false);  // a header of 22 bytes
  struct Case {
    const char *what;
    Bytes file;
    int16_t result;
    uint32_t start;
  } cases[] = {
      {"plain archive opened as 1814", archive, LZHF_OK, 0},
      {"header at 100", SelfExtracting(100, archive), LZHF_OK, 100},
      {"header at 4076", SelfExtracting(4076, archive), LZHF_OK, 4076},
      {"header at 8171, the last start of the first block", SelfExtracting(8171, archive), LZHF_OK,
       8171},
      {"header at 8172, across the first block's end", SelfExtracting(8172, archive), LZHF_OK,
       8172},
      {"windows-stub-36k", SelfExtracting(36 * 1024, archive), LZHF_OK, 36 * 1024},
      {"header at 262143, the last start examined", SelfExtracting(262143, archive), LZHF_OK,
       262143},
      {"header at 262144", SelfExtracting(262144, archive), LZHF_E_NO_ARCHIVE, 0},
      {"20 bytes only", Bytes(archive.begin(), archive.begin() + 20), LZHF_E_NO_ARCHIVE, 0},
      {"21 bytes: start 0 examined, its header cut short",
       Bytes(archive.begin(), archive.begin() + 21), LZHF_E_NO_ARCHIVE, 0},
      {"a header of 22 bytes and nothing after it", smallest, LZHF_OK, 0},
      {"empty file", Bytes(), LZHF_E_NO_ARCHIVE, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit::Host host;
    kit::MemoryStream stream(c.file);
    FileInformation info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(host.Open(stream, LZHF_TYPE_LZH_SFX, "x.exe", &info), c.result);
    for (uint32_t size : stream.readSizes) EXPECT_LE(size, 8192u);  // through the I/O buffer
    if (c.result == LZHF_OK) {
      EXPECT_EQ(host.GetData().nextHeaderOffset, c.start);
      EXPECT_EQ(host.GetData().memberNumber, 0);
      EXPECT_STREQ(info.typeName, "Self-Extracting LZH");
      EXPECT_EQ(host.ReadAll(stream), 0);
      EXPECT_EQ(host.recorder.Members().size(), 1u);
    } else {
      EXPECT_EQ(info.classNumber, 0u);  // not written on failure
    }
  }
}

TEST(Open, ScanSkipsCandidatesWithBadLevel) {
  Bytes archive = kit::Build({kit::Stored("A", "hello")});
  Bytes fake = archive;
  fake[20] = 3;  // "-lh0-" with level 3 at offset 0
  Bytes file = fake;
  file.insert(file.end(), archive.begin(), archive.end());
  kit::Host host;
  kit::MemoryStream stream(file);
  ASSERT_EQ(host.Open(stream, LZHF_TYPE_LZH_SFX), LZHF_OK);
  EXPECT_EQ(host.GetData().nextHeaderOffset, fake.size());
  EXPECT_EQ(host.ReadAll(stream), 0);
  ASSERT_EQ(host.recorder.Members().size(), 1u);
}

// A self-extracting program whose archive begins with a header longer than
// the I/O buffer: found, the window buffer grown for it at the open; when
// that growth fails the open says so (-6), and releases everything.
Bytes LongFirstHeader() {
  kit::Member m = kit::Stored("LONG.TXT", "long header", 2);
  m.ext = {{0x53, Bytes(12000, 'u')}};
  return SelfExtracting(5000, kit::Build({m, kit::Stored("B", "b")}));
}

TEST(Open, ASelfExtractingArchiveWhoseFirstHeaderIsLong) {
  kit::Host host;
  kit::MemoryStream stream(LongFirstHeader());
  ASSERT_EQ(host.Open(stream, LZHF_TYPE_LZH_SFX), LZHF_OK);
  EXPECT_EQ(host.GetData().nextHeaderOffset, 5000u);
  EXPECT_EQ(host.ReadAll(stream), 0);
  ASSERT_EQ(host.recorder.Members().size(), 2u);
  EXPECT_EQ(host.recorder.Members()[0].name, "LONG.TXT");
}

TEST(Open, GrowthForALongFirstHeaderFailing) {
  REQUIRE_MEMORY_CONTROLS();
  long before = kit::LiveBlocks();
  {
    kit::Host host;
    kit::MemoryStream stream(LongFirstHeader());
    kit::FailAllocationAt(17);  // the first after the open's sixteen: the window's growth
    EXPECT_EQ(host.Open(stream, LZHF_TYPE_LZH_SFX), LZHF_E_NO_MEMORY);
    kit::FailAllocationAt(0);
    EXPECT_EQ(kit::LiveBlocks(), before + 1);  // the instance alone
  }
  EXPECT_EQ(kit::LiveBlocks(), before);
}

// Every allocation of the open failing in turn: -6, nothing left allocated,
// and the instance can be opened afterwards.
TEST(Open, EachAllocationFailingInTurn) {
  REQUIRE_MEMORY_CONTROLS();
  for (uint32_t type : {LZHF_TYPE_LZH, LZHF_TYPE_LZH_SFX}) {
    for (long n = 1; n <= 16; ++n) {
      SCOPED_TRACE("type " + std::to_string(type) + ", allocation " + std::to_string(n));
      long before = kit::LiveBlocks();
      {
        kit::Host host;
        kit::MemoryStream stream(kit::Build({kit::Stored("A", "x")}));
        const long operations = kit::MemoryOperations();
        kit::FailAllocationAt(n);
        EXPECT_EQ(host.Open(stream, type), LZHF_E_NO_MEMORY);
        kit::FailAllocationAt(0);
        // The open gives up at the allocation that failed: none after it.
        EXPECT_EQ(kit::MemoryOperations() - operations, n);
        EXPECT_EQ(kit::LiveBlocks(), before + 1);
        EXPECT_EQ(host.Open(stream, type), LZHF_OK);
        EXPECT_EQ(host.ReadAll(stream), 0);
        EXPECT_EQ(host.recorder.Members().size(), 1u);
      }
      EXPECT_EQ(kit::LiveBlocks(), before);
    }
    // The 17th allocation is past the open: it succeeds.
    kit::Host host;
    kit::MemoryStream stream(kit::Build({kit::Stored("A", "x")}));
    kit::FailAllocationAt(17);
    EXPECT_EQ(host.Open(stream, type), LZHF_OK);
    kit::FailAllocationAt(0);
  }
}

TEST(Close, ReleasesEverythingAlsoAfterNoArchiveAndTwice) {
  REQUIRE_MEMORY_CONTROLS();
  long before = kit::LiveBlocks();
  {
    kit::Host host;
    kit::MemoryStream stream(Bytes(5000, 0x90));
    EXPECT_EQ(host.Open(stream, LZHF_TYPE_LZH_SFX), LZHF_E_NO_ARCHIVE);
    EXPECT_EQ(kit::LiveBlocks(), before + 1 + 16);  // buffers stay until the close
    host.Close();
    EXPECT_EQ(kit::LiveBlocks(), before + 1);
    host.module.Fn<VwStreamCloseFn>(LZHF_ENTRY_STREAM_CLOSE)(nullptr, host.proc);
    EXPECT_EQ(kit::LiveBlocks(), before + 1);
    // Reopened after the close, on an archive this time.
    kit::MemoryStream plain(kit::Build({kit::Stored("A", "x")}));
    EXPECT_EQ(host.Open(plain), LZHF_OK);
    EXPECT_EQ(host.Open(plain), LZHF_OK);  // a second open without a close leaks nothing
    EXPECT_EQ(kit::LiveBlocks(), before + 1 + 16);
  }
  EXPECT_EQ(kit::LiveBlocks(), before);
}

}  // namespace

namespace {

// LhASFX's Amiga stub: the stub's archive of its usage text (SFXUsage.txt,
// 832 bytes) comes first, closed by its end mark and a pad byte, and the
// payload after it, at the offset the stub's code gives.  The listing starts
// there and holds the payload alone, whose members extract.  Where no header
// holds together at that offset, the program is scanned as any other.  In
// any self-extracting program an end mark followed at once by a header that
// holds together goes on to it; a plain archive ends at its end mark.
TEST(Open, AnAmigaSelfExtractingProgramListsItsPayload) {
  std::string usage;
  for (int i = 0; usage.size() < 832; ++i)
    usage += "Usage: program [-d dir] [files] " + std::to_string(i) + "\n";
  usage.resize(832);
  const Bytes usageArchive = kit::Build({kit::Stored("SFXUsage.txt", usage, 1)});
  const Bytes payload = kit::Build({kit::Stored("readme.txt", "payload text", 2),
                                    kit::Stored("data.bin", std::string(3000, 'd'), 2)});
  const Bytes program = kit::AmigaHunkSfx(usageArchive, payload);
  ASSERT_EQ(program[3], 0xF3);
  const uint32_t payloadAt = static_cast<uint32_t>(program.size() - payload.size());
  kit::Host host;
  kit::MemoryStream stream(program);
  ASSERT_EQ(host.Open(stream, LZHF_TYPE_LZH_SFX), LZHF_OK);
  EXPECT_EQ(host.GetData().nextHeaderOffset, payloadAt);
  EXPECT_EQ(host.ReadAll(stream), 0);
  EXPECT_TRUE(host.recorder.SawEnd());
  auto members = host.recorder.Members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "readme.txt");
  EXPECT_EQ(members[1].name, "data.bin");
  for (uint32_t k = 0; k < 2; ++k) {
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    ASSERT_EQ(host.Extract(stream, k, w, p, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(w.bytes.size(), members[k].size);
  }

  // The stub's offset names bytes that are no header (here a level-0 header
  // with a wrong checksum): scanned as any program, the first archive is
  // found and ends at its end mark.
  Bytes fake = kit::Build({kit::Stored("X", "x")}, false);
  fake[1] = static_cast<uint8_t>(fake[1] + 1);
  Bytes other = kit::AmigaHunkSfx(payload, fake);
  kit::Host otherHost;
  kit::MemoryStream otherStream(other);
  ASSERT_EQ(otherHost.Open(otherStream, LZHF_TYPE_LZH_SFX), LZHF_OK);
  EXPECT_EQ(otherHost.ReadAll(otherStream), 0);
  EXPECT_EQ(otherHost.recorder.Members().size(), 2u);

  // Another program with two archives back to back: both list; as a plain
  // archive, the first one's end mark ends it.
  Bytes twoArchives = usageArchive;
  twoArchives.insert(twoArchives.end(), payload.begin(), payload.end());
  Bytes stub(700 + twoArchives.size(), 0x4E);
  std::memcpy(stub.data() + 700, twoArchives.data(), twoArchives.size());
  for (const auto &[bytes, type, count] :
       {std::tuple{stub, LZHF_TYPE_LZH_SFX, 3u}, std::tuple{twoArchives, LZHF_TYPE_LZH, 1u}}) {
    kit::Host h;
    kit::MemoryStream s(bytes);
    ASSERT_EQ(h.Open(s, type), LZHF_OK);
    EXPECT_EQ(h.ReadAll(s), 0);
    EXPECT_EQ(h.recorder.Members().size(), count);
  }
}

}  // namespace
