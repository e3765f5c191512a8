// SPDX-License-Identifier: MIT
#include "module.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "failure.h"
#include "platform/global_memory.h"
#include "system.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lzhview {

// ------------------------------------------------------------ module

FilterModule::~FilterModule() {
  if (handle_) UnloadSharedLibrary(handle_);
}

namespace {

#if defined(_WIN32)
constexpr const char *kModuleName = "lzhfilter.dll";

std::string Environment(const char *name) {
  const wchar_t *value = _wgetenv(Wide(name).c_str());
  return value ? Narrow(value) : std::string();
}
#else
constexpr const char *kModuleName = "liblzhfilter.so";

std::string Environment(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}
#endif

constexpr const char *kModuleVariable = "LZHFILTER_MODULE";

// The places LoadFound looks at, in order.
std::vector<std::string> ModulePlaces() {
  const std::string self = ProgramDirectory();
  std::vector<std::string> places{self + kModuleName};
#if defined(LZHVIEW_MODULE_DIR_FROM_BIN) && defined(LZHVIEW_MODULE_DIR)
  // The installed directory, as seen from the executable: the same place
  // when lzhview runs where it was installed, said once then.
  const std::string fromHere = self + LZHVIEW_MODULE_DIR_FROM_BIN "/" + kModuleName;
  const std::string installed = LZHVIEW_MODULE_DIR "/" + std::string(kModuleName);
  const std::string a = RealPath(fromHere), b = RealPath(installed);
  if (a.empty() || a != b) places.push_back(fromHere);
  places.push_back(installed);
#endif
  const std::string named = Environment(kModuleVariable);
  if (!named.empty()) places.push_back(named);
  return places;
}

}  // namespace

bool FilterModule::LoadFound(std::string *why) {
  const std::vector<std::string> places = ModulePlaces();
  for (const std::string &place : places)
    if (FileExists(place)) return Load(place, why);
  std::string looked;
  for (size_t i = 0; i < places.size(); ++i)
    looked += (i == 0 ? "" : i + 1 == places.size() ? " or " : ", ") + places[i];
  *why = "cannot find the filter module: no file at " + looked;
  if (Environment(kModuleVariable).empty())
    *why += std::string(", and ") + kModuleVariable + " is not set (--module PATH names one)";
  else
    *why += std::string(" (the last from ") + kModuleVariable + ")";
  return false;
}

std::string FilterModule::Describe() const {
  std::string version = "(no version string)";
  if (FILE *f = OpenForReading(path_)) {
    std::string bytes;
    char block[1 << 16];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
    std::fclose(f);
    const std::string tag = "@(#)lzhfilter ";
    size_t at = bytes.find(tag);
    if (at != std::string::npos) {
      at += tag.size();
      size_t end = bytes.find_first_of(std::string(",\0", 2), at);
      version = bytes.substr(at, std::min<size_t>(end, at + 32) - at);
    }
  }
  char date[16] = {}, time[16] = {};
  auto info = reinterpret_cast<VwGetInfoFn>(table_[LZHF_ENTRY_GET_INFO]);
  info(date, LZHF_INFO_BUILD_DATE);
  info(time, LZHF_INFO_BUILD_TIME);
  return "lzhfilter " + version + ", built " + date + " " + time + " (" + path_ + ")";
}

bool FilterModule::Load(const std::string &path, std::string *why) {
  path_ = path;
  std::string cause;
  handle_ = LoadSharedLibrary(path, &cause);
  if (!handle_)
    return Fail(why, "cannot load the filter module " + path + (cause.empty() ? "" : ": " + cause));
  void *entry = SharedLibrarySymbol(handle_, "VwGetRtns");
  if (!entry) return Fail(why, "the module " + path + " has no VwGetRtns");
  // The extension's calls, where the module has them.
  setEntryRoutine_ =
      reinterpret_cast<LzhxSetEntryRoutineFn>(SharedLibrarySymbol(handle_, "LzhxSetEntryRoutine"));
  lastError_ = reinterpret_cast<LzhxLastErrorFn>(SharedLibrarySymbol(handle_, "LzhxLastError"));
  setStream64_ =
      reinterpret_cast<LzhxSetStream64Fn>(SharedLibrarySymbol(handle_, "LzhxSetStream64"));
  getPosition_ =
      reinterpret_cast<LzhxGetPositionFn>(SharedLibrarySymbol(handle_, "LzhxGetPosition"));
  setPosition_ =
      reinterpret_cast<LzhxSetPositionFn>(SharedLibrarySymbol(handle_, "LzhxSetPosition"));
  reinterpret_cast<VwGetRtnsFn>(entry)(table_, LZHF_ENTRY_COUNT);
  return true;
}

