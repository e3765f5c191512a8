// SPDX-License-Identifier: MIT
#include "core/host_stream.h"

namespace lzhf {

bool HostRead(StreamPort *port, void *buffer, uint32_t count, uint16_t *received) {
  const uint32_t asked = count & 0xFFFFu;
  auto *out = static_cast<uint8_t *>(buffer);
  uint32_t done = 0;
  bool result = true;
  // The first read is made even for a count of 0, as the host has always
  // seen it.
  do {
    const uint32_t want = asked - done;
    uint32_t got = 0;
    const int32_t status = port->wide ? port->wide->read(port->wide, out + done, want, &got)
                                      : port->narrow->read(port->narrow, out + done, want, &got);
    got &= 0xFFFFu;
    // A host that claims more than it was asked for is not believed past the
    // buffer's end.
    if (got > want) got = want;
    done += got;
    if (status != 0) {
      port->failed = true;
      result = false;
      break;
    }
    if (got == 0) break;  // the end of the stream
  } while (done < asked);
  *received = static_cast<uint16_t>(done);
  return result;
}

ReadOutcome HostReadAll(StreamPort *stream, void *buffer, uint16_t count) {
  uint16_t got = 0;
  if (!HostRead(stream, buffer, count, &got)) return ReadOutcome::kFailed;
  return got == count ? ReadOutcome::kWhole : ReadOutcome::kShort;
}

bool HostReadExact(StreamPort *stream, void *buffer, uint16_t count) {
  return HostReadAll(stream, buffer, count) == ReadOutcome::kWhole;
}

bool HostSeek(StreamPort *port, SeekOrigin origin, int64_t offset) {
  bool ok;
  if (port->wide) {
    ok = origin == SeekOrigin::kStart && offset >= 0 &&
         port->wide->seek(port->wide, static_cast<uint64_t>(offset)) == 0;
  } else if (origin == SeekOrigin::kStart && (offset < 0 || offset > 0xFFFFFFFF)) {
    port->outOfReach = offset > 0xFFFFFFFF;
    return false;
  } else {
    // An offset from the start goes over as the unsigned 32-bit value it is.
    const auto word = static_cast<int32_t>(static_cast<uint32_t>(offset));
    ok = port->narrow->seek(port->narrow, static_cast<int32_t>(origin), word) == 0;
  }
  if (!ok) port->failed = true;
  return ok;
}

int64_t HostTell(StreamPort *port) {
  if (port->wide) {
    uint64_t offset = 0;
    if (port->wide->tell(port->wide, &offset) != 0 || offset > kMaxStreamOffset) {
      port->failed = true;
      return -1;
    }
    return static_cast<int64_t>(offset);
  }
  int32_t offset = -1;
  if (port->narrow->tell(port->narrow, &offset) != 0) {
    port->failed = true;
    return -1;
  }
  return static_cast<uint32_t>(offset);
}

}  // namespace lzhf
