/* SPDX-License-Identifier: MIT */
/*
 * list_archive: the smallest useful host of the lzhfilter module, in C99.
 *
 *   list_archive MODULE ARCHIVE [MEMBER OUTFILE]
 *
 * Loads the module at MODULE (dlopen, or LoadLibrary on Windows), prints the
 * name of each member of ARCHIVE on a line of its own, then a line with the
 * count of members and of the VwStreamRead calls that listed them, and,
 * given MEMBER (a member number as listed, from 0) and OUTFILE, extracts
 * that member into OUTFILE.  Exit status: 0 all well, 1 a damaged archive
 * or a failed member, 2 a usage error or a module or archive that cannot
 * be opened.
 *
 * The calls follow the order every host uses: VwGetRtns once; per archive
 * VwAllocProc, VwLocalUp, VwSetSoRtn and VwSetUser, VwStreamOpen,
 * VwStreamSection, VwStreamRead until the listing ends (it pauses after
 * each member here, as a host that shows members as they come would have
 * it), then VwDoSpecial per member to extract, and VwStreamClose and
 * VwFreeProc.  See docs/host-guide.md.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <lzhfilter/global_memory.h>
#include <lzhfilter/lzhfilter.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

static FilterEntry table[LZHF_ENTRY_COUNT];
#define CALL(type, entry) ((type)table[entry])

/* ---- the input stream: the module reads the archive only through it */

struct FileStream {
  HostStream base; /* first, so the module's stream pointer is ours */
  FILE *file;
};

static int32_t LZHF_CALL StreamRead(HostStream *s, void *buffer, uint32_t count, uint32_t *got) {
  struct FileStream *fs = (struct FileStream *)s;
  *got = (uint32_t)fread(buffer, 1, count, fs->file);
  return ferror(fs->file) ? 1 : 0;
}

static int32_t LZHF_CALL StreamSeek(HostStream *s, int32_t origin, int32_t offset) {
  struct FileStream *fs = (struct FileStream *)s;
  return fseek(fs->file, offset, origin == 0 ? SEEK_SET : SEEK_CUR) == 0 ? 0 : 1;
}

static int32_t LZHF_CALL StreamTell(HostStream *s, int32_t *offset) {
  long at = ftell(((struct FileStream *)s)->file);
  if (at < 0 || at > 0x7FFFFFFFL) return 1;
  *offset = (int32_t)at;
  return 0;
}

/* ---- the listing: each member's fields arrive through output routines */

struct Listing {
  char name[1024]; /* the member's path, '\' between components */
  size_t length;
  int field;   /* 0 name, 1 size, 2 date and time, 3 operating system */
  int damaged; /* output routine 20 was called */
  int paused;  /* slot 5 paused the listing after a member */
  int ended;   /* slot 5 was told the end of the archive */
  unsigned long members;
};

static int32_t LZHF_CALL OnText(const char *text, int32_t length, int32_t more, uintptr_t user1,
                                uintptr_t user2) {
  struct Listing *l = (struct Listing *)user1;
  (void)user2;
  if (l->field == 0) {
    size_t room = sizeof l->name - 1 - l->length;
    size_t n = (size_t)length < room ? (size_t)length : room;
    memcpy(l->name + l->length, text, n); /* text is valid only during this call */
    l->length += n;
  }
  if (!more) ++l->field;
  return 0;
}

static int32_t LZHF_CALL OnValue(const uint32_t *value, uintptr_t user1, uintptr_t user2) {
  (void)value;
  (void)user2;
  ++((struct Listing *)user1)->field;
  return 0;
}

static int32_t LZHF_CALL OnStatus(int32_t code, int32_t value, uintptr_t user1, uintptr_t user2) {
  struct Listing *l = (struct Listing *)user1;
  (void)value;
  (void)user2;
  if (code == LZHF_STATUS_MEMBER) { /* one member's record is complete */
    printf("%.*s\n", (int)l->length, l->name);
    l->length = 0;
    l->field = 0;
    ++l->members;
    l->paused = 1;
    return 1; /* pause: VwStreamRead returns, and the next call goes on */
  }
  if (code == LZHF_STATUS_END) l->ended = 1;
  return 0;
}

