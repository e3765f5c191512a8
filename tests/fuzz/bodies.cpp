// SPDX-License-Identifier: MIT
#include "bodies.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cstring>

#include "archive/header.h"
#include "host.h"
#include "linked_module.h"
#include "lzhfilter/lzhfilter_ext.h"
#include "memory_controls.h"
#include "recorder.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LZHF_FUZZ_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(LZHF_FUZZ_POISON)
#define LZHF_FUZZ_POISON 1
#endif
#if defined(LZHF_FUZZ_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace fuzz {
namespace {

void CheckNoLeak(long before) {
  if (kit::LiveBlocks() != before) {
    std::fprintf(stderr, "leaked %ld global-memory blocks\n", kit::LiveBlocks() - before);
    std::abort();
  }
}

// Bytes a member may produce here: enough for every real member of a
// fuzzer-sized input, while a valid "bomb" (a few bytes of codes that
// expand to gigabytes) ends with a short write instead of a time-out.
constexpr uint32_t kMemberLimit = 1u << 20;

int32_t LZHF_CALL Progress(uintptr_t, uint32_t percent) {
  if (percent > 100) std::abort();
  return 0;
}

// Makes bytes [from, to) of a buffer unreadable (readable again with
// readable true) where AddressSanitizer can.
void Poison(const uint8_t *from, size_t count, bool readable) {
#if defined(LZHF_FUZZ_POISON)
  if (readable)
    __asan_unpoison_memory_region(from, count);
  else
    __asan_poison_memory_region(from, count);
#else
  (void)from;
  (void)count;
  (void)readable;
#endif
}

void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "header parse: %s\n", what);
  std::abort();
}

// A zero-terminated text field of n bytes.
bool Terminated(const char *field, size_t n) { return strnlen(field, n) < n; }

// The extension's entry record of every header: each text ends where its
// length says (every byte of it read, so that a read past it faults), the
// fields within their ranges.
int32_t LZHF_CALL CheckEntry(const LzhxEntry *e, uintptr_t) {
  Check(e->size == sizeof(LzhxEntry), "entry size");
  Check(e->kind <= LZHX_KIND_SYMLINK, "entry kind");
  Check(e->headerLevel <= 3, "entry level");
  Check(e->memberNumber == LZHX_NOT_LISTED || e->memberNumber < 0xFFFF, "entry number");
  Check((e->memberNumber == LZHX_NOT_LISTED) ==
            (e->kind == LZHX_KIND_DIRECTORY || e->memberNumber == LZHX_NOT_LISTED),
        "entry number of a directory");
  const struct {
    const char *text;
    uint32_t length;
  } texts[] = {{e->path, e->pathLength},
               {e->storedName, e->storedNameLength},
               {e->linkTarget, e->linkTargetLength},
               {e->comment, e->commentLength},
               {e->user, static_cast<uint32_t>(std::strlen(e->user))},
               {e->group, static_cast<uint32_t>(std::strlen(e->group))}};
  for (const auto &t : texts) {
    Check(t.text != nullptr, "entry text");
    unsigned sum = 0;
    for (uint32_t i = 0; i <= t.length; ++i) sum += static_cast<uint8_t>(t.text[i]);
    Check(t.text[t.length] == 0 && sum < 256u * (t.length + 1), "entry text's end");
  }
  Check(e->method[5] == 0 && e->method[6] == 0, "entry method");
  return 0;
}

}  // namespace

void ParseHeaderBytes(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return;
  const uint32_t total = static_cast<uint32_t>(size);
  // A buffer of just the input's size: a read past its end faults.  Within
  // it AddressSanitizer poisons whole 8-byte granules only, so a read a few
  // bytes past a step's count may go unseen there.
  std::vector<uint8_t> bytes(data, data + size);
  for (lzhf::ChainBound bound : {lzhf::kChainToStream, lzhf::kChainInHeader}) {
    lzhf::MemberHeader whole{}, framed{};  // headerOffset is the caller's: the same 0
    const lzhf::HeaderParse w = lzhf::ParseHeader(bytes.data(), total, true, bound, whole);
    Check(w.status != lzhf::HeaderStatus::kNeedMore, "a need once the stream has ended");
    uint32_t have = 0, walked = 0;
    bool ended = false;
    lzhf::HeaderParse r{};
    for (;;) {
      Poison(bytes.data() + have, total - have, false);
      r = lzhf::ParseHeader(bytes.data(), have, ended, bound, framed, walked);
      Poison(bytes.data() + have, total - have, true);
      if (r.status != lzhf::HeaderStatus::kNeedMore) break;
      Check(r.need > have, "a need of no more bytes");
      Check(r.need <= lzhf::kMaxHeaderBytes, "a need past the longest header");
      Check(r.walked >= walked, "a walk that went back");
      walked = r.walked;
      ended = r.need > total;
      have = ended ? total : r.need;
    }
    Check(r.status == w.status, "framed and whole parses disagree");
    Check(std::memcmp(&whole, &framed, sizeof whole) == 0, "framed and whole records differ");
    if (w.status != lzhf::HeaderStatus::kParsed) continue;
    const lzhf::MemberHeader &h = whole;
    Check(h.headerLength <= total && h.headerLength <= lzhf::kMaxHeaderBytes, "header length");
    Check((h.dataSize <= h.compressedSize || h.compressedSize == 0xFFFFFFFFu) &&
              h.packedSize == h.dataSize,
          "sizes");
    Check(Terminated(h.name, sizeof h.name) && Terminated(h.linkTarget, sizeof h.linkTarget) &&
              Terminated(h.comment, sizeof h.comment) &&
              Terminated(h.unixUser, sizeof h.unixUser) &&
              Terminated(h.unixGroup, sizeof h.unixGroup) && Terminated(h.osName, sizeof h.osName),
          "a text field without its terminator");
    Check(h.commentLength == std::strlen(h.comment), "comment length");
    Check(h.storedNameLength == strnlen(h.storedName, sizeof h.storedName), "stored name length");
    Check(h.kind <= lzhf::kEntrySymlink, "kind");
  }
}

