/* SPDX-License-Identifier: MIT */
// Recording output routines: every call of every slot with its arguments,
// and the recording writer and progress routine of an extraction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lzhfilter/lzhfilter.h"

namespace kit {

struct Call {
  int slot;
  std::vector<int64_t> args;  // numeric arguments (pointers as 0)
  std::string text;           // slots 10, 11, 19: the text passed
  uint32_t value = 0;         // slot 9: the 32-bit value pointed to
  uintptr_t user1 = 0, user2 = 0;
};

class Recorder {
 public:
  // Routines the recorder installs through a VwSetSoRtn-like setter.
  using SetRoutine = void(LZHF_CALL *)(int32_t, SoRoutine, FilterProc *);
  void Install(SetRoutine set, FilterProc *proc);
  // The user words that identify this recorder (word 1), with word 2 given.
  uintptr_t word1() const { return reinterpret_cast<uintptr_t>(this); }

  std::vector<Call> calls;
  int stopAfterMember = 0;  // slot 5 returns pauseResult on the k-th member (from 1)
  int32_t pauseResult = 1;
  int32_t failureResult = 0;  // what slot 20 returns
  int members = 0;

  std::vector<Call> Of(int slot) const;
  // The listed members: name, size, date and time, OS.
  struct Member {
    std::string name;
    uint32_t size = 0;
    uint32_t when = 0;
    std::string os;
  };
  std::vector<Member> Members() const;
  bool SawEnd() const;
  bool SawFailure() const;
};

class Writer {
  MemberWriter base_;  // first member: the filter's writer pointer is this object

 public:
  Writer();
  MemberWriter *writer() { return &base_; }
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> writes;  // the length of each write
  int shortAt = 0;               // this write (from 1) accepts one byte less

 private:
  static int32_t LZHF_CALL Write(MemberWriter *w, const void *data, uint32_t length,
                                 uint32_t *written);
};

// A writer that keeps nothing: it counts what it is handed, holds the
// filter to the write contract (1 to 8192 bytes a call; anything else
// aborts), and, with a limit, accepts nothing once that many bytes came.
class CountingWriter {
  MemberWriter base_;  // first member: the filter's writer pointer is this object

 public:
  explicit CountingWriter(uint64_t limit = 0);
  MemberWriter *writer() { return &base_; }
  uint64_t bytes = 0;

 private:
  static int32_t LZHF_CALL Write(MemberWriter *w, const void *data, uint32_t length,
                                 uint32_t *written);
  uint64_t limit_;
};

class Progress {
 public:
  static int32_t LZHF_CALL Routine(uintptr_t user, uint32_t percent);
  uintptr_t user() { return reinterpret_cast<uintptr_t>(this); }
  std::vector<uint32_t> reports;
  int stopAt = 0;  // the k-th report (from 1) asks to stop
};

}  // namespace kit