/* Called on a damaged header during the listing, and when an extraction
 * request is refused before it starts; VwDoSpecial then returns this
 * routine's result, so it must not be 0. */
static int32_t LZHF_CALL OnFailure(int32_t value, uintptr_t user1, uintptr_t user2) {
  (void)value;
  (void)user2;
  ((struct Listing *)user1)->damaged = 1;
  return 1;
}

/* ---- the extraction: the module hands the bytes to the host's writer */

struct FileWriter {
  MemberWriter base; /* first, so the module's writer pointer is ours */
  FILE *file;
};

static int32_t LZHF_CALL WriterWrite(MemberWriter *w, const void *buffer, uint32_t length,
                                     uint32_t *written) {
  *written = (uint32_t)fwrite(buffer, 1, length, ((struct FileWriter *)w)->file);
  return 0;
}

static int32_t LZHF_CALL OnProgress(uintptr_t user, uint32_t percent) {
  (void)user;
  (void)percent;
  return 0; /* nonzero asks the module to stop */
}

static int Extract(FilterProc *proc, HostStream *stream, uint32_t member, const char *path) {
  struct FileWriter writer;
  LzhMemHandle block;
  ExtractRequest *request;
  int16_t error = 1;
  int32_t result;
  memset(&writer, 0, sizeof writer);
  writer.base.write = WriterWrite;
  if (!(writer.file = fopen(path, "wb"))) {
    fprintf(stderr, "list_archive: cannot create %s\n", path);
    return 2;
  }
  /* The request is a movable global-memory block that the module locks. */
  block = LzhMemAlloc(LZH_MEM_MOVABLE | LZH_MEM_ZEROINIT, sizeof(ExtractRequest));
  if (!block || !(request = (ExtractRequest *)LzhMemLock(block))) {
    fclose(writer.file);
    fprintf(stderr, "list_archive: out of memory\n");
    return 2;
  }
  request->writer = &writer.base;
  request->memberNumber = member;
  LzhMemUnlock(block);
  result =
      CALL(VwDoSpecialFn, LZHF_ENTRY_DO_SPECIAL)(stream, block, OnProgress, 0, &error, 0, proc);
  LzhMemFree(block);
  if (fclose(writer.file) != 0) error = 1;
  if (result != 0 || error != 0) {
    fprintf(stderr, "list_archive: member %lu could not be extracted\n", (unsigned long)member);
    remove(path); /* never leave a partial file under the member's name */
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  struct FileStream stream;
  struct Listing listing;
  FileInformation info;
  FilterProc *proc;
  unsigned char head[21] = {0};
  uint32_t type, local = 0;
  int16_t opened;
  int status = 0;
  void *getRtns;
  if (argc != 3 && argc != 5) {
    fprintf(stderr, "usage: list_archive MODULE ARCHIVE [MEMBER OUTFILE]\n");
    return 2;
  }
#if defined(_WIN32)
  getRtns = (void *)GetProcAddress(LoadLibraryA(argv[1]), "VwGetRtns");
#else
  {
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    getRtns = module ? dlsym(module, "VwGetRtns") : NULL;
  }
#endif
  if (!getRtns) {
    fprintf(stderr, "list_archive: cannot load the module %s\n", argv[1]);
    return 2;
  }
  ((VwGetRtnsFn)getRtns)(table, LZHF_ENTRY_COUNT);

  memset(&stream, 0, sizeof stream);
  stream.base.read = StreamRead;
  stream.base.seek = StreamSeek;
  stream.base.tell = StreamTell;
  if (!(stream.file = fopen(argv[2], "rb"))) {
    fprintf(stderr, "list_archive: cannot open %s\n", argv[2]);
    return 2;
  }
  /* The host tells a plain archive (a header at offset 0) from anything
   * else, which the module then searches as a self-extracting program. */
  type = fread(head, 1, sizeof head, stream.file) == sizeof head && head[2] == '-' &&
                 head[3] == 'l' && head[6] == '-' && head[20] <= 3
             ? LZHF_TYPE_LZH
             : LZHF_TYPE_LZH_SFX;
  rewind(stream.file);

  if (!(proc = CALL(VwAllocProcFn, LZHF_ENTRY_ALLOC_PROC)())) return 2;
  CALL(VwLocalUpFn, LZHF_ENTRY_LOCAL_UP)(0, &local, proc); /* every slot empty */
  CALL(VwSetSoRtnFn, LZHF_ENTRY_SET_SO_RTN)(LZHF_SO_READ_STATUS, (SoRoutine)OnStatus, proc);
  CALL(VwSetSoRtnFn, LZHF_ENTRY_SET_SO_RTN)(LZHF_SO_VALUE, (SoRoutine)OnValue, proc);
  CALL(VwSetSoRtnFn, LZHF_ENTRY_SET_SO_RTN)(LZHF_SO_TEXT, (SoRoutine)OnText, proc);
  CALL(VwSetSoRtnFn, LZHF_ENTRY_SET_SO_RTN)(LZHF_SO_TEXT_MORE, (SoRoutine)OnText, proc);
  CALL(VwSetSoRtnFn, LZHF_ENTRY_SET_SO_RTN)(LZHF_SO_FAILURE, (SoRoutine)OnFailure, proc);
  memset(&listing, 0, sizeof listing);
  CALL(VwSetUserFn, LZHF_ENTRY_SET_USER)((uintptr_t)&listing, 0, proc);

  opened = CALL(VwStreamOpenFn, LZHF_ENTRY_STREAM_OPEN)(&stream.base, type, argv[2], &info, proc);
  if (opened == LZHF_OK) {
    int16_t read;
    unsigned long reads = 0;
    CALL(VwStreamSectionFn, LZHF_ENTRY_STREAM_SECTION)(NULL, proc);
    /* A pause and the end both return LZHF_READ_CONTINUE: only slot 5
     * tells them apart (LZHF_STATUS_MEMBER with a nonzero answer, or
     * LZHF_STATUS_END).  A call that reported neither would never end. */
    do {
      listing.paused = 0;
      read = CALL(VwStreamReadFn, LZHF_ENTRY_STREAM_READ)(&stream.base, proc);
      ++reads;
    } while (read == LZHF_READ_CONTINUE && listing.paused && !listing.ended);
    if (read != LZHF_READ_CONTINUE || listing.damaged || !listing.ended) {
      fprintf(stderr, "list_archive: %s is damaged after %lu members\n", argv[2], listing.members);
      status = 1;
    }
    printf("%lu members, listed by %lu calls of VwStreamRead\n", listing.members, reads);
    if (argc == 5) {
      char *end;
      unsigned long member = strtoul(argv[3], &end, 10);
      int done = 2;
      if (*argv[3] == '\0' || *end != '\0' || member >= listing.members)
        fprintf(stderr, "list_archive: no member %s (the archive lists %lu)\n", argv[3],
                listing.members);
      else
        done = Extract(proc, &stream.base, (uint32_t)member, argv[4]);
      if (done > status) status = done;
    }
  } else {
    fprintf(stderr, "list_archive: %s: %s\n", argv[2],
            opened == LZHF_E_NO_ARCHIVE ? "not an LZH archive" : "cannot be opened");
    status = 2;
  }
  /* The close releases the buffers, which stay after an open that found
   * no archive as after one that succeeded. */
  if (opened == LZHF_OK || opened == LZHF_E_NO_ARCHIVE)
    CALL(VwStreamCloseFn, LZHF_ENTRY_STREAM_CLOSE)(NULL, proc);
  CALL(VwFreeProcFn, LZHF_ENTRY_FREE_PROC)(proc);
  fclose(stream.file);
  return status;
}
