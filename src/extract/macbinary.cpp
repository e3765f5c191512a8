// SPDX-License-Identifier: MIT
#include "extract/macbinary.h"

#include <cstring>

#include "core/host_stream.h"
#include "extract/output.h"
#include "extract/request.h"

namespace lzhf {
namespace {

constexpr uint8_t kMacLhaOs = 'm';
constexpr uint32_t kNameLengthAt = 1;
constexpr uint32_t kMaxNameLength = 63;
constexpr uint32_t kZeroAt = 74;
constexpr uint32_t kProtectedZeroAt = 82;
constexpr uint32_t kDataLengthAt = 83;
constexpr uint32_t kResourceLengthAt = 87;
constexpr uint32_t kUnusedFrom = 99;  // MacBinary I: zero from here to the CRC's end
constexpr uint32_t kSecondaryLengthAt = 120;
constexpr uint32_t kCrcAt = 124;

uint32_t BigEndian32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint64_t Padded(uint64_t n) {
  return (n + kMacBinaryHeader - 1) / kMacBinaryHeader * kMacBinaryHeader;
}

// CRC-16/XMODEM: polynomial 0x1021, most significant bit first, from 0.
uint16_t CrcXmodem(const uint8_t *p, uint32_t n) {
  uint32_t crc = 0;
  for (uint32_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint32_t>(p[i]) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return static_cast<uint16_t>(crc);
}

}  // namespace

bool FindDataFork(const uint8_t *head, uint64_t size, uint32_t *skip, uint32_t *length) {
  if (size < kMacBinaryHeader || head[0] != 0 || head[kZeroAt] != 0) return false;
  const uint32_t nameLength = head[kNameLengthAt];
  if (nameLength < 1 || nameLength > kMaxNameLength) return false;
  const uint64_t data = BigEndian32(head + kDataLengthAt);
  const uint64_t resource = BigEndian32(head + kResourceLengthAt);
  const uint16_t stored = static_cast<uint16_t>((head[kCrcAt] << 8) | head[kCrcAt + 1]);
  uint64_t before = kMacBinaryHeader;
  if (stored == CrcXmodem(head, kCrcAt)) {
    // MacBinary II and III: a secondary header may follow, padded to 128.
    before += Padded((static_cast<uint32_t>(head[kSecondaryLengthAt]) << 8) |
                     head[kSecondaryLengthAt + 1]);
    if (before + data + resource > size) return false;
  } else {
    if (head[kProtectedZeroAt] != 0) return false;
    for (uint32_t i = kUnusedFrom; i < kCrcAt + 2; ++i)
      if (head[i] != 0) return false;
    if (before + data + resource > size || size > before + Padded(data) + Padded(resource))
      return false;
  }
  *skip = static_cast<uint32_t>(before);
  *length = static_cast<uint32_t>(data);
  return true;
}

namespace {

// The first bytes of a member, caught by the listing's decode.
struct Catcher {
  MemberWriter base;  // first member
  uint8_t *out;
  uint32_t have;
  uint32_t want;
};

int32_t LZHF_CALL Catch(MemberWriter *w, const void *data, uint32_t length, uint32_t *written) {
  auto *c = reinterpret_cast<Catcher *>(w);
  const uint32_t n = length < c->want - c->have ? length : c->want - c->have;
  std::memcpy(c->out + c->have, data, n);
  c->have += n;
  *written = length;
  return 0;
}

// Decodes the first kMacBinaryHeader bytes of the member in proc.header
// into out: a run of the member as one of that size, without its CRC
// check, for a writer that catches them.  False when they are not all
// there; *streamFailed is set when a read or seek of the stream reported
// failure on the way.
bool DecodeHead(FilterProc &proc, uint8_t *out, bool *streamFailed) {
  const MemberHeader &h = proc.header;
  const uint16_t id = LookUpMethod(h.methodName);
  if (!IsExtractable(id)) return false;
  const auto data = static_cast<int64_t>(h.headerOffset + h.headerLength);
  // The stream stands at the data, where the salvage of a member cut short
  // goes back to.
  if (!HostSeek(proc.stream, SeekOrigin::kStart, data)) {
    *streamFailed = true;
    return false;
  }
  if (IsStored(id)) {
    if (h.dataSize < kMacBinaryHeader) return false;
    const ReadOutcome read = HostReadAll(proc.stream, out, kMacBinaryHeader);
    *streamFailed = read == ReadOutcome::kFailed;
    return read == ReadOutcome::kWhole;
  }
  Catcher catcher{{nullptr, nullptr, &Catch}, out, 0, kMacBinaryHeader};
  MemberRun run(proc, h, data, &catcher.base);
  run.methodId = id;
  run.size = kMacBinaryHeader;
  run.checkCrc = 0;
  DecodeMember(run);
  *streamFailed = run.streamFailed != 0;
  // The first 128 bytes as the member's extraction has them: those of a
  // member cut short after them come from the salvage of what its data
  // held, the member failing all the same.  (The fast loop hands bytes on
  // only while nothing failed.)
  return catcher.have == kMacBinaryHeader;
}

// Hands bytes on to the host's writer; false when it takes fewer or says
// it failed, which the writer in front passes on as a write that took
// nothing, so that the member fails as with any other writer.
bool Pass(MacBinaryWriter &w, const uint8_t *data, uint32_t n) {
  uint32_t taken = 0;
  return HandOver(w.host, data, n, true, nullptr, &taken);
}

int32_t LZHF_CALL WriteMacBinary(MemberWriter *base, const void *data, uint32_t length,
                                 uint32_t *written) {
  auto &w = *reinterpret_cast<MacBinaryWriter *>(base);
  const auto *bytes = static_cast<const uint8_t *>(data);
  *written = 0;
  uint32_t used = 0;
  if (!w.decided) {
    const uint32_t n = static_cast<uint32_t>(
        length < kMacBinaryHeader - w.offset ? length : kMacBinaryHeader - w.offset);
    std::memcpy(w.head + w.offset, bytes, n);
    w.offset += n;
    used = n;
    if (w.offset < kMacBinaryHeader) {
      *written = length;
      return 0;
    }
    w.decided = true;
    w.whole = !FindDataFork(w.head, w.size, &w.skip, &w.length);
    if (w.whole && !Pass(w, w.head, kMacBinaryHeader)) return 0;
  }
  const uint64_t start = w.offset;  // the stream offset of bytes[used]
  const uint32_t rest = length - used;
  w.offset += rest;
  if (w.whole) {
    if (!Pass(w, bytes + used, rest)) return 0;
  } else {
    // The part of [start, start + rest) inside the data fork.
    const uint64_t from = start > w.skip ? start : w.skip;
    const uint64_t forkEnd = uint64_t{w.skip} + w.length;
    const uint64_t to = start + rest < forkEnd ? start + rest : forkEnd;
    if (from < to && !Pass(w, bytes + used + (from - start), static_cast<uint32_t>(to - from)))
      return 0;
  }
  *written = length;
  return 0;
}

}  // namespace

ListedSize SizeToList(FilterProc &proc) {
  const MemberHeader &h = proc.header;
  ListedSize listed{h.uncompressedSize, false, false};
  if (h.osId != kMacLhaOs || h.decodedSize < kMacBinaryHeader) return listed;
  listed.streamMoved = true;
  uint8_t head[kMacBinaryHeader];
  uint32_t skip = 0, length = 0;
  if (DecodeHead(proc, head, &listed.streamFailed) &&
      FindDataFork(head, h.decodedSize, &skip, &length))
    listed.size = length;
  return listed;
}

void EndMacBinary(MacBinaryWriter &w) {
  if (w.decided || w.offset == 0) return;
  uint32_t taken = 0;
  HandOver(w.host, w.head, static_cast<uint32_t>(w.offset), false, nullptr, &taken);
}

bool WrapMacBinary(const MemberHeader &h, MemberWriter *host, MacBinaryWriter &w) {
  if (h.osId != kMacLhaOs || h.decodedSize < kMacBinaryHeader) return false;
  std::memset(&w, 0, sizeof w);
  w.base.write = &WriteMacBinary;
  w.host = host;
  w.size = h.decodedSize;
  return true;
}

}  // namespace lzhf
