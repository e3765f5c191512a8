// The sliding-window decoder driver shared by every compressed method.
//
// A method supplies, as static members of a type:
//   Local                       its own state for one member, which the
//                               driver keeps on its stack and the loop in
//                               registers (table pointers, counters);
//   Start(proc, bits)           once per member, after the window is filled
//                               with spaces (it may start the reader and
//                               read bits);
//   Bind(proc, local)           then, to set up local;
//   Symbol(proc, bits, local)   0..255 a literal, 256 and above a match of
//                               length symbol - kMatchOffset, or kCorrupt
//                               (the member failed) for data no encoder
//                               writes;
//   Position(proc, bits, local) right after a match symbol: d, the match
//                               copies from d + 1 bytes behind the window
//                               position where it starts (windowPos and
//                               decodedCount are current), or kCorrupt (the
//                               member failed);
// and the constants kWindowBits, kMatchOffset and kReadsPosition (whether
// Position reads windowPos and decodedCount); kMaxMatch, the method's
// longest match, if it is shorter than the format's 287.  `bits` is the bit
// reader (decoders/bit_reader.h), kept in the loop's registers too: nothing
// out of line takes the address of bits or local.
//
// The window doubles as the output buffer: the writer sees the whole window
// each time it fills, then the rest, never more than the member's
// uncompressed size in all.  A window is handed over in writes of at most
// 8192 bytes (one write for the windows of 8 KiB and less, four or eight for
// the 32 and 64 KiB windows of "-lh6-" and "-lh7-"), the most a writer is
// ever given at once; progress is reported once per full window.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/filter_proc.h"
#include "decoders/bit_reader.h"
#include "decoders/corrupt.h"
#include "format/format.h"

namespace lzhf {

// Writes the first length bytes of the window, counts them into the CRC,
// and (at a full window) reports progress.  False, the member failed, when
// decoding must stop: damage found (the member failed already, or pastEnd:
// the decoder took bits beyond the data), a short write or a stop request.
bool FlushWindow(FilterProc &proc, bool pastEnd, uint32_t length, uint64_t total,
                 uint64_t *remaining, bool report);
// Ends a member that decoded to its full size: checks the data and reports 100.
void FinishMember(FilterProc &proc, bool pastEnd);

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

// The fast loop's copies.  Both move Chunk bytes at a time with the bytes
// past the match's end saved before and put back after, so no byte of the
// dictionary outside the match changes; both need kCopySlack bytes of room
// after the match, the largest chunk.  A chunk is one vector register (16
// bytes) where the code is built for SSE2; without it two 32-bit words,
// which a register-poor target moves without going through the stack.
constexpr uint32_t kCopySlack = 16;
#if defined(__SSE2__)
constexpr uint32_t kChunk = 16;
#else
constexpr uint32_t kChunk = 8;
#endif
static_assert(kChunk <= kCopySlack);

// The bytes a copy of length bytes reads from its source: whole pieces of
// kCopySlack.
constexpr uint32_t CopiedBytes(uint32_t length) {
  return (length + kCopySlack - 1) & ~(kCopySlack - 1);
}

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
  // Each move reads bytes already final: they lie at least a chunk behind.
  typename PieceOf<Chunk>::type saved;
  __builtin_memcpy(&saved, dst + length, Chunk);
  for (uint32_t i = 0; i < length; i += Chunk) Move<Chunk>(dst + i, src + i);
  __builtin_memcpy(dst + length, &saved, Chunk);
}

// A match whose source lies wholly after it, ending (rounded up to
// kCopySlack) inside the window.
template <uint32_t Chunk = kChunk>
inline void CopyAhead(uint8_t *dst, const uint8_t *src, uint32_t length) {
  typename PieceOf<Chunk>::type saved;
  __builtin_memcpy(&saved, dst + length, Chunk);
  for (uint32_t i = 0; i < length; i += Chunk) Move<Chunk>(dst + i, src + i);
  __builtin_memcpy(dst + length, &saved, Chunk);
}

// Where the build's baseline has no SSE2 (i686), the driver is compiled a
// second time for SSE2, with 16-byte copies, and that copy runs when the
// processor has it.  (The declaration carries the target too: without it the
// definition is compiled for the baseline.)
#if defined(__i386__) && !defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define LZHF_SSE2_DRIVER 1
bool HaveSse2();
template <class Method>
__attribute__((target("sse2"), flatten)) void RunDriverSse2(FilterProc &proc);
#endif

template <class Method>
constexpr uint32_t MaxMatchOf() {
  if constexpr (requires { Method::kMaxMatch; })
    return Method::kMaxMatch;
  else
    return kLongestMatch;
}

// The fast loop's margin: a whole match and the slack of its copy fit before
// the window's end.
template <class Method>
constexpr uint32_t FastLoopMargin() {
  return MaxMatchOf<Method>() + kCopySlack;
}

