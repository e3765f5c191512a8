#include "core/host_stream.h"

namespace lzhf {

int16_t HostRead(HostStream *stream, void *buffer, uint32_t count, uint16_t *received) {
  uint32_t asked = count & 0xFFFFu;
  uint32_t got = 0;
  int32_t status = stream->read(stream, buffer, asked, &got);
  got &= 0xFFFFu;
  // A host that claims more than it was asked for is not believed past the
  // buffer's end.
  if (got > asked) got = asked;
  *received = static_cast<uint16_t>(got);
  return status == 0 ? 0 : -1;
}

bool HostReadExact(HostStream *stream, void *buffer, uint16_t count) {
  uint16_t got = 0;
  HostRead(stream, buffer, count, &got);
  return got == count;
}

int16_t HostSeek(HostStream *stream, int32_t offset, int32_t origin) {
  return stream->seek(stream, origin, offset) == 0 ? 0 : -1;
}

int32_t HostTell(HostStream *stream) {
  int32_t offset = -1;
  if (stream->tell(stream, &offset) != 0) return -1;
  return offset;
}

}  // namespace lzhf
