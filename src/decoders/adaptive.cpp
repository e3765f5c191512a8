// SPDX-License-Identifier: MIT
#include "decoders/adaptive.h"

namespace lzhf {

namespace {

// The reader and the symbol tree of a member of symbols symbols, escape the
// one followed by extra bits.
void StartAdaptive(FilterProc &proc, BitState &bits, int symbols, int escape) {
  DecoderState &st = proc.decoder;
  st.symbolCount = symbols;
  st.escapeSymbol = escape;
  StartBits(proc, bits);
  StartSymbolTree(proc);
}

}  // namespace

void StartLh1(FilterProc &proc, BitState &bits) {
  StartAdaptive(proc, bits, kLh1Symbols, kLh1Escape);
  LoadFixedPositionLengths(proc, 0);
  // Row 0 is a complete code of at most 8 bits: the build cannot fail.
  BuildLookupTable(proc, FixedPositionCode(proc, kLh1Positions));
}

void StartLh2(FilterProc &proc, BitState &bits) {
  StartAdaptive(proc, bits, kLh3Symbols, kLh2Escape);
  StartPositionTree(proc);
}

}  // namespace lzhf
