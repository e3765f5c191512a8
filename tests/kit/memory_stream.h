/* SPDX-License-Identifier: MIT */
// An in-memory HostStream with faults on demand, counting every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lzhfilter/lzhfilter.h"

namespace kit {

class MemoryStream {
  HostStream base_;  // first member: the filter's stream pointer is this object

 public:
  explicit MemoryStream(std::vector<uint8_t> data = {});
  // A stream that cannot seek, as a pipe is: every seek fails (the tell
  // still counts the bytes read), and each read delivers at most piece
  // bytes (what the writer at the other end has put in so far).
  static MemoryStream Unseekable(std::vector<uint8_t> data, size_t piece = 4096);

  HostStream *stream() { return &base_; }
  std::vector<uint8_t> &data() { return data_; }
  size_t position() const { return pos_; }

  // Faults.  A read counts from 1; 0 means no fault.
  size_t maxReadSize = 0;        // each read delivers at most this many bytes
  int shortReadAt = 0;           // this read delivers half of what it would (rounded up: a
                                 // read that delivers nothing is the end of the stream)
  int failReadAt = 0;            // this read fails, delivering nothing
  std::vector<int> failReadsAt;  // and these reads too (reads after them succeed)
  int failReadFrom = 0;          // this read and every later one fail
  // A read that asks for any byte from failBytesFrom up to failBytesTo fails,
  // delivering nothing (a bad stretch of the medium); none by default.
  size_t failBytesFrom = 0, failBytesTo = 0;
  bool failSeek = false;
  bool failTell = false;
  int failSeekAt = 0;       // this seek (from 1) fails
  int failTellAt = 0;       // this tell (from 1) fails
  size_t endAt = SIZE_MAX;  // the stream ends here (bytes after it are unreadable)

  // Counters.
  int reads = 0;
  int seeks = 0;
  int tells = 0;
  std::vector<uint32_t> readSizes;   // the count asked for by each read
  std::vector<int64_t> seekTargets;  // absolute offset of each seek

 private:
  static int32_t LZHF_CALL Read(HostStream *s, void *buffer, uint32_t count, uint32_t *got);
  static int32_t LZHF_CALL Seek(HostStream *s, int32_t origin, int32_t offset);
  static int32_t LZHF_CALL Tell(HostStream *s, int32_t *offset);

  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

std::vector<uint8_t> ReadFile(const std::string &path);
std::string FixturePath(const std::string &name);

}  // namespace kit
