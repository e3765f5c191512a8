// SPDX-License-Identifier: MIT
#include "decoders/adaptive.h"

namespace lzhf {

namespace {

// The reader and the symbol tree of a member of symbols symbols, escape the
// one followed by extra bits.
void StartAdaptive(MemberRun &run, BitState &bits, int symbols, int escape) {
  DecoderState &st = run.decoder;
  st.symbolCount = symbols;
  st.escapeSymbol = escape;
  StartBits(run, bits);
  StartSymbolTree(run);
}

}  // namespace

void StartLh1(MemberRun &run, BitState &bits) {
  StartAdaptive(run, bits, kLh1Symbols, kLh1Escape);
  LoadFixedPositionLengths(run, 0);
  // Row 0 is a complete code of at most 8 bits: the build cannot fail.
  BuildLookupTable(run, FixedPositionCode(run, kLh1Positions));
}

void StartLh2(MemberRun &run, BitState &bits) {
  StartAdaptive(run, bits, kLh3Symbols, kLh2Escape);
  StartPositionTree(run);
}

}  // namespace lzhf
