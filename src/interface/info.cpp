// SPDX-License-Identifier: MIT
#include "interface/info.h"

#include <cstring>

#ifndef LZHF_VERSION
#define LZHF_VERSION "unknown"
#endif
// A release build's date and time come from the build system (the commit's
// date), so that two builds of one commit are the same bytes.
#ifndef LZHF_BUILD_DATE
#define LZHF_BUILD_DATE __DATE__
#define LZHF_BUILD_TIME __TIME__
#endif

namespace lzhf {
namespace {

static_assert(sizeof(LZHF_BUILD_DATE) == 12 && sizeof(LZHF_BUILD_TIME) == 9,
              "the build date is \"Mmm dd yyyy\", the time \"hh:mm:ss\"");

// The module's version and build date where a host (lzhview --version) or
// what(1) finds them in the file: after "@(#)", up to the NUL.
[[gnu::used]] const char kWhat[] =
    "@(#)lzhfilter " LZHF_VERSION ", built " LZHF_BUILD_DATE " " LZHF_BUILD_TIME;

// The file types the module accepts.
struct FileType {
  uint16_t id;
  uint8_t classNumber;
  char name[LZHF_TYPE_NAME_SIZE];
};

constexpr FileType kFileTypes[] = {
    {LZHF_TYPE_LZH, LZHF_CLASS_ARCHIVE, "LZH Compress"},
    {LZHF_TYPE_LZH_SFX, LZHF_CLASS_ARCHIVE, "Self-Extracting LZH"},
};
constexpr int kFileTypeCount = sizeof kFileTypes / sizeof kFileTypes[0];

void Put16(void *out, uint16_t v) {
  unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  std::memcpy(out, b, 2);
}

void Put32(void *out, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  std::memcpy(out, b, 4);
}

}  // namespace

uint32_t GetInfo(void *out, uint32_t code) {
  switch (code) {
    case LZHF_INFO_POSITION_SIZE: Put16(out, sizeof(ReadPosition)); break;
    case LZHF_INFO_VALUE_2: Put16(out, 802); break;
    case LZHF_INFO_VALUE_3: Put16(out, 168); break;
    case LZHF_INFO_VALUE_4: Put16(out, 400); break;
    case LZHF_INFO_VALUE_5: Put16(out, 440); break;
    case LZHF_INFO_TYPE_COUNT: Put16(out, kFileTypeCount); break;
    case LZHF_INFO_TYPE_IDS: {
      auto *p = static_cast<unsigned char *>(out);
      for (int i = 0; i < kFileTypeCount; ++i) Put16(p + 2 * i, kFileTypes[i].id);
      break;
    }
    case LZHF_INFO_BUILD_DATE: std::memcpy(out, LZHF_BUILD_DATE, 12); break;  // "Mmm dd yyyy"
    case LZHF_INFO_BUILD_TIME: std::memcpy(out, LZHF_BUILD_TIME, 9); break;   // "hh:mm:ss"
    case LZHF_INFO_VALUE_10:
    case LZHF_INFO_VALUE_11: Put16(out, 0); break;
    case LZHF_INFO_PROBE: Put32(out, LZHF_INFO_PROBE_VALUE); break;
    case LZHF_INFO_VALUE_13: Put32(out, 0); break;
    default: return 0;
  }
  return 1;
}

void DescribeFileType(uint16_t id, FileInformation *info) {
  for (const FileType &type : kFileTypes) {
    if (type.id != id) continue;
    info->classNumber = type.classNumber;
    info->flags = LZHF_FILE_INFO_FLAGS;
    // The type name and its terminator, and not a byte more: a host may
    // give a record just large enough for them.
    std::memcpy(info->typeName, type.name, std::strlen(type.name) + 1);
    return;
  }
}

}  // namespace lzhf
