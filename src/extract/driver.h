// The sliding-window decoder driver shared by every compressed method.
//
// A method supplies, as static members of a type:
//   Start(proc)          once per member, after the window is filled with
//                        spaces (it may read bits through the proc's reader);
//   Symbol(proc, bits)   0..255 a literal, 256 and above a match of length
//                        symbol - kMatchOffset, kCorrupt for data no encoder
//                        writes;
//   Position(proc, bits) right after a match symbol: d, the match copies from
//                        d + 1 bytes behind the window position where it
//                        starts (windowPos and decodedCount are current), or
//                        kCorrupt;
// and the constants kWindowBits and kMatchOffset.  `bits` is the loop's
// register copy of the bit reader (extract/bit_reader.h).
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

constexpr uint32_t kCorrupt = 0xFFFFFFFFu;

// Writes the first length bytes of the window, counts them into the CRC,
// and (at a full window) reports progress.  False when decoding must stop:
// damage found, a short write or a stop request (errorFlag set).
bool FlushWindow(FilterProc &proc, uint32_t length, uint32_t total, uint32_t *remaining,
                 bool report);
// Ends a member that decoded to its full size: checks the data and reports 100.
void FinishMember(FilterProc &proc);

// Copies a match of length bytes from `from` to `pos` inside the window when
// neither end wraps; overlapping copies (distance below length) repeat the
// pattern as a byte-by-byte copy would.
inline void CopyMatch(uint8_t *window, uint32_t pos, uint32_t from, uint32_t length) {
  uint8_t *dst = window + pos;
  const uint8_t *src = window + from;
  const uint32_t distance = pos - from;  // from < pos here
  if (distance >= length) {
    std::memcpy(dst, src, length);
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else if (distance >= 8) {
    // Each 8-byte step reads only bytes already written.
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) std::memcpy(dst + i, src + i, 8);
    for (; i < length; ++i) dst[i] = src[i];
  } else {
    for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

template <class Method>
void RunDriver(FilterProc &proc) {
  DecoderState &st = proc.decoder;
  const MemberHeader &h = proc.header;
  StartInput(proc, h.dataSize);
  st.windowBits = Method::kWindowBits;
  constexpr uint32_t size = 1u << Method::kWindowBits;
  constexpr uint32_t mask = size - 1;
  st.windowSize = static_cast<uint16_t>(size);
  st.corrupt = 0;
  st.crc = 0;
  uint8_t *const window = proc.blocks[kWindow];
  std::memset(window, ' ', size);
  Method::Start(proc);

  const uint32_t total = h.uncompressedSize;
  uint32_t remaining = total;
  uint32_t decoded = 0;
  uint32_t pos = 0;
  st.decodedCount = 0;
  st.windowPos = 0;
  BitState bits = LoadBits(proc);
  bool corrupt = false;

  while (decoded < total) {
    const uint32_t s = Method::Symbol(proc, bits);
    if (s < 256) {
      window[pos] = static_cast<uint8_t>(s);
      ++decoded;
      if (++pos == size) {
        pos = 0;
        StoreBits(proc, bits);
        if (!FlushWindow(proc, size, total, &remaining, true)) return;
      }
      continue;
    }
    if (s == kCorrupt) {
      corrupt = true;
      break;
    }
    uint32_t length = s - Method::kMatchOffset;
    st.windowPos = static_cast<uint16_t>(pos);
    st.decodedCount = decoded;
    const uint32_t d = Method::Position(proc, bits);
    if (d == kCorrupt) {
      corrupt = true;
      break;
    }
    // The last match stops at the declared size.
    if (length > total - decoded) length = total - decoded;
    decoded += length;
    uint32_t from = (pos - d - 1) & mask;
    if (pos + length < size && (from < pos || from >= pos + length) && from + length <= size) {
      if (from < pos)
        CopyMatch(window, pos, from, length);
      else
        std::memcpy(window + pos, window + from, length);  // older bytes further on
      pos += length;
      continue;
    }
    while (length--) {
      window[pos] = window[from];
      from = (from + 1) & mask;
      if (++pos == size) {
        pos = 0;
        StoreBits(proc, bits);
        if (!FlushWindow(proc, size, total, &remaining, true)) return;
      }
    }
  }
  StoreBits(proc, bits);
  st.windowPos = static_cast<uint16_t>(pos);
  st.decodedCount = decoded;
  if (corrupt || st.corrupt) {
    proc.errorFlag = 1;
    return;
  }
  if (pos != 0 && !FlushWindow(proc, pos, total, &remaining, false)) return;
  FinishMember(proc);
}

}  // namespace lzhf