template <class Method, uint32_t Chunk = kChunk>
void RunDriver(FilterProc &proc) {
#if defined(LZHF_SSE2_DRIVER)
  if constexpr (Chunk < 16) {
    if (HaveSse2()) return RunDriverSse2<Method>(proc);
  }
#endif
  DecoderState &st = proc.decoder;
  const MemberHeader &h = proc.header;
  BitState bits = StartInput(proc, h.dataSize);
  constexpr uint32_t size = 1u << Method::kWindowBits;
  constexpr uint32_t mask = size - 1;
  static_assert(size <= kLargestWindow);
  // The listing grew the window buffer for the member's method; a member the
  // listing did not see (another stream in the request) may need more.
  if (size > proc.windowBufferSize) {
    Fail(proc);
    return;
  }
  st.crc = 0;
  uint8_t *const window = proc.blocks[kWindow];
  std::memset(window, ' ', size);
  Method::Start(proc, bits);

  // 64 bits: a member may decode to 4 GiB and more.
  const uint64_t total = h.decodedSize;
  uint64_t remaining = total;
  uint64_t decoded = 0;
  uint32_t pos = 0;
  st.decodedCount = 0;
  st.windowPos = 0;
  bool corrupt = false;
  typename Method::Local local{};
  Method::Bind(proc, local);
  // In line in both loops, however large a method's symbol step.
  auto symbol = [&]() __attribute__((always_inline)) { return Method::Symbol(proc, bits, local); };
  auto position = [&]() { return Method::Position(proc, bits, local); };

  // Position operations that read windowPos or decodedCount get them current.
  auto publish = [&](uint64_t decodedNow) {
    if constexpr (Method::kReadsPosition) {
      st.windowPos = static_cast<uint16_t>(pos);
      st.decodedCount = decodedNow > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(decodedNow);
    }
  };

  // A match that ends at least kCopySlack bytes before the window's end, from
  // dist bytes behind pos (modulo the window).
  auto copyInside = [&](uint32_t dist, uint32_t length) {
    if (dist <= pos) {
      CopyBehind<Chunk>(window + pos, dist, length);
      return;
    }
    const uint32_t from = (pos - dist) & mask;
    if (from >= pos + length && from + CopiedBytes(length) <= size) {
      CopyAhead<Chunk>(window + pos, window + from, length);
    } else {
      for (uint32_t i = 0; i < length; ++i) window[pos + i] = window[(from + i) & mask];
    }
  };

  for (;;) {
    // Fast loop: while a whole match fits both before the window's end and
    // before the member's end, no item needs a flush or a cut.
    // The longest match and the kCopySlack bytes a match copy saves and
    // restores after it must fit before the window's end.  Inside the loop
    // pos only grows, and decoded with it: one bound covers both.
    constexpr uint32_t kMargin = FastLoopMargin<Method>();
    const uint64_t fastEnd = total > kMargin ? total - kMargin : 0;
    if (pos < size - kMargin && decoded < fastEnd) {
      const uint32_t first = pos;
      const uint32_t limit =
          pos + static_cast<uint32_t>(std::min<uint64_t>(size - kMargin - pos, fastEnd - decoded));
      while (pos < limit) {
        const uint32_t s = symbol();
        if (s < 256) {
          window[pos++] = static_cast<uint8_t>(s);
          continue;
        }
        if (s == kCorrupt) {
          corrupt = true;
          break;
        }
        const uint32_t length = s - Method::kMatchOffset;
        publish(decoded + (pos - first));
        const uint32_t d = position();
        if (d == kCorrupt) {
          corrupt = true;
          break;
        }
        copyInside(d + 1, length);
        pos += length;
      }
      decoded += pos - first;
    }
    if (corrupt || decoded >= total) break;

    // Careful step: one item, with flushes and the cut at the declared size.
    const uint32_t s = symbol();
    if (s < 256) {
      window[pos] = static_cast<uint8_t>(s);
      ++decoded;
      if (++pos == size) {
        pos = 0;
        if (!FlushWindow(proc, ConsumedPastEnd(proc, bits), size, total, &remaining, true))
          return;
      }
      continue;
    }
    if (s == kCorrupt) {
      corrupt = true;
      break;
    }
    uint32_t length = s - Method::kMatchOffset;
    publish(decoded);
    const uint32_t d = position();
    if (d == kCorrupt) {
      corrupt = true;
      break;
    }
    // The last match stops at the declared size.
    if (length > total - decoded) length = static_cast<uint32_t>(total - decoded);
    decoded += length;
    if (pos + length + kCopySlack <= size) {
      copyInside(d + 1, length);
      pos += length;
      if (decoded >= total) break;
      continue;
    }
    uint32_t from = (pos - d - 1) & mask;
    while (length--) {
      window[pos] = window[from];
      from = (from + 1) & mask;
      if (++pos == size) {
        pos = 0;
        if (!FlushWindow(proc, ConsumedPastEnd(proc, bits), size, total, &remaining, true))
          return;
      }
    }
    if (decoded >= total) break;
  }
  if (corrupt) Fail(proc);
  if (proc.errorFlag) return;
  const bool pastEnd = ConsumedPastEnd(proc, bits);
  if (pos != 0 && !FlushWindow(proc, pastEnd, pos, total, &remaining, false)) return;
  FinishMember(proc, pastEnd);
}

#if defined(LZHF_SSE2_DRIVER)
// Everything the loop calls inline is compiled into it for SSE2.
template <class Method>
__attribute__((target("sse2"), flatten)) void RunDriverSse2(FilterProc &proc) {
  RunDriver<Method, 16>(proc);
}
#endif

}  // namespace lzhf
