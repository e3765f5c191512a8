// SPDX-License-Identifier: MIT
#include "bodies.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host.h"
#include "linked_module.h"
#include "memory_controls.h"
#include "recorder.h"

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

}  // namespace

void ListArchive(const uint8_t *data, size_t size) {
  long before = kit::LiveBlocks();
  for (uint32_t type : {LZHF_TYPE_LZH, LZHF_TYPE_LZH_SFX}) {
    kit::Host host(kit::LinkedModule());
    kit::MemoryStream stream(std::vector<uint8_t>(data, data + size));
    if (host.Open(stream, type) != LZHF_OK) continue;
    host.Section();
    host.recorder.stopAfterMember = 3;
    for (int pass = 0; pass < 100000; ++pass) {
      // A pass without a stream: refused, and the listing goes on as it was.
      if (host.module.Fn<VwStreamReadFn>(LZHF_ENTRY_STREAM_READ)(nullptr, host.proc) != 1)
        std::abort();
      int16_t r = host.Read(stream);
      if (r != 0 && r != 1) std::abort();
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
        host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(nullptr, block, &Progress, 0, &err,
                                                             0, host.proc);
        if (err != 1 || writer.bytes != 0) std::abort();
        err = -1;
        host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(stream.stream(), block, &Progress, 0,
                                                             &err, 0, host.proc);
        LzhMemFree(block);
        if (err != 0 && err != 1) std::abort();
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
