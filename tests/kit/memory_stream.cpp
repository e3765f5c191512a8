// SPDX-License-Identifier: MIT
#include "memory_stream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kit {

// Serves a byte vector through three HostStream callbacks, which cast the stream pointer back to
// the MemoryStream around it; this holds only while base_ is the first member. Each callback
// counts its call before it tests for faults, so a failed call uses up a number too. Read advances
// pos_, Seek sets it and Tell reports it.
MemoryStream::MemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {
  std::memset(&base_, 0, sizeof base_);
  base_.read = &Read;
  base_.seek = &Seek;
  base_.tell = &Tell;
}

MemoryStream MemoryStream::Unseekable(std::vector<uint8_t> data, size_t piece) {
  MemoryStream s(std::move(data));
  s.failSeek = true;
  s.maxReadSize = piece;
  return s;
}

int32_t LZHF_CALL MemoryStream::Read(HostStream *s, void *buffer, uint32_t count, uint32_t *got) {
  auto *self = reinterpret_cast<MemoryStream *>(s);
  int n = ++self->reads;
  self->readSizes.push_back(count);
  // A failed read leaves pos_ alone, so a retry asks for the same bytes. With failBytesFrom 100
  // and failBytesTo 200, 10 bytes at 90 pass, 11 fail, and a read at 200 passes.
  if ((self->failReadAt && n == self->failReadAt) ||
      std::find(self->failReadsAt.begin(), self->failReadsAt.end(), n) != self->failReadsAt.end() ||
      (self->failReadFrom && n >= self->failReadFrom) ||
      (self->pos_ < self->failBytesTo && self->pos_ + count > self->failBytesFrom)) {
    *got = 0;
    return 1;
  }
  size_t end = std::min(self->data_.size(), self->endAt);
  // A seek may have left pos_ past the end; the test keeps the subtraction from wrapping, and the
  // read succeeds with 0 bytes.
  size_t avail = self->pos_ < end ? end - self->pos_ : 0;
  size_t take = std::min<size_t>(count, avail);
  if (self->maxReadSize) take = std::min(take, self->maxReadSize);
  // Applied last, to what the other limits left: 5 becomes 3, and 1 stays 1.
  if (self->shortReadAt && n == self->shortReadAt) take -= take / 2;
  if (take) std::memcpy(buffer, self->data_.data() + self->pos_, take);
  self->pos_ += take;
  *got = static_cast<uint32_t>(take);
  return 0;
}

int32_t LZHF_CALL MemoryStream::Seek(HostStream *s, int32_t origin, int32_t offset) {
  auto *self = reinterpret_cast<MemoryStream *>(s);
  int n = ++self->seeks;
  if (self->failSeekAt && n == self->failSeekAt) return 1;
  // Offsets from the start are unsigned 32-bit values.
  int64_t target = origin == 0 ? int64_t{static_cast<uint32_t>(offset)}
                               : static_cast<int64_t>(self->pos_) + offset;
  // Refused targets are recorded too, except for a seek failed by failSeekAt, which has already
  // returned.
  self->seekTargets.push_back(target);
  if (self->failSeek || target < 0) return 1;
  self->pos_ = static_cast<size_t>(target);
  return 0;
}

int32_t LZHF_CALL MemoryStream::Tell(HostStream *s, int32_t *offset) {
  auto *self = reinterpret_cast<MemoryStream *>(s);
  int n = ++self->tells;
  if (self->failTell || (self->failTellAt && n == self->failTellAt)) return 1;
  *offset = static_cast<int32_t>(self->pos_);
  return 0;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string FixturePath(const std::string &name) {
  return std::string(LZHF_FIXTURE_DIR) + "/" + name;
}

}  // namespace kit
