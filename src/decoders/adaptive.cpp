// SPDX-License-Identifier: MIT
#include "decoders/adaptive.h"

namespace lzhf {

void StartLh1(FilterProc &proc, BitState &bits) {
  DecoderState &st = proc.decoder;
  st.symbolCount = kLh1Symbols;
  st.escapeSymbol = kLh1Escape;
  StartBits(proc, bits);
  StartSymbolTree(proc);
  LoadFixedPositionLengths(proc, 0);
  // Row 0 is a complete code of at most 8 bits: the build cannot fail.
  BuildLookupTable(proc, FixedPositionCode(proc, kLh1Positions));
}

void StartLh2(FilterProc &proc, BitState &bits) {
  DecoderState &st = proc.decoder;
  st.symbolCount = kLh3Symbols;
  st.escapeSymbol = kLh2Escape;
  StartBits(proc, bits);
  StartSymbolTree(proc);
  StartPositionTree(proc);
}

}  // namespace lzhf
