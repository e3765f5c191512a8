// "-lh4-" and "-lh5-": blocks of static Huffman codes.  Each block header
// gives the block's symbol count (16 bits, 0 for 65536), a 19-symbol code for
// the symbol code's lengths, the 510-symbol code (256 literals, 254 match
// lengths), and the 14-symbol position code (the bit length of a distance).
#pragma once

#include <cstdint>

#include "decoders/huffman_table.h"
#include "extract/bit_reader.h"
#include "extract/driver.h"
#include "interface/filter_proc.h"

namespace lzhf {

constexpr int kLh5Symbols = 510;
constexpr int kLh5Positions = 14;
constexpr int kLengthCodeSymbols = 19;

inline HuffmanCode Lh5SymbolCode(FilterProc &proc) {
  return {kLh5Symbols, Buffer<uint8_t>(proc, kSymbolLengths), 12,
          Buffer<uint16_t>(proc, kSymbolTable), kTreeNodes};
}
// The length code and the position code share the small table; their nodes
// stay below the symbol tree's.
inline HuffmanCode SmallCode(FilterProc &proc, int nn) {
  return {nn, Buffer<uint8_t>(proc, kPositionLengths), 8, Buffer<uint16_t>(proc, kPositionTable),
          kLh5Symbols};
}

// Reads the lengths of a code of nn symbols (19 or 14) with an nbits-wide
// count, a 2-bit zero run after `special` lengths (-1: none), and builds the
// small table.  False for a header no encoder writes.
bool ReadSmallCode(FilterProc &proc, int nn, int nbits, int special);
// Reads the 510 symbol-code lengths coded with the length code.
bool ReadSymbolCode(FilterProc &proc);
// Reads a block header; false (member corrupt) for a damaged one.
bool ReadLh5BlockHeader(FilterProc &proc);

template <int WindowBits>
struct Lh5Method {
  static constexpr int kWindowBits = WindowBits;
  static constexpr uint32_t kMatchOffset = 253;

  static void Start(FilterProc &proc) {
    StartBits(proc);
    proc.decoder.blockLeft = 0;
  }

  static uint32_t Symbol(FilterProc &proc, BitState &bits) {
    DecoderState &st = proc.decoder;
    if (st.blockLeft == 0) {
      StoreBits(proc, bits);
      bool ok = ReadLh5BlockHeader(proc);
      bits = LoadBits(proc);
      if (!ok) return kCorrupt;
    }
    --st.blockLeft;
    int s = DecodeSymbol(proc, bits, Lh5SymbolCode(proc));
    return s < 0 ? kCorrupt : static_cast<uint32_t>(s);
  }

  static uint32_t Position(FilterProc &proc, BitState &bits) {
    int j = DecodeSymbol(proc, bits, SmallCode(proc, kLh5Positions));
    if (j < 0) return kCorrupt;
    if (j <= 1) return static_cast<uint32_t>(j);
    return (1u << (j - 1)) + Get(proc, bits, j - 1);
  }
};

}  // namespace lzhf
