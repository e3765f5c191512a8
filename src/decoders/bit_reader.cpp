#include "decoders/bit_reader.h"

#include "core/host_stream.h"

namespace lzhf {

uint8_t FillInput(FilterProc &proc) {
  DecoderState &st = proc.decoder;
  if (st.compressedLeft == 0) {
    ++st.overrun;
    return 0;
  }
  uint16_t want = st.compressedLeft > kIoBufferSize ? static_cast<uint16_t>(kIoBufferSize)
                                                     : static_cast<uint16_t>(st.compressedLeft);
  uint16_t got = 0;
  HostRead(proc.stream, proc.ioBuffer, want, &got);
  if (got < want) {
    // The stream ended (or failed) inside the member: the data is cut short.
    proc.errorFlag = 1;
    st.corrupt = 1;
    st.compressedLeft = 0;
  } else {
    st.compressedLeft -= want;
  }
  if (got == 0) {
    ++st.overrun;
    return 0;
  }
  st.inputPos = 1;
  st.inputEnd = got;
  return proc.ioBuffer[0];
}

BitState RefillSlow(FilterProc &proc, BitState s) {
  StoreBits(proc, s);
  Refill(proc);
  return LoadBits(proc);
}

uint8_t NextByteSlow(FilterProc &proc, BitState &s) {
  StoreBits(proc, s);
  uint8_t b = NextInputByte(proc);
  s = LoadBits(proc);
  return b;
}

}  // namespace lzhf