uint64_t FilterModule::Position(FilterProc *proc, uint32_t *number) const {
  if (getPosition_) {
    LzhxPosition p;
    p.size = sizeof p;
    if (getPosition_(&p, proc) == LZHX_OK) {
      *number = p.memberNumber;
      return p.nextHeaderOffset;
    }
  }
  ReadPosition at;
  reinterpret_cast<VwGetDataFn>(table_[LZHF_ENTRY_GET_DATA])(&at, proc);
  *number = at.memberNumber;
  return at.nextHeaderOffset;
}

void FilterModule::SetPosition(FilterProc *proc, uint64_t offset, uint32_t number) const {
  if (setPosition_) {
    LzhxPosition p;
    p.size = sizeof p;
    p.memberNumber = number;
    p.nextHeaderOffset = offset;
    if (setPosition_(&p, proc) == LZHX_OK) return;
  }
  ReadPosition at;
  at.nextHeaderOffset = offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(offset);
  at.memberNumber = static_cast<uint16_t>(number);
  reinterpret_cast<VwSetDataFn>(table_[LZHF_ENTRY_SET_DATA])(&at, proc);
}

// ------------------------------------------------------------ host stream

// The host stream over a file: reads come from a 64 KiB block buffer, and a
// seek only moves the position, so the listing's step from header to header
// and the filter's small reads cost no system call while they stay inside
// the block.
struct Archive::Stream {
  HostStream base;  // first, so the filter's stream pointer is ours
  // The same stream with 64-bit offsets, which the module reads through
  // where it has the extension.
  struct Wide {
    LzhxStream64 base;  // first member
    Stream *self;
  } wide;
  // The file, shared by every archive opened on it (the threads of -j, the
  // parts --salvage finds): each reads at its own offsets.
  std::shared_ptr<std::FILE> file;
  std::vector<uint8_t> block = std::vector<uint8_t>(1 << 16);
  int64_t blockStart = 0;  // file offset of block[0]
  size_t blockLength = 0;  // valid bytes in block
  int64_t position = 0;    // the stream's position
  int64_t origin = 0;      // the file offset of the stream's position 0
  bool failed = false;

  // Makes the block hold the bytes at position (as many as the file has).
  void Fill() {
    blockStart = position;
    blockLength = ReadAt(file.get(), origin + position, block.data(), block.size(), &failed);
  }

  static int32_t LZHF_CALL Read(HostStream *s, void *buffer, uint32_t count, uint32_t *got) {
    auto *self = reinterpret_cast<Stream *>(s);
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t done = 0;
    while (done < count) {
      if (self->position < self->blockStart ||
          self->position >= self->blockStart + static_cast<int64_t>(self->blockLength)) {
        self->Fill();
        if (self->blockLength == 0) break;  // the end of the file
      }
      size_t offset = static_cast<size_t>(self->position - self->blockStart);
      size_t take = std::min<size_t>(count - done, self->blockLength - offset);
      std::memcpy(out + done, self->block.data() + offset, take);
      done += static_cast<uint32_t>(take);
      self->position += static_cast<int64_t>(take);
    }
    *got = done;
    return self->failed ? 1 : 0;
  }
  // Offsets from the start are unsigned 32-bit values: up to 4 GiB.
  static int32_t LZHF_CALL Seek(HostStream *s, int32_t origin, int32_t offset) {
    auto *self = reinterpret_cast<Stream *>(s);
    int64_t target = origin == 0 ? int64_t{static_cast<uint32_t>(offset)} : self->position + offset;
    if (target < 0) return 1;
    self->position = target;
    return 0;
  }
  static int32_t LZHF_CALL Tell(HostStream *s, int32_t *offset) {
    auto *self = reinterpret_cast<Stream *>(s);
    if (self->position > 0xFFFFFFFF) return 1;
    *offset = static_cast<int32_t>(static_cast<uint32_t>(self->position));
    return 0;
  }
  static Stream *OfWide(LzhxStream64 *s) { return reinterpret_cast<Wide *>(s)->self; }
  static int32_t LZHF_CALL WideRead(LzhxStream64 *s, void *buffer, uint32_t count, uint32_t *got) {
    return Read(&OfWide(s)->base, buffer, count, got);
  }
  static int32_t LZHF_CALL WideSeek(LzhxStream64 *s, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return 1;
    OfWide(s)->position = static_cast<int64_t>(offset);
    return 0;
  }
  static int32_t LZHF_CALL WideTell(LzhxStream64 *s, uint64_t *offset) {
    *offset = static_cast<uint64_t>(OfWide(s)->position);
    return 0;
  }
};

