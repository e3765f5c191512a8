// SPDX-License-Identifier: MIT
#include "sparse_stream.h"

#include <algorithm>
#include <cstring>

namespace kit {

// Presents one sparse file through a narrow and a wide callback table, which share the position,
// the placed pieces and the seek counter. Only one table could sit at the start of the object, so
// each is wrapped in a struct whose self pointer leads back here; a copied object would carry
// pointers to the old one. Both reads go through ReadAt and fail alike, while the seek and tell
// faults apply to the wide calls only.
SparseStream::SparseStream(uint64_t size) : size_(size) {
  std::memset(&narrow_.base, 0, sizeof narrow_.base);
  narrow_.base.read = &NarrowRead;
  narrow_.base.seek = &NarrowSeek;
  narrow_.base.tell = &NarrowTell;
  narrow_.self = this;
  std::memset(&wide_.base, 0, sizeof wide_.base);
  wide_.base.size = sizeof wide_.base;
  wide_.base.read = &WideRead;
  wide_.base.seek = &WideSeek;
  wide_.base.tell = &WideTell;
  wide_.self = this;
}

void SparseStream::Place(uint64_t offset, const std::vector<uint8_t> &bytes) {
  // A second piece at the same offset replaces the first. ReadAt looks back by one piece only, so
  // overlapping pieces could be missed.
  pieces_[offset] = bytes;
}

SparseStream *SparseStream::FromNarrow(HostStream *s) {
  return reinterpret_cast<Narrow *>(s)->self;
}

SparseStream *SparseStream::FromWide(LzhxStream64 *s) { return reinterpret_cast<Wide *>(s)->self; }

int32_t SparseStream::ReadAt(void *buffer, uint32_t count, uint32_t *got) {
  *got = 0;
  // Only the starting position counts: a read that begins below failReadsFrom and crosses it
  // succeeds.
  if (pos_ >= failReadsFrom) return 1;
  const uint64_t n = pos_ < size_ ? std::min<uint64_t>(count, size_ - pos_) : 0;
  auto *out = static_cast<uint8_t *>(buffer);
  std::memset(out, 0, static_cast<size_t>(n));
  // The pieces that overlap [pos_, pos_ + n).
  auto it = pieces_.upper_bound(pos_);
  // The piece before may reach into the range. With 50 bytes placed at 100, a read of 10 at 120
  // steps back to it and copies its bytes 20 to 29.
  if (it != pieces_.begin()) --it;
  for (; it != pieces_.end() && it->first < pos_ + n; ++it) {
    const uint64_t from = std::max(it->first, pos_);
    const uint64_t to = std::min<uint64_t>(it->first + it->second.size(), pos_ + n);
    // That earlier piece may also end before pos_, and then to - from would wrap.
    if (from < to)
      std::memcpy(out + (from - pos_), it->second.data() + (from - it->first),
                  static_cast<size_t>(to - from));
  }
  pos_ += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}

int32_t LZHF_CALL SparseStream::NarrowRead(HostStream *s, void *buffer, uint32_t count,
                                           uint32_t *got) {
  return FromNarrow(s)->ReadAt(buffer, count, got);
}

int32_t LZHF_CALL SparseStream::NarrowSeek(HostStream *s, int32_t origin, int32_t offset) {
  SparseStream *self = FromNarrow(s);
  ++self->seeks;
  // Offsets from the start are unsigned 32-bit values.
  const uint64_t target = origin == 0 ? static_cast<uint32_t>(offset)
                                      : self->pos_ + static_cast<uint64_t>(int64_t{offset});
  // A negative offset is widened with its sign and the unsigned sum wraps into place: from 10, -4
  // gives 6.
  self->pos_ = target;
  return 0;
}

int32_t LZHF_CALL SparseStream::NarrowTell(HostStream *s, int32_t *offset) {
  SparseStream *self = FromNarrow(s);
  if (self->pos_ > 0xFFFFFFFFu) return 1;  // not a 32-bit offset
  *offset = static_cast<int32_t>(static_cast<uint32_t>(self->pos_));
  return 0;
}

int32_t LZHF_CALL SparseStream::WideRead(LzhxStream64 *s, void *buffer, uint32_t count,
                                         uint32_t *got) {
  return FromWide(s)->ReadAt(buffer, count, got);
}

int32_t LZHF_CALL SparseStream::WideSeek(LzhxStream64 *s, uint64_t offset) {
  SparseStream *self = FromWide(s);
  ++self->seeks;
  if (offset >= self->failSeeksFrom) return 1;
  self->pos_ = offset;
  return 0;
}

int32_t LZHF_CALL SparseStream::WideTell(LzhxStream64 *s, uint64_t *offset) {
  SparseStream *self = FromWide(s);
  if (self->pos_ >= self->failTellsFrom) return 1;
  *offset = self->pos_;
  return 0;
}

}  // namespace kit
