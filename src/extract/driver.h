// The sliding-window decoder driver shared by every compressed method.
//
// A method supplies three operations, as static members of a type:
//   Start(proc)     once per member, after the window is filled with spaces;
//   Symbol(proc)    0..255 a literal, 256 and above a match of length
//                   symbol - kMatchOffset;
//   Position(proc)  right after a match symbol: d, the match copies from
//                   d + 1 bytes behind the window position where it starts.
// and the constants kWindowBits and kMatchOffset.  A decoder that meets data
// no encoder writes sets proc.decoder.corrupt; the driver then stops.
//
// The window doubles as the output buffer: the writer sees one write of the
// whole window each time it fills, then one write of the rest, never more
// than the member's uncompressed size in all.
#pragma once

#include <cstdint>
#include <cstring>

#include "extract/bit_reader.h"
#include "interface/filter_proc.h"

namespace lzhf {

// Writes the first length bytes of the window, counts them into the CRC,
// and (at a full window) reports progress.  False when decoding must stop:
// a short write or a stop request (errorFlag set).
bool FlushWindow(FilterProc &proc, uint32_t length, uint32_t total, uint32_t *remaining,
                 bool report);
// Ends a member that decoded to its full size: checks the data and reports 100.
void FinishMember(FilterProc &proc);

template <class Method>
void RunDriver(FilterProc &proc) {
  DecoderState &st = proc.decoder;
  const MemberHeader &h = proc.header;
  StartInput(proc, h.dataSize);
  st.windowBits = Method::kWindowBits;
  st.windowSize = static_cast<uint16_t>(1u << Method::kWindowBits);
  st.corrupt = 0;
  st.crc = 0;
  uint8_t *window = proc.blocks[kWindow];
  std::memset(window, ' ', st.windowSize);
  Method::Start(proc);

  const uint32_t mask = st.windowSize - 1u;
  const uint32_t total = h.uncompressedSize;
  uint32_t remaining = total;
  st.decodedCount = 0;
  st.windowPos = 0;
  uint32_t pos = 0;

  while (st.decodedCount < total) {
    uint32_t s = Method::Symbol(proc);
    if (st.corrupt) break;
    if (s < 256) {
      window[pos] = static_cast<uint8_t>(s);
      st.decodedCount += 1;
      if (++pos == st.windowSize) {
        st.windowPos = 0;
        pos = 0;
        if (!FlushWindow(proc, st.windowSize, total, &remaining, true)) return;
      }
      st.windowPos = static_cast<uint16_t>(pos);
      continue;
    }
    uint32_t length = s - Method::kMatchOffset;
    st.windowPos = static_cast<uint16_t>(pos);
    uint32_t d = Method::Position(proc);
    if (st.corrupt) break;
    // The last match stops at the declared size.
    if (length > total - st.decodedCount) length = total - st.decodedCount;
    st.decodedCount += length;
    uint32_t from = (pos - d - 1) & mask;
    while (length--) {
      window[pos] = window[from];
      from = (from + 1) & mask;
      if (++pos == st.windowSize) {
        pos = 0;
        st.windowPos = 0;
        if (!FlushWindow(proc, st.windowSize, total, &remaining, true)) return;
      }
    }
    st.windowPos = static_cast<uint16_t>(pos);
  }
  if (st.corrupt) {
    proc.errorFlag = 1;
    return;
  }
  if (pos != 0 && !FlushWindow(proc, pos, total, &remaining, false)) return;
  FinishMember(proc);
}

}  // namespace lzhf