void ListArchive(const uint8_t *data, size_t size) {
  long before = kit::LiveBlocks();
  for (uint32_t type : {LZHF_TYPE_LZH, LZHF_TYPE_LZH_SFX}) {
    kit::Host host(kit::LinkedModule());
    kit::MemoryStream stream(std::vector<uint8_t>(data, data + size));
    if (LzhxSetEntryRoutine(&CheckEntry, 0, host.proc) != LZHX_OK) std::abort();
    if (host.Open(stream, type) != LZHF_OK) continue;
    host.Section();
    host.recorder.stopAfterMember = 3;
    for (int pass = 0; pass < 100000; ++pass) {
      // A pass without a stream: refused, and the listing goes on as it was.
      if (host.module.Fn<VwStreamReadFn>(LZHF_ENTRY_STREAM_READ)(nullptr, host.proc) != 1)
        std::abort();
      int16_t r = host.Read(stream);
      if (r != 0 && r != 1) std::abort();
      // The extension's cause agrees with the result.
      const int32_t why = LzhxLastError(host.proc);
      if ((r == 0) != (why == LZHX_OK) || why < 0 || why > LZHX_E_NO_ARCHIVE) std::abort();
      if (r == 1 || host.recorder.SawEnd()) break;
      host.recorder.members = 0;
    }
  }
  CheckNoLeak(before);
}

void ExtractArchive(const uint8_t *data, size_t size) {
  long before = kit::LiveBlocks();
  {
    kit::Host host(kit::LinkedModule());
    kit::MemoryStream stream(std::vector<uint8_t>(data, data + size));
    uint32_t type = size > 21 && data[2] == '-' && data[3] == 'l' && data[6] == '-' && data[20] <= 2
                        ? LZHF_TYPE_LZH
                        : LZHF_TYPE_LZH_SFX;
    if (host.Open(stream, type) == LZHF_OK) {
      host.ReadAll(stream);
      long operations = kit::MemoryOperations();
      uint32_t members = host.GetData().memberNumber;
      for (uint32_t k = 0; k <= members && k < 64; ++k) {
        kit::CountingWriter writer(kMemberLimit);
        // First the requests a careless host makes (no writer, no stream):
        // refused, nothing handed over.
        LzhMemHandle careless = kit::NewRequest(nullptr, k);
        for (HostStream *s : {stream.stream(), static_cast<HostStream *>(nullptr)}) {
          int16_t err = -1;
          host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(s, careless, &Progress, 0, &err, 0,
                                                               host.proc);
          if (err != 1) std::abort();
        }
        LzhMemFree(careless);
        LzhMemHandle block = kit::NewRequest(writer.writer(), k);
        int16_t err = -1;
        host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(nullptr, block, &Progress, 0, &err, 0,
                                                             host.proc);
        if (err != 1 || writer.bytes != 0) std::abort();
        err = -1;
        host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(stream.stream(), block, &Progress, 0,
                                                             &err, 0, host.proc);
        LzhMemFree(block);
        if (err != 0 && err != 1) std::abort();
        if ((err == 0) != (LzhxLastError(host.proc) == LZHX_OK)) std::abort();
      }
      // Extraction allocates nothing: the only allocations are the host's
      // request blocks, two per member.
      long requests = 2 * static_cast<long>(std::min<uint32_t>(members + 1, 64));
      if (kit::kMemoryControls && kit::MemoryOperations() - operations != requests) {
        std::fprintf(stderr, "extraction allocated\n");
        std::abort();
      }
    }
  }
  CheckNoLeak(before);
}

}  // namespace fuzz