bool LooksLikeHeader(const uint8_t *h, size_t length) {
  // "-l??-", or PMarc's "-pm?-".
  const bool method = h[3] == 'l' || (h[3] == 'p' && h[4] == 'm');
  if (length < 21 || h[2] != '-' || !method || h[6] != '-') return false;
  // Levels 0 to 2; level 3 starts with its word size, 4.
  return h[20] <= 2 || (h[20] == 3 && h[0] == 4 && h[1] == 0);
}

// ------------------------------------------------------------ archive

namespace {

template <class F>
F Fn(const FilterModule &m, int index) {
  return reinterpret_cast<F>(m.Entry(index));
}

// What the output routines collect during a listing.
struct ListingState {
  const FilterModule *module = nullptr;
  FilterProc *proc = nullptr;
  std::vector<MemberInfo> *members = nullptr;
  std::vector<MemberInfo> *unlisted = nullptr;  // none: not kept
  MemberInfo current;
  int64_t base = 0;       // where the stream starts in the file
  uint64_t position = 0;  // the listing's position before the member being reported
  int field = 0;          // 0 name, 1 size, 2 date and time, 3 os
  bool damaged = false;
  bool pause = false;  // after each member
};

ListingState *StateOf(uintptr_t user) { return reinterpret_cast<ListingState *>(user); }

int32_t LZHF_CALL OnStatus(int32_t code, int32_t, uintptr_t u1, uintptr_t) {
  ListingState *st = StateOf(u1);
  if (!st) return 0;
  if (code == LZHF_STATUS_MEMBER) {
    // The listing's position, past the member just numbered.
    uint32_t number = 0;
    const uint64_t next = st->module->Position(st->proc, &number);
    st->current.base = st->base;
    st->current.number = number - 1u;
    st->current.at = st->position;
    st->current.end = next;
    st->position = next;
    st->current.index = static_cast<uint32_t>(st->members->size());
    st->members->push_back(st->current);
    st->current = MemberInfo();
    st->field = 0;
    return st->pause ? 1 : 0;
  }
  return 0;
}

int32_t LZHF_CALL OnValue(const uint32_t *value, uintptr_t u1, uintptr_t) {
  ListingState *st = StateOf(u1);
  if (!st) return 0;
  if (st->field == 1) st->current.size = *value;
  if (st->field == 2) st->current.dosDateTime = *value;
  ++st->field;
  return 0;
}

int32_t LZHF_CALL OnText(const char *text, int32_t length, int32_t more, uintptr_t u1, uintptr_t) {
  ListingState *st = StateOf(u1);
  if (!st) return 0;
  std::string &into = st->field == 0 ? st->current.name : st->current.os;
  into.append(text, static_cast<size_t>(length));
  if (!more) ++st->field;
  return 0;
}

std::string Text(const char *text, uint32_t length) {
  return text ? std::string(text, length) : std::string();
}

// The module's name of the system (as the listing's text slot gives it for
// a member).
std::string ModuleOsName(uint8_t osId) {
  return osId == 'M' ? "MSDOS" : osId == 'U' ? "UNIX" : "Unknown";
}

// An entry record: a member's is kept for the member the status routine
// confirms next; a directory's or a link's joins the unlisted entries.
int32_t LZHF_CALL OnEntry(const LzhxEntry *given, uintptr_t user) {
  ListingState *st = StateOf(user);
  if (!st || !given) return 0;
  // The fields that a module of another version did not write stay zero.
  LzhxEntry e;
  std::memset(&e, 0, sizeof e);
  std::memcpy(&e, given, std::min<size_t>(given->size, sizeof e));
  EntryInfo info;
  info.known = true;
  info.kind = e.kind;
  info.fileOffset = st->base + static_cast<int64_t>(e.headerOffset);
  info.method = std::string(e.method, strnlen(e.method, sizeof e.method));
  info.packedSize = e.packedSize;
  info.originalSize = e.originalSize;
  info.flags = e.flags;
  info.crc = e.crc;
  info.headerLevel = e.headerLevel;
  info.osId = e.osId;
  info.attribute = e.attribute;
  info.unixMode = e.unixMode;
  info.uid = e.uid;
  info.gid = e.gid;
  info.unixTime = e.unixTime;
  info.windowsModified = e.windowsModified;
  info.path = Text(e.path, e.pathLength);
  info.linkTarget = Text(e.linkTarget, e.linkTargetLength);
  info.user = e.user ? std::string(e.user) : std::string();
  info.group = e.group ? std::string(e.group) : std::string();
  if (e.memberNumber != LZHX_NOT_LISTED) {
    st->current.entry = std::move(info);
    return 0;
  }
  if (!st->unlisted) return 0;
  MemberInfo other;
  other.index = LZHX_NOT_LISTED;
  other.name = info.path;
  other.dosDateTime = e.dosDateTime;
  other.os = ModuleOsName(e.osId);
  other.entry = std::move(info);
  st->unlisted->push_back(std::move(other));
  return 0;
}

int32_t LZHF_CALL OnFailure(int32_t, uintptr_t u1, uintptr_t) {
  if (ListingState *st = StateOf(u1)) st->damaged = true;
  return 0;
}

struct Writer {
  MemberWriter base;
  const Sink *sink;

