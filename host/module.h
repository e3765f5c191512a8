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

namespace lzhview {

class FilterModule {
 public:
  FilterModule() = default;
  ~FilterModule();
  FilterModule(const FilterModule &) = delete;
  FilterModule &operator=(const FilterModule &) = delete;

  // Loads the module at path; false with *error set on failure.
  bool Load(const std::string &path, std::string *error);
  // Loads the first module found where lzhview looks for it, in order:
  // beside its own executable; on Linux in the module directory of the
  // installation, as seen from the executable's directory (a tree unpacked
  // or installed under another root) and then as installed; last, the file
  // that the environment variable LZHFILTER_MODULE names, when it is set
  // and not empty.  When no place holds a file, false with *error naming
  // every place looked at.
  bool LoadFound(std::string *error);
  // "lzhfilter VERSION, built DATE TIME (PATH)": the version string in the
  // module's file and the build date and time of its information query.
  std::string Describe() const;

  FilterEntry Entry(int index) const { return table_[index]; }

 private:
  void *handle_ = nullptr;
  std::string path_;
  FilterEntry table_[LZHF_ENTRY_COUNT] = {};
};

struct MemberInfo {
  uint32_t index = 0;
  std::string name;  // bytes as listed, '\' between components
  uint32_t size = 0;
  uint32_t dosDateTime = 0;
  std::string os;
  uint32_t end = 0;  // where its data ends (the next header), in the archive's stream
};

// Receives a member's bytes; returns the count accepted.
using Sink = std::function<uint32_t(const uint8_t *data, uint32_t length)>;
// Told the percent done; returns true to ask the filter to stop.
using Progress = std::function<bool(uint32_t percent)>;

// How a listing ended.
enum class ListEnd {
  kComplete,  // the end of the archive
  kDamaged,   // a damaged header, or a member's data running past the end
  kTooMany,   // more members than a 16-bit member number can name
  kNoRoom,    // the module could not grow its member index (out of memory)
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
  // (1813 when a header starts at offset 0, else 1814).  0, or the filter's
  // (negative) result, or 1 when the file cannot be opened at all; *error
  // says why.
  int Open(const std::string &path, std::string *error);
  // Opens the part of the file from offset `from` on as a self-extracting
  // program (1814), so that the module finds the first header that holds
  // together in its first LZHF_SFX_SCAN_BYTES; every offset then counts from there.
  // The file is source's (the same file, or the same copy of a pipe),
  // read at offsets of this archive's own.
  int OpenFrom(const Archive &source, int64_t from, std::string *error);
  // Lists every member.  After an end other than kComplete, stopOffset()
  // is the offset where the listing could not go on.
  ListEnd List(std::vector<MemberInfo> *members);
  // Extracts member index; true when the filter reported success.
  bool Extract(uint32_t index, const Sink &sink, const Progress &progress);

  // Where the module found the first header (0 for a plain archive).
  uint32_t archiveStart() const { return archiveStart_; }
  uint32_t stopOffset() const { return stopOffset_; }
  int64_t fileSize() const { return fileSize_; }
  // The file offset where the stream the module reads begins.
  int64_t base() const { return base_; }

 private:
  struct Stream;
  int Start(std::shared_ptr<std::FILE> file, const std::string &path, int64_t from,
            std::string *error);
  const FilterModule &module_;
  std::string path_;
  FilterProc *proc_ = nullptr;
  Stream *stream_ = nullptr;
  LzhMemHandle request_ = nullptr;  // the request block, reused for every member
  bool opened_ = false;
  uint32_t archiveStart_ = 0;
  uint32_t stopOffset_ = 0;
  int64_t fileSize_ = 0;
  int64_t base_ = 0;
};

// True when the bytes can start a member header (the host's identification).
bool LooksLikeHeader(const uint8_t *bytes, size_t length);

}  // namespace lzhview
