/* SPDX-License-Identifier: MIT */
// Loading the filter module at run time and driving one archive through its
// entry table, in the call sequence a document-viewing host uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lzhfilter/lzhfilter.h"
#include "lzhfilter/lzhfilter_ext.h"

namespace lzhview {

class FilterModule {
 public:
  FilterModule() = default;
  ~FilterModule();
  FilterModule(const FilterModule &) = delete;
  FilterModule &operator=(const FilterModule &) = delete;

  // Loads the module at path; false with *why set on failure.
  bool Load(const std::string &path, std::string *why);
  // Loads the first module found where lzhview looks for it, in order:
  // beside its own executable; on Linux in the module directory of the
  // installation, as seen from the executable's directory (a tree unpacked
  // or installed under another root) and then as installed; last, the file
  // that the environment variable LZHFILTER_MODULE names, when it is set
  // and not empty.  When no place holds a file, false with *why naming
  // every place looked at.
  bool LoadFound(std::string *why);
  // "lzhfilter VERSION, built DATE TIME (PATH)": the version string in the
  // module's file and the build date and time of its information query.
  std::string Describe() const;

  FilterEntry Entry(int index) const { return table_[index]; }
  // The extension's calls (null: a module without them).
  LzhxSetEntryRoutineFn setEntryRoutine() const { return setEntryRoutine_; }
  LzhxLastErrorFn lastError() const { return lastError_; }
  LzhxSetStream64Fn setStream64() const { return setStream64_; }
  // The listing's position (the next header's offset, 64 bits where the
  // module has the extension) and member number, and its restoration.
  uint64_t Position(FilterProc *proc, uint32_t *number) const;
  void SetPosition(FilterProc *proc, uint64_t offset, uint32_t number) const;

 private:
  void *handle_ = nullptr;
  std::string path_;
  FilterEntry table_[LZHF_ENTRY_COUNT] = {};
  LzhxSetEntryRoutineFn setEntryRoutine_ = nullptr;
  LzhxLastErrorFn lastError_ = nullptr;
  LzhxSetStream64Fn setStream64_ = nullptr;
  LzhxGetPositionFn getPosition_ = nullptr;
  LzhxSetPositionFn setPosition_ = nullptr;
};

// What the extension's entry record tells of a header beyond the listing.
struct EntryInfo {
  bool known = false;  // the module handed the record over (else the rest is empty)
  uint32_t kind = LZHX_KIND_FILE;
  int64_t fileOffset = 0;  // the file offset of its header
  std::string method;      // as stored ("-lh5-")
  uint64_t packedSize = 0;
  uint64_t originalSize = 0;
  uint32_t flags = 0;  // LZHX_HAS_ and the other bits
  uint16_t crc = 0;
  uint8_t headerLevel = 0;
  uint8_t osId = 0;  // as stored (0: none)
  uint8_t attribute = 0;
  uint32_t unixMode = 0;
  uint32_t uid = 0, gid = 0;
  int64_t unixTime = 0;
  uint64_t windowsModified = 0;
  std::string path;        // as the listing reports it ('\' between components)
  std::string linkTarget;  // '\' between components
  std::string user, group;
};

struct MemberInfo {
  uint32_t index = 0;  // its place in the whole listing
  std::string name;    // bytes as listed, '\' between components
  uint32_t size = 0;
  uint32_t dosDateTime = 0;
  std::string os;
  // The listing that found it: the file offset where its stream starts, and
  // the member's number there (the module's member number).
  int64_t base = 0;
  uint32_t number = 0;
  // The listing's position (the next header's offset) before it and after
  // it, in that stream: a listing set back to `at` lists this member next,
  // and `end` is where its data ends.
  uint64_t at = 0;
  uint64_t end = 0;
  // The module's entry record of it (with the extension; else not known).
  EntryInfo entry;
};

// Receives a member's bytes; returns the count accepted.
using Sink = std::function<uint32_t(const uint8_t *data, uint32_t length)>;
// Told the percent done; returns true to ask the filter to stop.
using Progress = std::function<bool(uint32_t percent)>;

// How a listing ended.
enum class ListEnd {
  kComplete,    // the end of the archive
  kDamaged,     // a damaged header, or a member's data running past the end
  kTooMany,     // more members than a 16-bit member number can name
  kNoRoom,      // the module could not grow its member index (out of memory)
  kCannotGoOn,  // --salvage could not open the module on the rest of the file
};

// The most members the module numbers (its member numbers are 16 bits).
constexpr uint32_t kMaxMembers = 0xFFFF;

class Archive {
 public:
  explicit Archive(const FilterModule &module);
  ~Archive();
  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;

