// SPDX-License-Identifier: MIT
#include "core/host_stream.h"

namespace lzhf {

bool HostRead(HostStream *stream, void *buffer, uint32_t count, uint16_t *received) {
  const uint32_t asked = count & 0xFFFFu;
  auto *out = static_cast<uint8_t *>(buffer);
  uint32_t done = 0;
  bool result = true;
  // The first read is made even for a count of 0, as the host has always
  // seen it.
  do {
    const uint32_t want = asked - done;
    uint32_t got = 0;
    const int32_t status = stream->read(stream, out + done, want, &got);
    got &= 0xFFFFu;
    // A host that claims more than it was asked for is not believed past the
    // buffer's end.
    if (got > want) got = want;
    done += got;
    if (status != 0) {
      result = false;
      break;
    }
    if (got == 0) break;  // the end of the stream
  } while (done < asked);
  *received = static_cast<uint16_t>(done);
  return result;
}

ReadOutcome HostReadAll(HostStream *stream, void *buffer, uint16_t count) {
  uint16_t got = 0;
  if (!HostRead(stream, buffer, count, &got)) return ReadOutcome::kFailed;
  return got == count ? ReadOutcome::kWhole : ReadOutcome::kShort;
}

bool HostReadExact(HostStream *stream, void *buffer, uint16_t count) {
  return HostReadAll(stream, buffer, count) == ReadOutcome::kWhole;
}

bool HostSeek(HostStream *stream, SeekOrigin origin, int32_t offset) {
  return stream->seek(stream, static_cast<int32_t>(origin), offset) == 0;
}

int32_t HostTell(HostStream *stream) {
  int32_t offset = -1;
  if (stream->tell(stream, &offset) != 0) return -1;
  return offset;
}

}  // namespace lzhf
