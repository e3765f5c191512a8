#include "paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lzhview {

bool SafeComponents(const std::string &path, std::vector<std::string> *parts, std::string *why) {
  parts->clear();
  std::string current;
  std::vector<std::string> raw;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      raw.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  raw.push_back(current);
  for (size_t i = 0; i < raw.size(); ++i) {
    const std::string &part = raw[i];
    if (i == 0 && part.size() == 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
      continue;  // a drive letter
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      *why = "refused: the path climbs out of the extraction directory (\"..\")";
      return false;
    }
    for (char c : part) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) {
        *why = "refused: the name holds control characters";
        return false;
      }
    }
    parts->push_back(part);
  }
  if (parts->empty()) {
    *why = "refused: the name is empty";
    return false;
  }
  return true;
}

#if defined(_WIN32)
int CreateOutputFile(const std::string &root, const std::vector<std::string> &parts, bool force,
                     std::string *why) {
  // Each directory is created or checked in turn; one that is a reparse
  // point (a symbolic link or junction) is never entered.
  auto isLink = [](DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  std::string path = root;
  if (root != "." && !CreateDirectoryA(root.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    *why = "cannot create " + root;
    return -1;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += "\\" + parts[i];
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      *why = "cannot create directory " + parts[i];
      return -1;
    }
    DWORD a = GetFileAttributesA(path.c_str());
    if (isLink(a) || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
      *why = "refused: " + parts[i] + " is a symbolic link or not a directory";
      return -1;
    }
  }
  path += "\\" + parts.back();
  DWORD a = GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    if (isLink(a)) {
      *why = "refused: " + parts.back() + " exists as a symbolic link";
      return -1;
    }
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
      *why = "refused: " + parts.back() + " exists and is not a regular file";
      return -1;
    }
    if (!force) {
      *why = "refused: " + parts.back() + " exists (use -f to overwrite)";
      return -1;
    }
    if (!DeleteFileA(path.c_str())) {
      *why = "cannot replace " + parts.back();
      return -1;
    }
  }
  int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) *why = "cannot create " + parts.back() + ": " + std::strerror(errno);
  return fd;
}

#else
int CreateOutputFile(const std::string &root, const std::vector<std::string> &parts, bool force,
                     std::string *why) {
  if (root != "." && mkdir(root.c_str(), 0777) != 0 && errno != EEXIST) {
    *why = "cannot create " + root + ": " + std::strerror(errno);
    return -1;
  }
  int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) {
    *why = "cannot open " + root + ": " + std::strerror(errno);
    return -1;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char *name = parts[i].c_str();
    if (mkdirat(dir, name, 0777) != 0 && errno != EEXIST) {
      *why = "cannot create directory " + parts[i] + ": " + std::strerror(errno);
      close(dir);
      return -1;
    }
    int next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    close(dir);
    if (next < 0) {
      *why = errno == ELOOP || errno == ENOTDIR
                 ? "refused: " + parts[i] + " is a symbolic link or not a directory"
                 : "cannot open directory " + parts[i] + ": " + std::strerror(errno);
      return -1;
    }
    dir = next;
  }
  const char *leaf = parts.back().c_str();
  struct stat st;
  if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      *why = "refused: " + parts.back() + " exists as a symbolic link";
      close(dir);
      return -1;
    }
    if (!S_ISREG(st.st_mode)) {
      *why = "refused: " + parts.back() + " exists and is not a regular file";
      close(dir);
      return -1;
    }
    if (!force) {
      *why = "refused: " + parts.back() + " exists (use -f to overwrite)";
      close(dir);
      return -1;
    }
    if (unlinkat(dir, leaf, 0) != 0) {
      *why = "cannot replace " + parts.back() + ": " + std::strerror(errno);
      close(dir);
      return -1;
    }
  }
  int fd = openat(dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) *why = "cannot create " + parts.back() + ": " + std::strerror(errno);
  close(dir);
  return fd;
}

#endif

#if !defined(_WIN32)
namespace {
struct tm DosToTm(uint32_t v) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  uint32_t date = v >> 16, time = v & 0xFFFF;
  t.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  t.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  t.tm_mday = static_cast<int>(date & 0x1F);
  t.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  t.tm_min = static_cast<int>((time >> 5) & 0x3F);
  t.tm_sec = static_cast<int>((time & 0x1F) * 2);
  t.tm_isdst = -1;
  return t;
}
}  // namespace
#endif

#if defined(_WIN32)
void SetDosTime(int fd, uint32_t v) {
  FILETIME local, utc;
  if (!DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v), &local)) return;
  if (!LocalFileTimeToFileTime(&local, &utc)) return;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h != INVALID_HANDLE_VALUE) SetFileTime(h, nullptr, &utc, &utc);
}
#else
void SetDosTime(int fd, uint32_t v) {
  struct tm t = DosToTm(v);
  time_t when = mktime(&t);
  if (when == static_cast<time_t>(-1)) return;
  struct timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  futimens(fd, times);
}
#endif

std::string DosDateTimeText(uint32_t v) {
  uint32_t date = v >> 16, time = v & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", ((date >> 9) & 0x7F) + 1980,
                (date >> 5) & 0x0F, date & 0x1F, (time >> 11) & 0x1F, (time >> 5) & 0x3F,
                (time & 0x1F) * 2);
  return text;
}

}  // namespace lzhview
