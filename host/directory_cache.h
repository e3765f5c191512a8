/* SPDX-License-Identifier: MIT */
// A thread's open directories on POSIX systems: the extraction directory
// and the directories below it on the way to the thread's last member, each
// open, so that the next member in the same directories needs no walk.
//
// A descriptor stays with the directory it was opened on even when that is
// renamed or removed, so an open directory is used only while the path
// still leads to it: before each member, each directory on its way that is
// open is looked up again by name (one lookup each, never following a
// symbolic link, the first one by its path from the extraction directory's,
// which also tells that this still leads where it did) and must still be
// the same directory, by device and inode.  A member is thus written where
// its path leads at the moment it is opened, as with a fresh walk.  A
// lookup takes no lock on the directory for writing, as mkdirat on an
// existing one does.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lzhview {

class DirectoryCache {
 public:
  DirectoryCache() = default;
  ~DirectoryCache() { Reset(); }
  DirectoryCache(const DirectoryCache &) = delete;
  DirectoryCache &operator=(const DirectoryCache &) = delete;

  // The deepest directory of root/parts[0], ..., root/parts[dirs - 1] that
  // is open and still where its path leads, with *found the number of
  // those parts it takes in (0: root's own descriptor, opened again when
  // root is another path or no longer leads to the directory open).  -1
  // with errno set when root cannot be opened.
  int Find(const std::string &root, const std::vector<std::string> &parts, size_t dirs,
           size_t *found);
  // Keeps fd, just opened on name in the directory at depth i - 1 (root's
  // for 0), as the directory at depth i, in place of those from i on.
  // False (fd closed, errno set) when it cannot be looked at.
  bool Keep(size_t i, const std::string &name, int fd);
  // Closes everything.
  void Reset();

 private:
  struct Open {
    std::string name;
    int fd;
    dev_t dev;
    ino_t ino;
  };
  // Opens root afresh in place of everything.
  int OpenRoot(const std::string &root);
  // True when path, looked up from dir with flags, is still the directory
  // `open`.
  bool StillThere(int dir, const char *path, const Open &open, int flags) const;
  void Truncate(size_t i);

  std::string rootPath_;
  Open root_ = {"", -1, 0, 0};
  std::vector<Open> dirs_;
};

// This thread's directories.
DirectoryCache &ThisThreadsDirectories();

}  // namespace lzhview
