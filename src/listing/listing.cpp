// SPDX-License-Identifier: MIT
#include "listing/listing.h"

#include <cstring>

#include "archive/cp932.h"
#include "archive/header.h"
#include "archive/open.h"
#include "core/buffers.h"
#include "core/host_stream.h"
#include "core/routines.h"
#include "extract/macbinary.h"
#include "format/methods.h"
#include "listing/entries.h"
#include "platform/global_memory.h"

namespace lzhf {
namespace {

// The DOS date and time reported for a member whose header holds none:
// 2 September 1996, 07:00:02.
constexpr uint32_t kDefaultDosDateTime = 0x21223801;
// The most bytes of text one call of the text routines is given.
constexpr uint32_t kTextPiece = 128;

// Reports text through the text routines, in pieces of at most kTextPiece
// bytes: the first through LZHF_SO_TEXT, the rest through
// LZHF_SO_TEXT_MORE, each saying whether more follows.
void EmitText(FilterProc &proc, const char *text, uint32_t length) {
  uint32_t done = 0;
  int piece = 0;
  do {
    uint32_t n = length - done > kTextPiece ? kTextPiece : length - done;
    int32_t more = done + n < length ? 1 : 0;
    if (piece == 0)
      CallRoutine<LZHF_SO_TEXT>(proc, text + done, static_cast<int32_t>(n), more);
    else
      CallRoutine<LZHF_SO_TEXT_MORE>(proc, text + done, static_cast<int32_t>(n), more);
    done += n;
    ++piece;
  } while (done < length);
}

// Reports the member in proc.header: its name, size, DOS date and time, and
// operating system.
void EmitMember(FilterProc &proc, uint32_t size) {
  const MemberHeader &h = proc.header;
  EmitText(proc, h.name, static_cast<uint32_t>(strnlen(h.name, sizeof h.name)));
  CallRoutine<LZHF_SO_VALUE>(proc, static_cast<const uint32_t *>(&size));
  uint32_t when = (static_cast<uint32_t>(h.dosDate) << 16) + h.dosTime;
  if (when == 0) when = kDefaultDosDateTime;
  CallRoutine<LZHF_SO_VALUE>(proc, static_cast<const uint32_t *>(&when));
  EmitText(proc, h.osName, static_cast<uint32_t>(strnlen(h.osName, sizeof h.osName)));
}

// Stores offset as the entry of memberNumber (counting up over an entry
// indexed already); false when the index cannot grow or the number lies
// past the next entry.
bool RecordMember(FilterProc &proc, uint64_t offset) {
  if (proc.indexCount > proc.memberNumber) {  // indexed by an earlier pass
    ++proc.memberNumber;
    return true;
  }
  // The index has no hole, and a listed member needs a 16-bit number.
  if (proc.memberNumber != proc.indexCount || proc.memberNumber >= kMaxIndexEntries) {
    NameCause(proc, LZHX_E_REFUSED);
    return false;
  }
  if (proc.memberNumber >= proc.indexCapacity) {
    uint32_t grown = proc.indexCapacity * 2u;
    if (grown > kMaxIndexEntries) grown = kMaxIndexEntries;
    LzhMemHandle h =
        LzhMemReAlloc(proc.memberIndexHandle, grown * kIndexEntryBytes, LZH_MEM_MOVABLE);
    if (!h) {
      NameCause(proc, LZHX_E_NO_MEMORY);
      return false;
    }
    proc.memberIndexHandle = h;
    proc.indexCapacity = static_cast<uint16_t>(grown);
  }
  auto *index = static_cast<uint64_t *>(LzhMemLock(proc.memberIndexHandle));
  if (!index) {
    NameCause(proc, LZHX_E_NO_MEMORY);
    return false;
  }
  index[proc.memberNumber] = offset;
  LzhMemUnlock(proc.memberIndexHandle);
  ++proc.memberNumber;
  proc.indexCount = proc.memberNumber;
  return true;
}

constexpr char kDirectoryMethod[] = "-lhd-";

// Whether a name ends in a path separator.  Names are often Shift-JIS,
// whose second bytes include 0x5C: in "\x95\x5C" (a kanji) the 0x5C is part
// of the character, not a separator.  The name is read from its start in
// whole characters, so a last 0x5C that completes a two-byte character
// does not count.
bool EndsInSeparator(const char *name, size_t length, bool utf8) {
  if (length == 0 || name[length - 1] != '\\') return false;
  if (utf8) return true;  // no byte of a UTF-8 character is 0x5C
  size_t i = 0;
  while (i + 1 < length) {
    const bool pair = IsCp932Lead(static_cast<uint8_t>(name[i])) &&
                      IsCp932Trail(static_cast<uint8_t>(name[i + 1]));
    if (pair && i + 2 == length) return false;  // the last 0x5C is a second byte
    i += pair ? 2 : 1;
  }
  return true;
}

// At the end of the listing, with nothing read at the next header's offset:
// true when that offset lies past the end of the stream, so the previous
// member's sizes point beyond the file (a cut or damaged archive), rather
// than the archive simply ending after its last member.
// A stream that fails on the way counts as the data running past the end:
// whether the archive ends here is not known.
bool DataRunsPastTheEnd(FilterProc &proc, StreamPort *stream) {
  const uint64_t offset = proc.header.headerOffset;
  if (offset <= proc.archiveStart) return false;
  const int64_t now = HostTell(stream);
  if (now < 0) return true;
  if (static_cast<uint64_t>(now) != offset) return false;  // the end mark was read
  if (!HostSeek(stream, SeekOrigin::kStart, static_cast<int64_t>(offset - 1))) return true;
  uint16_t got = 0;
  uint8_t last = 0;
  if (!HostRead(stream, &last, 1, &got)) return true;
  return got == 0;
}

// In a self-extracting program (an archive found after other bytes), an
// end mark followed at once by a header that holds together (by the scan's
// checks) is not the end: the program's own archive may come first, as
// the usage text that LhASFX's Amiga stub carries in front of the payload.
// Then the listing goes on at that header (*r is kHeaderRead, or damaged
// when the stream cannot be put there; kHeaderNoMemory when the header
// there is too long for the room that could be had).
bool GoesOnAfterTheEndMark(FilterProc &proc, StreamPort *stream, HeaderResult *r) {
  const uint64_t next = proc.header.headerOffset + 1;
  if (proc.archiveStart == 0) return false;
  // Nothing read there (the stream ended): no end mark, and the stream left
  // where it stands for the check that the data did not run past the end.
  // A tell, seek or read of the look that fails leaves it unknown whether
  // a header follows: damage, never the end.
  const int64_t now = HostTell(stream);
  if (now < 0) {
    *r = Fail(proc, kHeaderDamaged);
    return false;
  }
  if (static_cast<uint64_t>(now) == proc.header.headerOffset) return false;
  const bool failedBefore = stream->failed;
  const Holding held = HeaderHoldsAt(proc, next);
  if (held == Holding::kNoMemory) *r = Fail(proc, kHeaderNoMemory);
  if (held == Holding::kDoesNot && stream->failed && !failedBefore)
    *r = Fail(proc, kHeaderDamaged);
  if (held != Holding::kHolds) return false;
  if (!HostSeek(stream, SeekOrigin::kStart, static_cast<int64_t>(next))) {
    *r = Fail(proc, kHeaderDamaged);
    return false;
  }
  proc.currentPosition = static_cast<int64_t>(next);
  *r = kHeaderRead;
  return true;
}

}  // namespace

int16_t ListMembers(FilterProc &proc, StreamPort *stream) {
  proc.errorFlag = 0;
  // A restored member number beyond the members indexed is a position that
  // this instance never gave since the open (one from another instance, or
  // made up): refused, before anything is read or changed.  Numbers up to
  // the count go on from there: those below it count up over members
  // indexed already, the count itself appends.
  if (proc.memberNumber > proc.indexCount || proc.positionUnknown || !LockBuffers(proc)) {
    NameCause(proc, LZHX_E_REFUSED);
    CallRoutine<LZHF_SO_FAILURE>(proc, 0);
    return LZHF_READ_FAILED;
  }
  // Go on at the header after the last member reported (or the one that
  // VwSetData restored), wherever an extraction left the stream.
  // A stream that cannot be put there (or that fails later) ends the
  // listing as damaged: what the stream gives from elsewhere is not the
  // archive's next header.
  MemberHeader &h = proc.header;
  HeaderResult r = kHeaderRead;
  if (!HostSeek(stream, SeekOrigin::kStart, static_cast<int64_t>(proc.nextHeaderOffset)))
    r = Fail(proc, kHeaderDamaged);
  proc.currentPosition = static_cast<int64_t>(proc.nextHeaderOffset);
  while (r == kHeaderRead) {
    h.headerOffset = static_cast<uint64_t>(proc.currentPosition);
    r = ReadMemberHeader(h, proc);
    if (r == kHeaderEnd && GoesOnAfterTheEndMark(proc, stream, &r)) continue;
    if (r != kHeaderRead) break;
    // The next header lies after this one's bytes and data: always further
    // on (the offsets have 64 bits, so the walk cannot wrap around), and
    // where the stream can reach it, or the listing cannot go on (a 32-bit
    // stream ends at 4 GiB: the call then says the offset is out of reach).
    const uint64_t next = h.headerOffset + h.headerLength + h.dataSize;
    if (next > kMaxStreamOffset) {
      r = Fail(proc, kHeaderDamaged);
      break;
    }
    if (!HostSeek(stream, SeekOrigin::kStart, static_cast<int64_t>(next))) {
      r = Fail(proc, kHeaderDamaged);
      break;
    }
    proc.currentPosition = HostTell(stream);
    if (proc.currentPosition != static_cast<int64_t>(next)) {  // a tell that failed
      r = Fail(proc, kHeaderDamaged);
      break;
    }

    // Directory entries: a name ending in '\' (a separator, not the second
    // byte of a Shift-JIS character), and every "-lhd-" member,
    // whatever its name holds (Unix LHA stores symbolic links as "-lhd-"
    // members named "link|target", and some versions level-0 directories
    // with an empty name).
    // The extension's entry routine sees them all the same.
    size_t length = strnlen(h.name, sizeof h.name);
    if (EndsInSeparator(h.name, length, h.nameIsUtf8 != 0) ||
        std::memcmp(h.methodName, kDirectoryMethod, 5) == 0) {
      ReportEntry(proc, h.kind == kEntrySymlink ? LZHX_KIND_SYMLINK : LZHX_KIND_DIRECTORY,
                  LZHX_NOT_LISTED, 0);
      continue;
    }

    // The window of the member's method ("-lh6-" and "-lh7-" need more than
    // the open allocated), had now: extraction allocates nothing.  A member
    // that could not be extracted is not reported.
    if (!GrowWindow(proc, WindowBytes(LookUpMethod(h.methodName)))) {
      NameCause(proc, LZHX_E_NO_MEMORY);
      UnlockBuffers(proc);
      CallRoutine<LZHF_SO_FAILURE>(proc, 0);
      return LZHF_READ_FAILED;
    }
    // The look at a MacLHA member's first bytes reads on: a stream that
    // failed there, or that cannot go back to the next header, ends the
    // listing as damaged.
    const ListedSize listed = SizeToList(proc);
    if (listed.streamFailed ||
        (listed.streamMoved && !HostSeek(stream, SeekOrigin::kStart, proc.currentPosition))) {
      r = Fail(proc, kHeaderDamaged);
      break;
    }
    ReportEntry(proc, h.kind == kEntrySymlink ? LZHX_KIND_SYMLINK : LZHX_KIND_FILE,
                proc.memberNumber, listed.size);
    EmitMember(proc, listed.size);
    proc.nextHeaderOffset = static_cast<uint64_t>(proc.currentPosition);
    if (!RecordMember(proc, h.headerOffset)) {
      UnlockBuffers(proc);
      CallRoutine<LZHF_SO_FAILURE>(proc, 0);
      return LZHF_READ_FAILED;
    }
    // Any nonzero result stops, whichever of its 32 bits are set.
    if (CallRoutine<LZHF_SO_READ_STATUS>(proc, LZHF_STATUS_MEMBER, 0) != 0) {
      UnlockBuffers(proc);
      return LZHF_READ_CONTINUE;
    }
  }
  if (r == kHeaderEnd && DataRunsPastTheEnd(proc, stream)) r = Fail(proc, kHeaderDamaged);
  UnlockBuffers(proc);
  if (r == kHeaderEnd) {
    CallRoutine<LZHF_SO_READ_STATUS>(proc, LZHF_STATUS_END, 0);
    return LZHF_READ_CONTINUE;
  }
  CallRoutine<LZHF_SO_FAILURE>(proc, 0);
  return LZHF_READ_FAILED;
}

}  // namespace lzhf
