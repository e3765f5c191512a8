/* Preloaded into lzhview by the end-to-end tests: appends to the file that
 * LZHF_SYNC_LOG names one line per call that puts a file on the disk
 * ("fsync") or gives a file its name ("rename"), in the order lzhview makes
 * them, and passes each call on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Note(const char *what) {
  const char *log = getenv("LZHF_SYNC_LOG");
  if (!log) return;
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, what, strlen(what)) < 0 || write(fd, "\n", 1) < 0) {
  }
  close(fd);
}

int fsync(int fd) {
  Note("fsync");
  return ((int (*)(int))dlsym(RTLD_NEXT, "fsync"))(fd);
}

int fdatasync(int fd) {
  Note("fsync");
  return ((int (*)(int))dlsym(RTLD_NEXT, "fdatasync"))(fd);
}

int rename(const char *from, const char *to) {
  Note("rename");
  return ((int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename"))(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
  Note("rename");
  return ((int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat"))(
      fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
  Note("rename");
  return ((int (*)(int, const char *, int, const char *, unsigned))dlsym(RTLD_NEXT, "renameat2"))(
      fromDir, from, toDir, to, flags);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
  Note("rename");  /* the rename without replacing, where renameat2 has no flag */
  return ((int (*)(int, const char *, int, const char *, int))dlsym(RTLD_NEXT, "linkat"))(
      fromDir, from, toDir, to, flags);
}
