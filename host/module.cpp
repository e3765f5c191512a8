// SPDX-License-Identifier: MIT
#include "module.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/global_memory.h"
#include "system.h"

namespace lzhview {

// ------------------------------------------------------------ module

FilterModule::~FilterModule() {
  if (handle_) UnloadSharedLibrary(handle_);
}

std::string FilterModule::DefaultPath() {
  const std::string dir = ProgramDirectory();
#if defined(_WIN32)
  return dir + "lzhfilter.dll";
#else
  std::string beside = dir + "liblzhfilter.so";
#if defined(LZHVIEW_MODULE_DIR)
  std::string installed = dir + LZHVIEW_MODULE_DIR "/liblzhfilter.so";
  if (!FileExists(beside) && FileExists(installed)) return installed;
#endif
  return beside;
#endif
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

bool FilterModule::Load(const std::string &path, std::string *error) {
  path_ = path;
  std::string why;
  handle_ = LoadSharedLibrary(path, &why);
  if (!handle_) {
    *error = "cannot load the filter module " + path + (why.empty() ? "" : ": " + why);
    return false;
  }
  void *entry = SharedLibrarySymbol(handle_, "VwGetRtns");
  if (!entry) {
    *error = "the module " + path + " has no VwGetRtns";
    return false;
  }
  reinterpret_cast<VwGetRtnsFn>(entry)(table_, LZHF_ENTRY_COUNT);
  return true;
}

// ------------------------------------------------------------ host stream

// The host stream over a file: reads come from a 64 KiB block buffer, and a
// seek only moves the position, so the listing's step from header to header
// and the filter's small reads cost no system call while they stay inside
// the block.
struct Archive::Stream {
  HostStream base;  // first, so the filter's stream pointer is ours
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
  static int32_t LZHF_CALL Seek(HostStream *s, int32_t origin, int32_t offset) {
    auto *self = reinterpret_cast<Stream *>(s);
    int64_t target = (origin == 0 ? 0 : self->position) + offset;
    if (target < 0) return 1;
    self->position = target;
    return 0;
  }
  static int32_t LZHF_CALL Tell(HostStream *s, int32_t *offset) {
    auto *self = reinterpret_cast<Stream *>(s);
    if (self->position > 0x7FFFFFFF) return 1;
    *offset = static_cast<int32_t>(self->position);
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
  MemberInfo current;
  int field = 0;  // 0 name, 1 size, 2 date and time, 3 os
  bool damaged = false;
};

ListingState *StateOf(uintptr_t user) { return reinterpret_cast<ListingState *>(user); }

int32_t LZHF_CALL OnStatus(int32_t code, int32_t, uintptr_t u1, uintptr_t) {
  ListingState *st = StateOf(u1);
  if (!st) return 0;
  if (code == LZHF_STATUS_MEMBER) {
    // The listing's position, past the member just numbered.
    ReadPosition at;
    Fn<VwGetDataFn>(*st->module, LZHF_ENTRY_GET_DATA)(&at, st->proc);
    st->current.end = at.nextHeaderOffset;
    st->current.index = static_cast<uint32_t>(st->members->size());
    st->members->push_back(st->current);
    st->current = MemberInfo();
    st->field = 0;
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

int Archive::Open(const std::string &path, std::string *error) {
  if (path != "-" && IsDirectory(path)) {
    *error = "is a directory, not an archive";
    return 1;
  }
  // The module reads only from a file that can seek: a pipe has been
  // copied to one by now.
  FILE *file = OpenArchiveInput(path, error);
  if (!file) return 1;
  std::setvbuf(file, nullptr, _IONBF, 0);  // the stream keeps its own block
  return Start(std::shared_ptr<std::FILE>(file, [](std::FILE *f) { std::fclose(f); }), path, 0,
               error);
}

int Archive::OpenFrom(const Archive &source, int64_t from, std::string *error) {
  if (!source.stream_) {
    *error = "the archive is not open";
    return 1;
  }
  return Start(source.stream_->file, source.path_, from, error);
}

int Archive::Start(std::shared_ptr<std::FILE> file, const std::string &path, int64_t from,
                   std::string *error) {
  path_ = path;
  fileSize_ = FileSize(file.get());
  stream_ = new Stream;
  std::memset(&stream_->base, 0, sizeof stream_->base);
  stream_->base.read = &Stream::Read;
  stream_->base.seek = &Stream::Seek;
  stream_->base.tell = &Stream::Tell;
  stream_->file = std::move(file);
  stream_->origin = base_ = from;

  uint8_t head[21] = {};
  bool failed = false;
  size_t n = ReadAt(stream_->file.get(), from, head, sizeof head, &failed);
  const uint32_t fileType =
      from == 0 && LooksLikeHeader(head, n) ? LZHF_TYPE_LZH : LZHF_TYPE_LZH_SFX;

  proc_ = Fn<VwAllocProcFn>(module_, LZHF_ENTRY_ALLOC_PROC)();
  if (!proc_) {
    *error = "out of memory";
    return LZHF_E_NO_MEMORY;
  }
  uint32_t local = 0;
  Fn<VwLocalUpFn>(module_, LZHF_ENTRY_LOCAL_UP)(0, &local, proc_);
  FileInformation info;
  std::memset(&info, 0, sizeof info);
  int16_t r = Fn<VwStreamOpenFn>(module_, LZHF_ENTRY_STREAM_OPEN)(&stream_->base, fileType,
                                                                  path.c_str(), &info, proc_);
  if (r == LZHF_E_NO_ARCHIVE) {
    opened_ = true;  // the buffers stay until the close
    *error = "not an LZH archive (no member header in its first " +
             std::to_string(LZHF_SFX_SCAN_BYTES / 1024) + " KiB)";
  } else if (r == LZHF_E_NO_MEMORY) {
    *error = "out of memory";
  } else if (r != LZHF_OK) {
    *error = "file type not accepted (" + std::to_string(r) + ")";
  } else {
    opened_ = true;
    ReadPosition start;
    Fn<VwGetDataFn>(module_, LZHF_ENTRY_GET_DATA)(&start, proc_);
    archiveStart_ = start.nextHeaderOffset;
  }
  return r;
}

ListEnd Archive::List(std::vector<MemberInfo> *members) {
  ListingState state;
  state.module = &module_;
  state.proc = proc_;
  state.members = members;
  auto setRoutine = Fn<VwSetSoRtnFn>(module_, LZHF_ENTRY_SET_SO_RTN);
  setRoutine(LZHF_SO_READ_STATUS, reinterpret_cast<SoRoutine>(&OnStatus), proc_);
  setRoutine(LZHF_SO_VALUE, reinterpret_cast<SoRoutine>(&OnValue), proc_);
  setRoutine(LZHF_SO_TEXT, reinterpret_cast<SoRoutine>(&OnText), proc_);
  setRoutine(LZHF_SO_TEXT_MORE, reinterpret_cast<SoRoutine>(&OnText), proc_);
  setRoutine(LZHF_SO_FAILURE, reinterpret_cast<SoRoutine>(&OnFailure), proc_);
  Fn<VwSetUserFn>(module_, LZHF_ENTRY_SET_USER)(reinterpret_cast<uintptr_t>(&state), 0, proc_);
  Fn<VwStreamSectionFn>(module_, LZHF_ENTRY_STREAM_SECTION)(nullptr, proc_);
  int16_t r = Fn<VwStreamReadFn>(module_, LZHF_ENTRY_STREAM_READ)(&stream_->base, proc_);
  Fn<VwSetUserFn>(module_, LZHF_ENTRY_SET_USER)(0, 0, proc_);
  if (r == LZHF_READ_CONTINUE && !state.damaged) return ListEnd::kComplete;
  ReadPosition stop;
  Fn<VwGetDataFn>(module_, LZHF_ENTRY_GET_DATA)(&stop, proc_);
  stopOffset_ = stop.nextHeaderOffset;
  // A member whose fields were reported but that was never confirmed was
  // refused a number: the index is full, or could not grow.  A damaged
  // header is refused before any of its fields is reported.
  if (state.field > 0 || !state.current.name.empty())
    return members->size() >= kMaxMembers ? ListEnd::kTooMany : ListEnd::kNoRoom;
  return ListEnd::kDamaged;
}

bool Archive::Extract(uint32_t index, const Sink &sink, const Progress &progress) {
  Writer writer;
  std::memset(&writer.base, 0, sizeof writer.base);
  writer.base.write = &Writer::Write;
  writer.sink = &sink;

  if (!request_) request_ = LzhMemAlloc(LZH_MEM_MOVABLE | LZH_MEM_ZEROINIT, sizeof(ExtractRequest));
  LzhMemHandle block = request_;
  if (!block) return false;
  auto *request = static_cast<ExtractRequest *>(LzhMemLock(block));
  request->writer = &writer.base;
  request->memberNumber = index;
  LzhMemUnlock(block);

  int16_t errorOut = 1;
  int32_t r = Fn<VwDoSpecialFn>(module_, LZHF_ENTRY_DO_SPECIAL)(
      &stream_->base, block, &OnProgress, reinterpret_cast<uintptr_t>(&progress), &errorOut, 0,
      proc_);
  return r == 0 && errorOut == 0;
}

}  // namespace lzhview
