/* SPDX-License-Identifier: MIT */
/* Preloaded into lzhview by the end-to-end tests: appends to the file that
 * LZHF_SYNC_LOG names one line per call that puts a file on the disk
 * ("fsync") or gives a file its name ("rename"), in the order lzhview makes
 * them, and passes each call on.  To the file that LZHF_WAY_LOG names, one
 * line per directory it makes below a directory open ("mkdir", mkdirat) and per directory it opens ("open"),
 * to count what the way to each member costs. */
#define _GNU_SOURCE
#undef _FILE_OFFSET_BITS /* open and open64 stay two functions, both probed */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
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

static void NoteWay(const char *what) {
  const char *log = getenv("LZHF_WAY_LOG");
  if (!log) return;
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, what, strlen(what)) < 0 || write(fd, "\n", 1) < 0) {
  }
  close(fd);
}

int mkdirat(int dir, const char *path, mode_t mode) {
  NoteWay("mkdir");
  return ((int (*)(int, const char *, mode_t))dlsym(RTLD_NEXT, "mkdirat"))(dir, path, mode);
}

/* The mode, where the flags say that there is one. */
#define MODE_ARGUMENT(flags, mode)                     \
  do {                                                 \
    if ((flags) & (O_CREAT | O_TMPFILE)) {             \
      va_list rest;                                    \
      va_start(rest, flags);                           \
      mode = (mode_t)va_arg(rest, unsigned);           \
      va_end(rest);                                    \
    }                                                  \
  } while (0)

#define PROBE_OPEN(name)                                                                  \
  int name(const char *path, int flags, ...) {                                            \
    mode_t mode = 0;                                                                      \
    MODE_ARGUMENT(flags, mode);                                                           \
    if ((flags & O_TMPFILE) != O_TMPFILE && (flags & O_DIRECTORY)) NoteWay("open");       \
    return ((int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name))(path, flags, mode); \
  }
#define PROBE_OPENAT(name)                                                       \
  int name(int dir, const char *path, int flags, ...) {                          \
    mode_t mode = 0;                                                             \
    MODE_ARGUMENT(flags, mode);                                                  \
    if ((flags & O_TMPFILE) != O_TMPFILE && (flags & O_DIRECTORY)) NoteWay("open"); \
    return ((int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, #name))(dir, path, flags, \
                                                                           mode); \
  }
PROBE_OPEN(open)
PROBE_OPEN(open64)
PROBE_OPENAT(openat)
PROBE_OPENAT(openat64)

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
