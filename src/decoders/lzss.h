// The LZSS methods "-lzs-" (2048-byte window, bit stream) and "-lz5-"
// (4096-byte window, byte stream with a flag byte before every eight items).
#pragma once

#include <cstdint>

#include "extract/bit_reader.h"
#include "extract/driver.h"
#include "interface/filter_proc.h"

namespace lzhf {

// "-lzs-": a 1-bit flag; 1: an 8-bit literal; 0: an 11-bit position, then a
// 4-bit length value (lengths 2 to 17).
struct LzsMethod {
  static constexpr int kWindowBits = 11;
  static constexpr uint32_t kMatchOffset = 254;
  static constexpr uint32_t kMaxMatch = 17;
  static constexpr bool kReadsPosition = true;

  static void Start(FilterProc &proc) { StartBits(proc); }

  static uint32_t Symbol(FilterProc &proc, BitState &bits) {
    const uint32_t look = Peek(proc, bits, 16);
    if (look & 0x8000) {
      Consume(bits, 9);
      return (look >> 7) & 0xFF;
    }
    // A 0 flag, 11 bits of position and 4 of length: exactly 16 bits.
    Consume(bits, 16);
    proc.decoder.matchPosition = static_cast<int32_t>((look >> 4) & 0x7FF);
    return 256 + (look & 0xF);
  }

  // Stored positions count in a ring whose writing began 17 bytes before the
  // end of the window.
  static uint32_t Position(FilterProc &proc, BitState &) {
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
  static constexpr uint32_t kMaxMatch = 18;
  static constexpr bool kReadsPosition = true;

  static void Start(FilterProc &proc) {
    proc.decoder.flagCount = 0;
    FillLz5Window(proc.blocks[kWindow]);
  }

  // A byte past the member's data is damage.
  static uint32_t Byte(FilterProc &proc, BitState &bits) {
    if (bits.in < bits.end) return *bits.in++;
    uint8_t b = NextByteSlow(proc, bits);
    return proc.decoder.overrun ? kCorrupt : b;
  }

  static uint32_t Symbol(FilterProc &proc, BitState &bits) {
    DecoderState &st = proc.decoder;
    if (st.flagCount == 0) {
      uint32_t flags = Byte(proc, bits);
      if (flags == kCorrupt) return kCorrupt;
      st.flagByte = static_cast<int32_t>(flags);
      st.flagCount = 8;
    }
    --st.flagCount;
    uint32_t b1 = Byte(proc, bits);
    if (b1 == kCorrupt) return kCorrupt;
    uint32_t result;
    if (st.flagByte & 1) {
      result = b1;
    } else {
      uint32_t b2 = Byte(proc, bits);
      if (b2 == kCorrupt) return kCorrupt;
      st.matchPosition = static_cast<int32_t>(b1 + ((b2 & 0xF0u) << 4));
      result = (b2 & 0x0Fu) + 0x100u;
    }
    st.flagByte >>= 1;
    return result;
  }

  static uint32_t Position(FilterProc &proc, BitState &) {
    const DecoderState &st = proc.decoder;
    return static_cast<uint16_t>(st.windowPos - st.matchPosition - 19) & 0xFFFu;
  }
};

}  // namespace lzhf