  static int32_t LZHF_CALL Write(MemberWriter *w, const void *data, uint32_t length,
                                 uint32_t *written) {
    auto *self = reinterpret_cast<Writer *>(w);
    *written = (*self->sink)(static_cast<const uint8_t *>(data), length);
    return 0;
  }
};

int32_t LZHF_CALL OnProgress(uintptr_t user, uint32_t percent) {
  auto *progress = reinterpret_cast<const Progress *>(user);
  return (*progress && (*progress)(percent)) ? 1 : 0;
}

}  // namespace

Archive::Archive(const FilterModule &module) : module_(module) {}

Archive::~Archive() {
  if (request_) LzhMemFree(request_);
  if (proc_) {
    if (opened_) Fn<VwStreamCloseFn>(module_, LZHF_ENTRY_STREAM_CLOSE)(nullptr, proc_);
    Fn<VwFreeProcFn>(module_, LZHF_ENTRY_FREE_PROC)(proc_);
  }
  delete stream_;
}

bool Archive::Open(const std::string &path, std::string *why) {
  if (path != "-" && IsDirectory(path)) return Fail(why, "is a directory, not an archive");
  // The module reads only from a file that can seek: a pipe has been
  // copied to one by now.
  FILE *file = OpenArchiveInput(path, why);
  if (!file) return false;
  std::setvbuf(file, nullptr, _IONBF, 0);  // the stream keeps its own block
  return Start(std::shared_ptr<std::FILE>(file, [](std::FILE *f) { std::fclose(f); }), path, 0,
               why);
}

bool Archive::OpenFrom(const Archive &source, int64_t from, std::string *why) {
  if (!source.stream_) return Fail(why, "the archive is not open");
  return Start(source.stream_->file, source.path_, from, why);
}

