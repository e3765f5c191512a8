// The decoding fields of the instance: the sliding-window driver, the bit
// reader and the per-method decoders.  Everything here is set up again at the
// start of every member.
#pragma once

#include <cstdint>

namespace lzhf {

// The bit reader's buffer: a machine word.
#if UINTPTR_MAX > 0xFFFFFFFFu
using BitWord = uint64_t;
#else
using BitWord = uint32_t;
#endif

struct DecoderState {
  // Adaptive Huffman trees ("-lh1-", "-lh2-").
  int32_t symbolCount;
  uint16_t positionTotal;
  int32_t poolIndex;
  int32_t escapeSymbol;
  int32_t lastPositionNode;
  int32_t growthLimit;
  // Whether the table of the symbol tree's top levels matches the tree.
  uint8_t symbolCacheValid;
  // Static Huffman ("-lh4-" to "-lh7-"): symbols left in the current block,
  // and the index bits of the symbol table.
  uint32_t blockLeft;
  uint8_t symbolTableBits;
  // LZSS ("-lzs-", "-lz5-").
  int32_t flagByte;
  int32_t flagCount;
  int32_t matchPosition;
  // Input: compressed bytes of the member not yet fetched from the stream.
  uint32_t compressedLeft;
  // Driver.
  uint16_t windowBits;
  int16_t maxMatch;
  uint32_t decodedCount;
  uint32_t nextGrowth;
  uint16_t windowPos;
  uint32_t windowSize;  // up to 65536
  // "-lh3-" and "-lh1-" static positions.
  int16_t positionCodeCount;
  uint32_t blockRemaining;
  // Bit reader: the next bits of the stream, left-aligned in a BitWord (its
  // top bit is the next bit), bitCount of them valid; then the bytes
  // inputPos..inputEnd-1 of the I/O buffer; then compressedLeft bytes still
  // on the stream; then zero bits without end.
  BitWord bitBuffer;
  int32_t bitCount;
  uint16_t inputPos;
  uint16_t inputEnd;
  // Zero bytes supplied past the member's compressed data.
  uint32_t overrun;
  // Set by a decoder that met data no valid encoder writes; the driver stops
  // and the member fails.
  uint8_t corrupt;
  // CRC-16 of the bytes handed to the writer so far.
  uint16_t crc;
};

}  // namespace lzhf