  // Opens path (UTF-8 on Windows) with the file type the host identifies
  // (1813 when a header starts at offset 0, else 1814); false with *why
  // set when the file cannot be opened or the module does not take it
  // (noArchive() tells whether it found no header).
  bool Open(const std::string &path, std::string *why);
  // Opens the part of the file from offset `from` on as a self-extracting
  // program (1814), so that the module finds the first header that holds
  // together in its first LZHF_SFX_SCAN_BYTES; every offset then counts from there.
  // The file is source's (the same file, or the same copy of a pipe),
  // read at offsets of this archive's own.
  bool OpenFrom(const Archive &source, int64_t from, std::string *why);
  // Lists every member.  After an end other than kComplete, stopOffset()
  // is the offset where the listing could not go on.  With the module's
  // extension each member holds its entry record, and unlisted() the
  // directories and links that the listing does not number.
  ListEnd List(std::vector<MemberInfo> *members);
  // Lists m once more, alone, as the next member this instance numbers: the
  // listing is set back to m.at and paused after one member.  True when
  // that is the member m was (name, size, time and system); *number gets
  // its number here.  Else *why says what was found instead, or that the
  // module ran out of memory.
  bool ListAgain(const MemberInfo &m, uint32_t *number, std::string *why);
  // Extracts member number; true when the filter reported success.  When
  // the request could not be made at all (no memory for its block), *why
  // says so, where given.
  bool Extract(uint32_t number, const Sink &sink, const Progress &progress,
               std::string *why = nullptr);

  // The entries of the last List that are no members (index and size 0,
  // name their path), in archive order.
  const std::vector<MemberInfo> &unlisted() const { return unlisted_; }
  // Why the last call failed, as the extension says (LZHX_E_; LZHX_OK when
  // it worked or the module cannot say).
  int32_t lastError() const { return lastError_; }

  // Whether the last open failed because the module found no member
  // header where it looked (an answer about the file, unlike the other
  // failures of an open).
  bool noArchive() const { return noArchive_; }
  // Where the module found the first header (0 for a plain archive).
  uint64_t archiveStart() const { return archiveStart_; }
  uint64_t stopOffset() const { return stopOffset_; }
  int64_t fileSize() const { return fileSize_; }
  // The file offset where the stream the module reads begins.
  int64_t base() const { return base_; }
  // Whether a read of the file failed (the module then saw a failing
  // stream, which is no statement about the archive).
  bool readFailed() const;

 private:
  struct Stream;
  bool Start(std::shared_ptr<std::FILE> file, const std::string &path, int64_t from,
             std::string *why);
  const FilterModule &module_;
  std::string path_;
  FilterProc *proc_ = nullptr;
  Stream *stream_ = nullptr;
  LzhMemHandle request_ = nullptr;  // the request block, reused for every member
  bool opened_ = false;
  bool noArchive_ = false;
  uint64_t archiveStart_ = 0;
  uint64_t stopOffset_ = 0;
  int64_t fileSize_ = 0;
  int64_t base_ = 0;
  std::vector<MemberInfo> unlisted_;
  int32_t lastError_ = LZHX_OK;
};

// Extracts the members of a listing on any one thread.  A member of the
// archive that listed it is extracted by that archive's instance when the
// reader was given it; any other with an instance of the reader's own,
// opened on the member's part of the file (once, and again only for a
// member of another part), which lists each member alone from its position
// before it extracts it, one header read in place of a listing of the
// whole archive.
class MemberReader {
 public:
  // file: an archive open on the file, whose file the reader's instances
  // share; listed: the archive whose listing numbered the members whose
  // stream starts where its does, or null.
  MemberReader(const FilterModule &module, const Archive &file, Archive *listed);
  ~MemberReader();
  MemberReader(const MemberReader &) = delete;
  MemberReader &operator=(const MemberReader &) = delete;

  // Extracts m; false when it failed.  *why is set where it could not be
  // tried: the archive could not be opened again, it no longer has m where
  // it was listed, or memory ran out.
  bool Extract(const MemberInfo &m, const Sink &sink, const Progress &progress, std::string *why);
  // The module's cause of the last extraction's failure (LZHX_OK: none
  // given, or no extraction yet).
  int32_t lastError() const { return lastError_; }

 private:
  const FilterModule &module_;
  const Archive &file_;
  Archive *listed_;
  std::unique_ptr<Archive> own_;
  int32_t lastError_ = LZHX_OK;
};

// True when the bytes can start a member header (the host's identification).
bool LooksLikeHeader(const uint8_t *bytes, size_t length);

}  // namespace lzhview