bool Archive::Start(std::shared_ptr<std::FILE> file, const std::string &path, int64_t from,
                    std::string *why) {
  path_ = path;
  fileSize_ = FileSize(file.get());
  stream_ = new Stream;
  std::memset(&stream_->base, 0, sizeof stream_->base);
  stream_->base.read = &Stream::Read;
  stream_->base.seek = &Stream::Seek;
  stream_->base.tell = &Stream::Tell;
  std::memset(&stream_->wide.base, 0, sizeof stream_->wide.base);
  stream_->wide.base.size = sizeof stream_->wide.base;
  stream_->wide.base.read = &Stream::WideRead;
  stream_->wide.base.seek = &Stream::WideSeek;
  stream_->wide.base.tell = &Stream::WideTell;
  stream_->wide.self = stream_;
  stream_->file = std::move(file);
  stream_->origin = base_ = from;

  uint8_t head[21] = {};
  bool failed = false;
  size_t n = ReadAt(stream_->file.get(), from, head, sizeof head, &failed);
  const uint32_t fileType =
      from == 0 && LooksLikeHeader(head, n) ? LZHF_TYPE_LZH : LZHF_TYPE_LZH_SFX;

  proc_ = Fn<VwAllocProcFn>(module_, LZHF_ENTRY_ALLOC_PROC)();
  if (!proc_) return Fail(why, "out of memory");
  uint32_t local = 0;
  Fn<VwLocalUpFn>(module_, LZHF_ENTRY_LOCAL_UP)(0, &local, proc_);
  // Archives of any size, where the module has the extension.
  if (module_.setStream64()) module_.setStream64()(&stream_->wide.base, proc_);
  FileInformation info;
  std::memset(&info, 0, sizeof info);
  int16_t r = Fn<VwStreamOpenFn>(module_, LZHF_ENTRY_STREAM_OPEN)(&stream_->base, fileType,
                                                                  path.c_str(), &info, proc_);
  noArchive_ = r == LZHF_E_NO_ARCHIVE;
  if (r == LZHF_E_NO_ARCHIVE) {
    opened_ = true;  // the buffers stay until the close
    *why = "not an LZH archive (no member header in its first " +
           std::to_string(LZHF_SFX_SCAN_BYTES / 1024) + " KiB)";
  } else if (r == LZHF_E_NO_MEMORY) {
    *why = "out of memory";
  } else if (r != LZHF_OK) {
    *why = "file type not accepted (" + std::to_string(r) + ")";
  } else {
    opened_ = true;
    uint32_t number = 0;
    archiveStart_ = module_.Position(proc_, &number);
  }
  return r == LZHF_OK;
}

namespace {

// Lists from the instance's position on into *members (pausing after the
// first member when pause is set); returns the listing's result with
// *state as the routines left it.
int16_t RunListing(const FilterModule &module, FilterProc *proc, HostStream *stream, int64_t base,
                   bool pause, std::vector<MemberInfo> *members, ListingState *state) {
  state->module = &module;
  state->proc = proc;
  state->members = members;
  state->base = base;
  state->pause = pause;
  uint32_t number = 0;
  state->position = module.Position(proc, &number);
  auto setRoutine = Fn<VwSetSoRtnFn>(module, LZHF_ENTRY_SET_SO_RTN);
  setRoutine(LZHF_SO_READ_STATUS, reinterpret_cast<SoRoutine>(&OnStatus), proc);
  setRoutine(LZHF_SO_VALUE, reinterpret_cast<SoRoutine>(&OnValue), proc);
  setRoutine(LZHF_SO_TEXT, reinterpret_cast<SoRoutine>(&OnText), proc);
  setRoutine(LZHF_SO_TEXT_MORE, reinterpret_cast<SoRoutine>(&OnText), proc);
  setRoutine(LZHF_SO_FAILURE, reinterpret_cast<SoRoutine>(&OnFailure), proc);
  Fn<VwSetUserFn>(module, LZHF_ENTRY_SET_USER)(reinterpret_cast<uintptr_t>(state), 0, proc);
  int16_t r = Fn<VwStreamReadFn>(module, LZHF_ENTRY_STREAM_READ)(stream, proc);
  Fn<VwSetUserFn>(module, LZHF_ENTRY_SET_USER)(0, 0, proc);
  return r;
}

// Whether a member's fields were reported but the member was never
// confirmed: it was refused a number (the index is full, or could not
// grow).  A damaged header is refused before any of its fields is reported.
bool RefusedANumber(const ListingState &state) {
  return state.field > 0 || !state.current.name.empty();
}

}  // namespace

bool Archive::readFailed() const { return stream_ && stream_->failed; }

