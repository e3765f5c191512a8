/* SPDX-License-Identifier: MIT */
/* Preloaded into lzhview by the end-to-end tests: appends to the file that
 * LZHF_SYNC_LOG names one line per call that puts a file on the disk
 * ("fsync") or gives a file its name ("rename": a rename or a link), in the
 * order lzhview makes them, each once it succeeded (a link refused because
 * the name exists gives no name), and passes each call on.  To the file
 * that LZHF_WAY_LOG names, one line per directory it makes below a
 * directory open ("mkdir", mkdirat) and per directory it opens ("open"),
 * to count what the way to each member costs.  To the file that
 * LZHF_FILE_LOG names, one line per file it creates, named or not
 * ("create"). */
#define _GNU_SOURCE
#undef _FILE_OFFSET_BITS /* open and open64 stay two functions, both probed */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Appends the line what to the file that the variable log names, through
 * the C library's own open (the probe's would note its own log). */
static void NoteIn(const char *log, const char *what) {
  const char *path = getenv(log);
  if (!path) return;
  int fd = ((int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open"))(
      path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, what, strlen(what)) < 0 || write(fd, "\n", 1) < 0) {
  }
  close(fd);
}

static void Note(const char *what) { NoteIn("LZHF_SYNC_LOG", what); }
static void NoteWay(const char *what) { NoteIn("LZHF_WAY_LOG", what); }
/* A file made by a successful open with these flags. */
static int NoteCreated(int fd, int flags) {
  if (fd >= 0 && ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE))
    NoteIn("LZHF_FILE_LOG", "create");
  return fd;
}

int mkdirat(int dir, const char *path, mode_t mode) {
  NoteWay("mkdir");
  return ((int (*)(int, const char *, mode_t))dlsym(RTLD_NEXT, "mkdirat"))(dir, path, mode);
}

/* The mode, where the flags say that there is one. */
#define MODE_ARGUMENT(flags, mode)           \
  do {                                       \
    if ((flags) & (O_CREAT | O_TMPFILE)) {   \
      va_list rest;                          \
      va_start(rest, flags);                 \
      mode = (mode_t)va_arg(rest, unsigned); \
      va_end(rest);                          \
    }                                        \
  } while (0)

#define PROBE_OPEN(name)                                                                       \
  int name(const char *path, int flags, ...) {                                                 \
    mode_t mode = 0;                                                                           \
    MODE_ARGUMENT(flags, mode);                                                                \
    if ((flags & O_TMPFILE) != O_TMPFILE && (flags & O_DIRECTORY)) NoteWay("open");            \
    return NoteCreated(                                                                        \
        ((int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name))(path, flags, mode), flags); \
  }
#define PROBE_OPENAT(name)                                                                       \
  int name(int dir, const char *path, int flags, ...) {                                          \
    mode_t mode = 0;                                                                             \
    MODE_ARGUMENT(flags, mode);                                                                  \
    if ((flags & O_TMPFILE) != O_TMPFILE && (flags & O_DIRECTORY)) NoteWay("open");              \
    return NoteCreated(                                                                          \
        ((int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, #name))(dir, path, flags, mode), \
        flags);                                                                                  \
  }
PROBE_OPEN(open)
PROBE_OPEN(open64)
PROBE_OPENAT(openat)
PROBE_OPENAT(openat64)

int fsync(int fd) {
  int r = ((int (*)(int))dlsym(RTLD_NEXT, "fsync"))(fd);
  if (r == 0) Note("fsync");
  return r;
}

int fdatasync(int fd) {
  int r = ((int (*)(int))dlsym(RTLD_NEXT, "fdatasync"))(fd);
  if (r == 0) Note("fsync");
  return r;
}

int rename(const char *from, const char *to) {
  int r = ((int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename"))(from, to);
  if (r == 0) Note("rename");
  return r;
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
  int r = ((int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat"))(
      fromDir, from, toDir, to);
  if (r == 0) Note("rename");
  return r;
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
  int r = ((int (*)(int, const char *, int, const char *, unsigned))dlsym(RTLD_NEXT, "renameat2"))(
      fromDir, from, toDir, to, flags);
  if (r == 0) Note("rename");
  return r;
}

/* The rename without replacing where renameat2 has no flag, and the name
 * of a file that had none. */
int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
  int r = ((int (*)(int, const char *, int, const char *, int))dlsym(RTLD_NEXT, "linkat"))(
      fromDir, from, toDir, to, flags);
  if (r == 0) Note("rename");
  return r;
}
