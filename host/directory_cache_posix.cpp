// SPDX-License-Identifier: MIT
#include "directory_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lzhview {

// Holds open descriptors for the root and a chain of nested directories, reusing as much as the
// disk still matches. Find returns the deepest usable one; a directory then opened below it goes
// to Keep, which replaces the levels from that depth on. The cache owns these descriptors and
// closes them itself.
int DirectoryCache::OpenRoot(const std::string &root) {
  Reset();
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // close may change errno, from which the caller learns the reason.
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  rootPath_ = root;
  root_ = {"", fd, st.st_dev, st.st_ino};
  return fd;
}

bool DirectoryCache::StillThere(int dir, const char *path, const Open &open, int flags) const {
  struct stat st;
  return fstatat(dir, path, &st, flags) == 0 && S_ISDIR(st.st_mode) && st.st_dev == open.dev &&
         st.st_ino == open.ino;
}

int DirectoryCache::Find(const std::string &root, const std::vector<std::string> &parts,
                         size_t dirs, size_t *found) {
  *found = 0;
  if (root_.fd < 0 || root != rootPath_) return OpenRoot(root);
  size_t k = 0;  // the directories open on this member's way, by name
  while (k < dirs && k < dirs_.size() && dirs_[k].name == parts[k]) ++k;
  // The first level by its path from root's, which follows root's own
  // symbolic links as opening root does: where it is still the directory
  // open, so is root.
  if (k == 0 ||
      !StillThere(AT_FDCWD, (root + "/" + parts[0]).c_str(), dirs_[0], AT_SYMLINK_NOFOLLOW)) {
    if (!StillThere(AT_FDCWD, root.c_str(), root_, 0)) return OpenRoot(root);
    return root_.fd;
  }
  *found = 1;
  // With a, b and c open and b since replaced, this stops at 1 and a's descriptor is returned; b
  // and c stay open until Keep or Reset drops them.
  while (*found < k && StillThere(dirs_[*found - 1].fd, parts[*found].c_str(), dirs_[*found],
                                  AT_SYMLINK_NOFOLLOW))
    ++*found;
  return dirs_[*found - 1].fd;
}

bool DirectoryCache::Keep(size_t i, const std::string &name, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return false;
  }
  // Only after fstat succeeds, so a failure leaves the chain intact. The new entry lands at depth
  // i only if at least i levels are open.
  Truncate(i);
  dirs_.push_back({name, fd, st.st_dev, st.st_ino});
  return true;
}

void DirectoryCache::Truncate(size_t i) {
  while (dirs_.size() > i) {
    close(dirs_.back().fd);
    dirs_.pop_back();
  }
}

void DirectoryCache::Reset() {
  Truncate(0);
  if (root_.fd >= 0) close(root_.fd);
  root_ = {"", -1, 0, 0};
  rootPath_.clear();
}

DirectoryCache &ThisThreadsDirectories() {
  thread_local DirectoryCache cache;
  return cache;
}

}  // namespace lzhview