ListEnd Archive::List(std::vector<MemberInfo> *members) {
  if (!proc_ || !opened_) return ListEnd::kDamaged;
  Fn<VwStreamSectionFn>(module_, LZHF_ENTRY_STREAM_SECTION)(nullptr, proc_);
  ListingState state;
  // With the module's extension, each member's entry record and the
  // directories and links that the listing does not number.
  state.unlisted = &unlisted_;
  unlisted_.clear();
  if (module_.setEntryRoutine())
    module_.setEntryRoutine()(&OnEntry, reinterpret_cast<uintptr_t>(&state), proc_);
  int16_t r = RunListing(module_, proc_, &stream_->base, base_, false, members, &state);
  lastError_ = module_.lastError() ? module_.lastError()(proc_) : LZHX_OK;
  if (module_.setEntryRoutine()) module_.setEntryRoutine()(nullptr, 0, proc_);
  if (r == LZHF_READ_CONTINUE && !state.damaged) return ListEnd::kComplete;
  uint32_t number = 0;
  stopOffset_ = module_.Position(proc_, &number);
  if (RefusedANumber(state))
    return members->size() >= kMaxMembers ? ListEnd::kTooMany : ListEnd::kNoRoom;
  return ListEnd::kDamaged;
}

bool Archive::ListAgain(const MemberInfo &m, uint32_t *number, std::string *why) {
  if (!proc_ || !opened_) return Fail(why, "the archive is not open");
  // Numbered after the members this instance has numbered (its position's
  // member number), so that every earlier number keeps its member.
  uint32_t numbered = 0;
  module_.Position(proc_, &numbered);
  module_.SetPosition(proc_, m.at, numbered);
  std::vector<MemberInfo> found;
  ListingState state;
  RunListing(module_, proc_, &stream_->base, base_, true, &found, &state);
  if (found.size() == 1 && found[0].name == m.name && found[0].size == m.size &&
      found[0].dosDateTime == m.dosDateTime && found[0].os == m.os) {
    *number = found[0].number;
    return true;
  }
  if (RefusedANumber(state))
    return Fail(why, "out of memory: the module could not number the member");
  if (readFailed()) return Fail(why, "cannot read the archive");
  return Fail(why, "the archive changed since it was listed: " +
                       (found.empty() ? std::string("no member") : "another member") +
                       " at offset " + std::to_string(m.at));
}

bool Archive::Extract(uint32_t number, const Sink &sink, const Progress &progress,
                      std::string *why) {
  Writer writer;
  std::memset(&writer.base, 0, sizeof writer.base);
  writer.base.write = &Writer::Write;
  writer.sink = &sink;

  if (!request_) request_ = LzhMemAlloc(LZH_MEM_MOVABLE | LZH_MEM_ZEROINIT, sizeof(ExtractRequest));
  LzhMemHandle block = request_;
  auto *request = block ? static_cast<ExtractRequest *>(LzhMemLock(block)) : nullptr;
  if (!request) {
    if (why) *why = "out of memory: no block for the extraction request";
    return false;
  }
  request->writer = &writer.base;
  request->memberNumber = number;
  LzhMemUnlock(block);

  int16_t errorOut = 1;
  int32_t r = Fn<VwDoSpecialFn>(module_, LZHF_ENTRY_DO_SPECIAL)(
      &stream_->base, block, &OnProgress, reinterpret_cast<uintptr_t>(&progress), &errorOut, 0,
      proc_);
  lastError_ = module_.lastError() ? module_.lastError()(proc_) : LZHX_OK;
  return r == 0 && errorOut == 0;
}

// ------------------------------------------------------------ member reader

MemberReader::MemberReader(const FilterModule &module, const Archive &file, Archive *listed)
    : module_(module), file_(file), listed_(listed) {}

MemberReader::~MemberReader() = default;

bool MemberReader::Extract(const MemberInfo &m, const Sink &sink, const Progress &progress,
                           std::string *why) {
  lastError_ = LZHX_OK;
  if (listed_ && listed_->base() == m.base) {
    const bool done = listed_->Extract(m.number, sink, progress, why);
    lastError_ = listed_->lastError();
    return done;
  }
  if (!own_ || own_->base() != m.base) {
    own_.reset();  // one instance at a time
    auto fresh = std::make_unique<Archive>(module_);
    std::string cannot;
    if (!fresh->OpenFrom(file_, m.base, &cannot))
      return Fail(why, "cannot open the archive again: " + cannot);
    own_ = std::move(fresh);
  }
  uint32_t number = 0;
  if (!own_->ListAgain(m, &number, why)) return false;
  const bool done = own_->Extract(number, sink, progress, why);
  lastError_ = own_->lastError();
  return done;
}

}  // namespace lzhview
