// The LZSS methods "-lzs-" (2048-byte window, bit stream) and "-lz5-"
// (4096-byte window, byte stream with a flag byte before every eight items).
#pragma once

#include <cstdint>

#include "extract/bit_reader.h"
#include "interface/filter_proc.h"

namespace lzhf {

// "-lzs-": a 1-bit flag; 1: an 8-bit literal; 0: an 11-bit position, then a
// 4-bit length value (lengths 2 to 17).
struct LzsMethod {
  static constexpr int kWindowBits = 11;
  static constexpr uint32_t kMatchOffset = 254;

  static void Start(FilterProc &proc) { StartBits(proc); }

  static uint32_t Symbol(FilterProc &proc) {
    if (GetBits(proc, 1)) return GetBits(proc, 8);
    proc.decoder.matchPosition = static_cast<int32_t>(GetBits(proc, 11));
    return 256 + GetBits(proc, 4);
  }

  // Stored positions count in a ring whose writing began 17 bytes before the
  // end of the window.
  static uint32_t Position(FilterProc &proc) {
    const DecoderState &st = proc.decoder;
    return static_cast<uint16_t>(st.windowPos - st.matchPosition - 18) & 0x7FFu;
  }
};

// Fills the "-lz5-" window with the dictionary its encoder starts from.
void FillLz5Window(uint8_t *window);

// "-lz5-": bit 0 of the flag byte first; 1: a literal byte; 0: two bytes b1,
// b2 with the 12-bit position b1 + ((b2 & 0xF0) << 4) and the length value
// b2 & 0x0F (lengths 3 to 18).  Reading past the member's data is damage.
struct Lz5Method {
  static constexpr int kWindowBits = 12;
  static constexpr uint32_t kMatchOffset = 253;

  static void Start(FilterProc &proc) {
    proc.decoder.flagCount = 0;
    FillLz5Window(proc.blocks[kWindow]);
  }

  static uint8_t NextByte(FilterProc &proc) {
    uint8_t b = NextInputByte(proc);
    if (proc.decoder.overrun) proc.decoder.corrupt = 1;
    return b;
  }

  static uint32_t Symbol(FilterProc &proc) {
    DecoderState &st = proc.decoder;
    if (st.flagCount == 0) {
      st.flagByte = NextByte(proc);
      st.flagCount = 8;
    }
    --st.flagCount;
    uint32_t b1 = NextByte(proc);
    uint32_t result;
    if (st.flagByte & 1) {
      result = b1;
    } else {
      uint32_t b2 = NextByte(proc);
      st.matchPosition = static_cast<int32_t>(b1 + ((b2 & 0xF0u) << 4));
      result = (b2 & 0x0Fu) + 0x100u;
    }
    st.flagByte >>= 1;
    return result;
  }

  static uint32_t Position(FilterProc &proc) {
    const DecoderState &st = proc.decoder;
    return static_cast<uint16_t>(st.windowPos - st.matchPosition - 19) & 0xFFFu;
  }
};

}  // namespace lzhf
