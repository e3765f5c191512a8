/* SPDX-License-Identifier: MIT */
// The sliding-window decoder driver shared by every compressed method.
//
// A method supplies, as static members of a type:
//   Local                       its own state for one member, which the
//                               driver keeps on its stack and the loop in
//                               registers (table pointers, counters);
//   Start(run, bits)            once per member, after the dictionary is
//                               made spaces (it may start the reader and
//                               read bits, and a method that starts from
//                               another dictionary, kOwnDictionary, fills
//                               it here);
//   Bind(run, local)            then, to set up local;
//   Symbol(run, bits, local)    0..255 a literal, 256 and above a match of
//                               length symbol - kMatchOffset, or kCorrupt
//                               (the member failed) for data no encoder
//                               writes;
//   Position(run, bits, local)  right after a match symbol: d, the match
//                               copies from d + 1 bytes behind the window
//                               position where it starts (windowPos and
//                               decodedCount are current), or kCorrupt (the
//                               member failed); or, for a method that
//                               stores positions of a ring the window's
//                               size, Position(run, bits, local, pos), pos
//                               that window position;
// and the constants kWindowBits, kMatchOffset and kReadsPosition (whether
// Position reads windowPos and decodedCount); a match is at most the
// format's longest, 287 bytes.  `bits` is the bit reader
// (decoders/bit_reader.h), kept in the loop's registers too: nothing out of
// line takes the address of bits or local.
//
// The window buffer (WindowBufferBytes) holds the dictionary, the window
// before the one being filled, in front of that window; a match's source
// never lies before the buffer, so no copy wraps.  A window starts out as
// spaces (the dictionary of the first window).  The buffer is all spaces
// between passes: after a pass, spaces go back over what it may have
// written (PutBackSpaces), which for a member shorter than its window is
// the part of the window its bytes reach, so that no member pays for a
// whole window it does not fill.  The window being filled doubles as the
// output buffer: the writer sees the whole window each time it fills, then
// the rest, never more than the member's uncompressed size in all; the
// window then becomes the dictionary of the next (the bytes of the item
// that crossed its end move with it).  A window is handed over in
// writes of at most kMaxWrite bytes (extract/output.h: one write for the
// windows of 8 KiB and less, four or eight for the 32 and 64 KiB windows of
// "-lh6-" and "-lh7-", 128 for the 1 MiB of "-lhx-"); progress is reported
// once per full window.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/member_run.h"
#include "decoders/bit_reader.h"
#include "decoders/corrupt.h"
#include "extract/output.h"
#include "format/format.h"
#include "platform/cpu_features.h"

