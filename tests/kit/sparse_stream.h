/* SPDX-License-Identifier: MIT */
// A stream over a file of any size that holds zeros but where bytes are
// placed, with both interfaces a host may give the module: the HostStream
// (32-bit offsets, taken as unsigned, so that nothing at or past 4 GiB can
// be reached) and the extension's 64-bit stream.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "lzhfilter/lzhfilter.h"
#include "lzhfilter/lzhfilter_ext.h"

namespace kit {

class SparseStream {
  // Each stream the module is given, with the way back to this object.
  struct Narrow {
    HostStream base;  // first member: the module's pointer is this object
    SparseStream *self;
  } narrow_;
  struct Wide {
    LzhxStream64 base;  // first member
    SparseStream *self;
  } wide_;

 public:
  explicit SparseStream(uint64_t size);
  SparseStream(const SparseStream &) = delete;
  SparseStream &operator=(const SparseStream &) = delete;

  // Puts bytes at offset (within the size).
  void Place(uint64_t offset, const std::vector<uint8_t> &bytes);

  HostStream *stream() { return &narrow_.base; }
  LzhxStream64 *stream64() { return &wide_.base; }
  uint64_t position() const { return pos_; }

  // Faults: every read fails once the stream stands at or past this offset;
  // every seek to an offset at or past failSeeksFrom fails; every tell
  // fails while the stream stands at or past failTellsFrom.
  uint64_t failReadsFrom = UINT64_MAX;
  uint64_t failSeeksFrom = UINT64_MAX;
  uint64_t failTellsFrom = UINT64_MAX;
  int seeks = 0;

 private:
  static SparseStream *FromNarrow(HostStream *s);
  static SparseStream *FromWide(LzhxStream64 *s);
  int32_t ReadAt(void *buffer, uint32_t count, uint32_t *got);
  static int32_t LZHF_CALL NarrowRead(HostStream *s, void *buffer, uint32_t count, uint32_t *got);
  static int32_t LZHF_CALL NarrowSeek(HostStream *s, int32_t origin, int32_t offset);
  static int32_t LZHF_CALL NarrowTell(HostStream *s, int32_t *offset);
  static int32_t LZHF_CALL WideRead(LzhxStream64 *s, void *buffer, uint32_t count, uint32_t *got);
  static int32_t LZHF_CALL WideSeek(LzhxStream64 *s, uint64_t offset);
  static int32_t LZHF_CALL WideTell(LzhxStream64 *s, uint64_t *offset);

  uint64_t size_;
  uint64_t pos_ = 0;
  std::map<uint64_t, std::vector<uint8_t>> pieces_;  // by offset, never overlapping
};

}  // namespace kit
