// SPDX-License-Identifier: MIT
#include "recorder.h"

#include <cstdlib>
#include <cstring>

namespace kit {
namespace {

// Logs the calls made to a set of output routines as Call entries in one Recorder, found through
// user word 1, which must therefore be the word1() of a live Recorder. Install registers the
// routines, and Members, SawEnd and SawFailure later work out their answers from the log alone.
// The writers and Progress likewise find their object from the pointer or user word they are
// handed.
Recorder *Of(uintptr_t u) { return reinterpret_cast<Recorder *>(u); }

// Routines without a Slot parameter pass a literal number here, and the queries on the log search
// for literals too (5, 9, 20), so the two must change together.
Call Make(int slot, std::vector<int64_t> args, uintptr_t u1, uintptr_t u2) {
  Call c;
  c.slot = slot;
  c.args = std::move(args);
  c.user1 = u1;
  c.user2 = u2;
  return c;
}

int32_t LZHF_CALL Status(int32_t code, int32_t value, uintptr_t u1, uintptr_t u2) {
  Recorder *r = Of(u1);
  r->calls.push_back(Make(5, {code, value}, u1, u2));
  if (code == LZHF_STATUS_MEMBER) {
    ++r->members;
    // Testing for equality makes the pause happen once: with stopAfterMember 2 the second member
    // returns pauseResult and the third returns 0, so a listing can be resumed.
    if (r->stopAfterMember && r->members == r->stopAfterMember) return r->pauseResult;
  }
  return 0;
}

int32_t LZHF_CALL Value(const uint32_t *value, uintptr_t u1, uintptr_t u2) {
  Call c = Make(9, {}, u1, u2);
  // Copied during the call, so the log does not depend on the pointer staying valid.
  c.value = *value;
  Of(u1)->calls.push_back(c);
  return 0;
}

// The arguments do not say which slot was called, so each slot gets its own instance, which logs
// its own number.
template <int Slot>
int32_t LZHF_CALL Text(const char *text, int32_t length, int32_t more, uintptr_t u1, uintptr_t u2) {
  Call c = Make(Slot, {length, more}, u1, u2);
  c.text.assign(text, static_cast<size_t>(length));
  Of(u1)->calls.push_back(c);
  return 0;
}

template <int Slot>
int32_t LZHF_CALL Plain(uintptr_t u1, uintptr_t u2) {
  Of(u1)->calls.push_back(Make(Slot, {}, u1, u2));
  return 0;
}

template <int Slot>
int32_t LZHF_CALL ThreeOf(int32_t a, int32_t b, int32_t c, uintptr_t u1, uintptr_t u2) {
  Of(u1)->calls.push_back(Make(Slot, {a, b, c}, u1, u2));
  return 0;
}

int32_t LZHF_CALL Name(const char *text, uintptr_t u1, uintptr_t u2) {
  Call c = Make(19, {}, u1, u2);
  // No length comes with this text, so it must end in a NUL.
  c.text = text;
  Of(u1)->calls.push_back(c);
  return 0;
}

int32_t LZHF_CALL Failure(int32_t v, uintptr_t u1, uintptr_t u2) {
  Of(u1)->calls.push_back(Make(20, {v}, u1, u2));
  return Of(u1)->failureResult;
}

int32_t LZHF_CALL Property(int32_t a, int32_t b, int32_t c, int32_t d, uintptr_t u1, uintptr_t u2) {
  Of(u1)->calls.push_back(Make(99, {a, b, c, d}, u1, u2));
  return 0;
}

template <class F>
SoRoutine Generic(F f) {
  // The cast drops the signature, so nothing checks at compile time that a routine in Install fits
  // the slot it is paired with.
  return reinterpret_cast<SoRoutine>(f);
}

}  // namespace

void Recorder::Install(SetRoutine set, FilterProc *proc) {
  set(LZHF_SO_READ_STATUS, Generic(&Status), proc);
  set(LZHF_SO_VALUE, Generic(&Value), proc);
  set(LZHF_SO_TEXT, Generic(&Text<LZHF_SO_TEXT>), proc);
  set(LZHF_SO_TEXT_MORE, Generic(&Text<LZHF_SO_TEXT_MORE>), proc);
  set(LZHF_SO_SECTION_BEGIN, Generic(&Plain<LZHF_SO_SECTION_BEGIN>), proc);
  set(LZHF_SO_SECTION_END, Generic(&Plain<LZHF_SO_SECTION_END>), proc);
  set(LZHF_SO_SECTION_TYPE, Generic(&ThreeOf<LZHF_SO_SECTION_TYPE>), proc);
  set(LZHF_SO_SECTION_NAME, Generic(&Name), proc);
  set(LZHF_SO_FAILURE, Generic(&Failure), proc);
  set(LZHF_SO_PROPERTY, Generic(&Property), proc);
  set(LZHF_SO_COLUMN, Generic(&ThreeOf<LZHF_SO_COLUMN>), proc);
  set(LZHF_SO_COLUMN_WORDS, Generic(&ThreeOf<LZHF_SO_COLUMN_WORDS>), proc);
}

std::vector<Call> Recorder::Of(int slot) const {
  std::vector<Call> out;
  for (const Call &c : calls)
    if (c.slot == slot) out.push_back(c);
  return out;
}

std::vector<Recorder::Member> Recorder::Members() const {
  std::vector<Member> out;
  Member m;
  // Counts the finished fields of the current member: 0 name, 1 size, 2 date and time, 3 OS. The
  // calls carry no field names, so their order alone decides where a text or value goes.
  int field = 0;
  for (const Call &c : calls) {
    if (c.slot == 10 || c.slot == 11) {
      (field == 0 ? m.name : m.os) += c.text;
      // args[1] is the more flag. A name sent as "ab" with more 1 and "c" with more 0 becomes
      // "abc", and only the second call moves on to the size.
      if (c.args[1] == 0) ++field;
    } else if (c.slot == 9) {
      (field == 1 ? m.size : m.when) = c.value;
      ++field;
    } else if (c.slot == 5 && c.args[0] == LZHF_STATUS_MEMBER) {
      // The member status closes an entry, so fields logged after the last one are not returned.
      out.push_back(m);
      m = Member();
      field = 0;
    }
  }
  return out;
}

bool Recorder::SawEnd() const {
  for (const Call &c : calls)
    if (c.slot == 5 && c.args[0] == LZHF_STATUS_END) return true;
  return false;
}

bool Recorder::SawFailure() const { return !Of(20).empty(); }

Writer::Writer() {
  std::memset(&base_, 0, sizeof base_);
  base_.write = &Write;
}

int32_t LZHF_CALL Writer::Write(MemberWriter *w, const void *data, uint32_t length,
                                uint32_t *written) {
  auto *self = reinterpret_cast<Writer *>(w);
  // Logged first, so that size() below is this write's number, counted from 1.
  self->writes.push_back(length);
  uint32_t take = length;
  if (self->shortAt && static_cast<int>(self->writes.size()) == self->shortAt) take = length - 1;
  const auto *p = static_cast<const uint8_t *>(data);
  self->bytes.insert(self->bytes.end(), p, p + take);
  *written = take;
  return 0;
}

CountingWriter::CountingWriter(uint64_t limit) : limit_(limit) {
  std::memset(&base_, 0, sizeof base_);
  base_.write = &Write;
}

int32_t LZHF_CALL CountingWriter::Write(MemberWriter *w, const void *, uint32_t length,
                                        uint32_t *written) {
  auto *self = reinterpret_cast<CountingWriter *>(w);
  if (length == 0 || length > 8192) std::abort();
  // A write that would pass the limit is refused whole, yet the call returns 0. With limit 10000,
  // a first 8192 is taken, a second gets 0 written, and 1808 would still fit.
  uint32_t take = self->limit_ && self->bytes + length > self->limit_ ? 0 : length;
  self->bytes += take;
  *written = take;
  return 0;
}

int32_t LZHF_CALL Progress::Routine(uintptr_t user, uint32_t percent) {
  auto *self = reinterpret_cast<Progress *>(user);
  self->reports.push_back(percent);
  // The report is already in the list, so stopAt 1 stops at the first one; later reports return 0
  // again.
  return self->stopAt && static_cast<int>(self->reports.size()) == self->stopAt ? 1 : 0;
}

}  // namespace kit