namespace lzhf {

// Writes length bytes of the window at data (WriteMember) and, at a full
// window (report), reports progress.  False, the member failed, when
// decoding must stop: damage found (the member failed already, or pastEnd:
// the decoder took bits beyond the data), a short write or a stop request.
bool FlushWindow(MemberRun &run, bool pastEnd, const uint8_t *data, uint32_t length, uint64_t total,
                 uint64_t *remaining, bool report);
// Seeks the stream to offset (origin 0); false, the run's stream failed,
// when the host's seek fails.
bool SeekTo(MemberRun &run, int64_t offset);

// The window buffer of the instance, at the start of a pass over a member
// whose window is size bytes: false when it is too small for that window
// (a member the listing did not see: another stream in the request);
// else its bytes are spaces (filled here only when they were not known to
// be), and the dictionary is the buffer's first size bytes.
bool PrepareWindow(FilterProc &proc, uint32_t size);
// After a pass over a member of total bytes whose window is size bytes:
// every byte the pass may have changed becomes a space again.  A member
// shorter than its window changes only the window's first total bytes and
// the item that crosses them, with its copy's last piece (and the
// dictionary, where the method filled it itself: ownDictionary); a longer
// one may change the whole buffer of that window.  Nothing where the buffer
// is too small for the window (the pass was refused before it wrote).
void PutBackSpaces(FilterProc &proc, uint32_t size, uint64_t total, bool ownDictionary);

// Whether a method starts from a dictionary of its own (it fills it in
// Start) rather than from spaces.
template <class Method>
constexpr bool OwnDictionary() {
  if constexpr (requires { Method::kOwnDictionary; })
    return Method::kOwnDictionary;
  else
    return false;
}

// N bytes as one value: a vector register where the code is built for one
// (a byte array would be split into 32-bit pieces before the SSE2 copy of the
// driver below is compiled).
template <size_t N>
struct PieceOf {
  typedef uint8_t type __attribute__((vector_size(N)));
};

// A fixed-size move (both ends loaded before either is stored), compiled to
// plain loads and stores.
template <size_t N>
inline void Move(uint8_t *dst, const uint8_t *src) {
  typename PieceOf<N>::type tmp;
  __builtin_memcpy(&tmp, src, N);
  __builtin_memcpy(dst, &tmp, N);
}

// The match copy moves Chunk bytes at a time: its last move may store up to
// Chunk - 1 bytes past the match's end, in the part of the window that the
// items after it fill (or past the member's end, which PutBackSpaces makes
// spaces again), never a byte before the match; it needs kCopySlack bytes of
// room after the match, the largest chunk.  Its stores end within
// kLongestMatch + 1 bytes of the match's start, as the longest match's own
// bytes do after the member's last byte.  (Saving and putting back those
// bytes cost "-lh5-" on text 7% of its time.)  A chunk is one vector
// register (16 bytes) where the code is built for SSE2; without it two
// 32-bit words, which a register-poor target moves without going through
// the stack.
#if defined(__SSE2__)
constexpr uint32_t kChunk = 16;
#else
constexpr uint32_t kChunk = 8;
#endif
static_assert(kChunk <= kCopySlack);
static_assert((kLongestMatch + 15) / 16 * 16 <= kLongestMatch + 1 &&
              (kLongestMatch + 7) / 8 * 8 <= kLongestMatch + 1);

// A match whose source lies dist bytes behind it in the window (no wrap).
template <uint32_t Chunk = kChunk>
inline void CopyBehind(uint8_t *dst, uint32_t dist, uint32_t length) {
  const uint8_t *src = dst - dist;
  if (dist < Chunk && dist < length) {
    // A short repeat: byte-by-byte semantics.
    if (dist == 1) {
      std::memset(dst, *src, length);
    } else {
      for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    return;
  }
  // The bytes of the match that each move stores come from bytes already
  // final: at least a chunk behind, or (a match no longer than its
  // distance) from before the match.
  for (uint32_t i = 0; i < length; i += Chunk) Move<Chunk>(dst + i, src + i);
}

// Where the items of the window that starts base bytes into a member of
// total bytes stop starting: at the window's size, or before it at the
// member's end.
template <uint32_t Size>
inline uint32_t ItemsEnd(uint64_t total, uint64_t base) {
  const uint64_t left = total - base;
  return left < Size ? static_cast<uint32_t>(left) : Size;
}

// Decodes the items that start in the window from *pos up to end (an item
// starts before end and may end up to a match's length past it), base
// bytes into the member.  False when decoding must stop before end: the
// data is damaged, or, with EachChecked (the salvage of a cut member),
// an item took bits beyond the data; that item is not stored.  The fast
// loop leaves the input check to the end of the member.
template <class Method, uint32_t Chunk, bool EachChecked>
__attribute__((always_inline)) inline bool DecodeItems(MemberRun &run, BitState &bits,
                                                       typename Method::Local &local,
                                                       uint8_t *window, uint32_t *posp,
                                                       uint32_t end, uint64_t base) {
  DecoderState &st = run.decoder;
  constexpr uint32_t mask = (1u << Method::kWindowBits) - 1;
  uint32_t pos = *posp;
  // In line, however large a method's symbol step.
  auto symbol = [&]() __attribute__((always_inline)) { return Method::Symbol(run, bits, local); };
  auto position = [&]() {
    if constexpr (requires { Method::Position(run, bits, local, pos); })
      return Method::Position(run, bits, local, pos);
    else
      return Method::Position(run, bits, local);
  };
  // Whether the item just decoded (its symbol or position v) stops the loop.
  auto lost = [&](uint32_t v) __attribute__((always_inline)) {
    if constexpr (EachChecked)
      return v == kCorrupt || run.failed || ConsumedPastEnd(run, bits);
    else
      return v == kCorrupt;
  };
  bool ok = true;
  while (pos < end) {
    const uint32_t s = symbol();
    // A literal is tested after it is stored only where nothing but damage
    // stops the loop (a literal is never kCorrupt).
    if constexpr (EachChecked) {
      if (lost(s)) {
        ok = false;
        break;
      }
    }
    if (s < 256) {
      window[pos++] = static_cast<uint8_t>(s);
      continue;
    }
    if constexpr (!EachChecked) {
      if (lost(s)) {
        ok = false;
        break;
      }
    }
    const uint32_t length = s - Method::kMatchOffset;
    // Position operations that read windowPos or decodedCount get them
    // current (pos is below the window's size here).
    if constexpr (Method::kReadsPosition) {
      st.windowPos = static_cast<uint16_t>(pos);
      const uint64_t now = base + pos;
      st.decodedCount = now > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(now);
    }
    const uint32_t d = position();
    if (lost(d)) {
      ok = false;
      break;
    }
    // d + 1 is at most the window's size: the source lies in the
    // dictionary or the window.
    CopyBehind<Chunk>(window + pos, (d & mask) + 1, length);
    pos += length;
  }
  *posp = pos;
  return ok;
}

// Where the build's baseline has no SSE2 (i686), the driver is compiled a
// second time for SSE2, with 16-byte copies, and that copy runs when the
// processor has it.  (The declaration carries the target too: without it the
// definition is compiled for the baseline.)
#if defined(__i386__) && !defined(__SSE2__) && defined(LZHF_X86_FEATURES)
#define LZHF_SSE2_DRIVER 1
template <class Method>
__attribute__((target("sse2"), flatten, aligned(64))) void RunDriverSse2(MemberRun &run);
#endif

// Each loop starts on a cache line of its own (and so does its SSE2 copy
// below): where it fell after the code before it moved the "-lh4-" and
// "-lh5-" loops' time by about 1% with the same instructions.
template <class Method, uint32_t Chunk = kChunk>
__attribute__((aligned(64))) void RunDriver(MemberRun &run) {
#if defined(LZHF_SSE2_DRIVER)
  if constexpr (Chunk < 16) {
    if (HaveSse2()) return RunDriverSse2<Method>(run);
  }
#endif
  DecoderState &st = run.decoder;
  BitState bits = StartInput(run, run.dataSize);
  constexpr uint32_t size = 1u << Method::kWindowBits;
  static_assert(size <= kLargestWindow);
  // The listing grew the window buffer for the member's method; a member the
  // listing did not see (another stream in the request) may need more.
  if (!PrepareWindow(run.proc, size)) {
    Fail(run);
    return;
  }
  run.crc = 0;
  // The dictionary, then the window being filled.
  uint8_t *const dictionary = run.blocks[kWindow];
  uint8_t *const window = dictionary + size;
  Method::Start(run, bits);

  // 64 bits: a member may decode to 4 GiB and more.
  const uint64_t total = run.size;
  uint64_t remaining = total;
  uint64_t base = 0;  // bytes decoded before window[0]
  uint32_t pos = 0;
  st.decodedCount = 0;
  st.windowPos = 0;
  bool corrupt = false;
  typename Method::Local local{};
  Method::Bind(run, local);

  for (;;) {
    const uint32_t end = ItemsEnd<size>(total, base);
    if (!DecodeItems<Method, Chunk, false>(run, bits, local, window, &pos, end, base)) {
      corrupt = true;
      break;
    }
    if (end < size) break;  // the member's end
    // The window is full: out it goes, and it becomes the dictionary.
    if (!FlushWindow(run, ConsumedPastEnd(run, bits), window, size, total, &remaining, true))
      return;
    std::memmove(dictionary, window, pos);
    pos -= size;
    base += size;
  }
  if (corrupt) Fail(run);
  if (run.failed) return;
  const bool pastEnd = ConsumedPastEnd(run, bits);
  // The bytes of the last item past the member's end are not output.
  const uint32_t last = static_cast<uint32_t>(total - base);
  if (last != 0 && !FlushWindow(run, pastEnd, window, last, total, &remaining, false)) return;
  FinishMember(run, pastEnd);
}

// A member whose input ended early (the stream was cut inside its data, or
// a read failed there), after RunDriver failed it: the member is decoded
// again from the start of its data, item by item, and every item decoded
// from the bytes that were there, up to the first that took bits beyond
// them (or was found damaged), reaches the writer, after the bytes it had
// before.  The member stays failed.  No CRC or progress: the data is
// incomplete.  Off the fast loop: only a cut member pays for the test
// after each item.
template <class Method>
void SalvageCutMember(MemberRun &run) {
  DecoderState &st = run.decoder;
  constexpr uint32_t size = 1u << Method::kWindowBits;
  if (run.dataStart < 0 || !PrepareWindow(run.proc, size)) return;
  if (!SeekTo(run, run.dataStart)) return;
  run.position = -1;  // the stream stands wherever the data ends
  run.failed = 0;
  st.salvaging = 1;
  BitState bits = StartInput(run, run.dataSize);
  uint8_t *const dictionary = run.blocks[kWindow];
  uint8_t *const window = dictionary + size;
  Method::Start(run, bits);
  const uint64_t total = run.size;
  uint64_t base = 0;
  uint32_t pos = 0;
  st.decodedCount = 0;
  st.windowPos = 0;
  typename Method::Local local{};
  Method::Bind(run, local);
  bool stop = run.failed || ConsumedPastEnd(run, bits);
  bool writerStopped = false;
  while (!stop) {
    const uint32_t end = ItemsEnd<size>(total, base);
    stop = !DecodeItems<Method, kChunk, true>(run, bits, local, window, &pos, end, base);
    if (stop || end < size) break;
    if (!WriteSalvaged(run, window, base, size)) {
      writerStopped = true;  // a writer that took less is given nothing more
      break;
    }
    std::memmove(dictionary, window, pos);
    pos -= size;
    base += size;
  }
  // Within the member and the window: a match may reach past either.
  uint64_t last = total - base < pos ? total - base : pos;
  if (last > size) last = size;
  if (last != 0 && !writerStopped) WriteSalvaged(run, window, base, static_cast<uint32_t>(last));
  st.salvaging = 0;
  Fail(run);
}

// The driver, then, when the member's input ended early, its salvage; each
// pass leaves the window buffer all spaces.
template <class Method>
void DecodeWithSalvage(MemberRun &run) {
  constexpr uint32_t size = 1u << Method::kWindowBits;
  run.decoder.salvaging = 0;
  run.bytesWritten = 0;
  RunDriver<Method>(run);
  PutBackSpaces(run.proc, size, run.size, OwnDictionary<Method>());
  if (run.failed && run.decoder.inputCut) {
    SalvageCutMember<Method>(run);
    PutBackSpaces(run.proc, size, run.size, OwnDictionary<Method>());
  }
}

#if defined(LZHF_SSE2_DRIVER)
// Everything the loop calls inline is compiled into it for SSE2.
template <class Method>
__attribute__((target("sse2"), flatten, aligned(64))) void RunDriverSse2(MemberRun &run) {
  RunDriver<Method, 16>(run);
}
#endif

}  // namespace lzhf
