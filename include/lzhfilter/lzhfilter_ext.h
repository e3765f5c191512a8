/* SPDX-License-Identifier: MIT */
/*
 * lzhfilter's extension: what the twenty entry points cannot carry.
 *
 * Every call here is additive.  A host that never calls one sees the
 * module exactly as lzhfilter.h describes it: the same listing, the same
 * extraction, the same results.  The calls are exported by name beside the
 * twenty (a host finds them with dlsym or GetProcAddress; a module without
 * them is an older one).
 *
 * Versions.  LzhxVersion() says which version of this header the module
 * implements.  Every record that crosses the extension starts with a
 * `size` word:
 *  - records the host fills (LzhxStream64) carry the host's sizeof, and the
 *    module reads no field past it;
 *  - records the module fills (LzhxEntry) carry the module's sizeof, and
 *    the host reads a field only where LZHX_HAS_FIELD says the module wrote
 *    it.
 * Later versions only append fields, so a host built against this header
 * keeps working with every later module.
 */
#ifndef LZHFILTER_LZHFILTER_EXT_H
#define LZHFILTER_LZHFILTER_EXT_H

#include "lzhfilter/lzhfilter.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LZHX_VERSION 1

/* True when the record r (a pointer to a `type`), as its `size` word says,
 * holds `field`. */
#define LZHX_HAS_FIELD(r, type, field) \
  ((r)->size >= offsetof(type, field) + sizeof(((const type *)0)->field))

/* ------------------------------------------------------------------ */
/* Entries: every header of the archive, as it stands                   */
/* ------------------------------------------------------------------ */

#define LZHX_KIND_FILE 0
#define LZHX_KIND_DIRECTORY 1
#define LZHX_KIND_SYMLINK 2

/* memberNumber of an entry that the listing of lzhfilter.h does not report
 * (a directory or a symbolic link). */
#define LZHX_NOT_LISTED 0xFFFFFFFFu

/* Bits of LzhxEntry.flags: which of the optional fields the header holds. */
#define LZHX_HAS_CRC 0x0001u           /* crc */
#define LZHX_HAS_UNIX_TIME 0x0002u     /* unixTime */
#define LZHX_HAS_UNIX_MODE 0x0004u     /* unixMode */
#define LZHX_HAS_UNIX_OWNER 0x0008u    /* uid, gid */
#define LZHX_HAS_USER 0x0010u          /* user */
#define LZHX_HAS_GROUP 0x0020u         /* group */
#define LZHX_HAS_WINDOWS_TIMES 0x0040u /* windowsCreated, windowsModified, windowsAccessed */
#define LZHX_NAME_FROM_UTF16 0x0080u   /* path was made UTF-8 from the header's UTF-16 names */
#define LZHX_DECODES 0x0100u           /* the module extracts this entry's method */

/* One entry, handed to the entry routine during VwStreamRead.  Texts are
 * NUL-terminated, with their lengths beside them; they and the record are
 * valid only during the call. */
typedef struct LzhxEntry {
  uint32_t size;           /* sizeof(LzhxEntry) of the module */
  uint32_t kind;           /* LZHX_KIND_ */
  uint64_t headerOffset;   /* the stream offset of its header (64 bits) */
  uint64_t packedSize;     /* its data's bytes in the archive (64 bits: header 0x42) */
  uint64_t originalSize;   /* its bytes once extracted, as stored (0x42 where present) */
  int64_t unixTime;        /* seconds since 1970 (UTC): base header of level 2 and 3,
                              the Unix tail of levels 0 and 1, or header 0x54 */
  uint64_t windowsCreated; /* header 0x41: FILETIMEs (100 ns since 1601, UTC) */
  uint64_t windowsModified;
  uint64_t windowsAccessed;
  uint32_t memberNumber; /* as the listing reports it, or LZHX_NOT_LISTED */
  uint32_t flags;        /* LZHX_HAS_ and the other bits above */
  uint32_t listedSize;   /* the size slot 9 reports (a MacLHA member: its data fork) */
  uint32_t dosDateTime;  /* as slot 9 reports it: date high, time low */
  uint32_t unixMode;     /* permission and type bits, as stored */
  uint32_t uid;
  uint32_t gid;
  uint16_t crc;           /* the CRC-16 the header stores for the data */
  uint8_t headerLevel;    /* 0 to 3 */
  uint8_t osId;           /* the OS identifier byte as stored (0: none) */
  uint8_t attribute;      /* the MS-DOS attribute byte */
  char method[7];         /* as stored: "-lh5-", "-lhd-", "-pm2-" */
  const char *path;       /* as the listing reports it ('\\' between parts) */
  const char *storedName; /* the name's bytes as the header stores them */
  const char *linkTarget; /* a symbolic link's target ('\\' between parts), else "" */
  const char *comment;    /* header 0x3F, or Amiga LhA's text after the name; else "" */
  const char *user;       /* header 0x53, else "" */
  const char *group;      /* header 0x52, else "" */
  uint32_t pathLength;
  uint32_t storedNameLength;
  uint32_t linkTargetLength;
  uint32_t commentLength;
} LzhxEntry;

/* Called once for each header the listing reads, in archive order, the
 * members of the listing (just before their record) and the
 * entries it skips alike.  Its result is not read. */
typedef int32_t(LZHF_CALL *LzhxEntryRoutine)(const LzhxEntry *entry, uintptr_t user);

/* ------------------------------------------------------------------ */
/* Archives of any size                                                */
/* ------------------------------------------------------------------ */

/* The HostStream of lzhfilter.h has 32-bit offsets, which the module hands
 * over and reads as unsigned (0 to 4 GiB - 1: a host's seek takes the
 * int32_t as a uint32_t, and its tell stores one so).  A host that reads
 * larger archives registers a 64-bit stream; the module then reads through
 * it alone, in place of the HostStream arguments of VwStreamOpen,
 * VwStreamRead and VwDoSpecial (which may then be null). */
typedef struct LzhxStream64 LzhxStream64;
/* Reads up to count bytes (at most 65535); stores the count delivered
 * (0: the end of the stream).  0, or nonzero for a failure. */
typedef int32_t(LZHF_CALL *LzhxStream64Read)(LzhxStream64 *stream, void *buffer, uint32_t count,
                                             uint32_t *got);
/* Puts the stream at offset from its start.  0, or nonzero. */
typedef int32_t(LZHF_CALL *LzhxStream64Seek)(LzhxStream64 *stream, uint64_t offset);
/* Stores the stream's offset.  0, or nonzero. */
typedef int32_t(LZHF_CALL *LzhxStream64Tell)(LzhxStream64 *stream, uint64_t *offset);
struct LzhxStream64 {
  uint32_t size; /* sizeof(LzhxStream64) of the host */
  LzhxStream64Read read;
  LzhxStream64Seek seek;
  LzhxStream64Tell tell;
};

/* The position VwGetData and VwSetData copy, with a 64-bit offset: past
 * 4 GiB, VwGetData's 32-bit offset reads 0xFFFFFFFF, which VwSetData
 * refuses (the next VwStreamRead fails). */
typedef struct LzhxPosition {
  uint32_t size; /* sizeof(LzhxPosition) of the host */
  uint32_t memberNumber;
  uint64_t nextHeaderOffset;
} LzhxPosition;

/* ------------------------------------------------------------------ */
/* Failures                                                            */
/* ------------------------------------------------------------------ */

/* LzhxLastError: why the instance's last VwStreamOpen, VwStreamRead or
 * VwDoSpecial failed.  The error word and the results of lzhfilter.h stay
 * as they are; this tells their failures apart. */
#define LZHX_OK 0
#define LZHX_E_DAMAGED 1 /* the archive's bytes are damaged or cut short */
#define LZHX_E_METHOD 2  /* a method the module does not decode ("-pm2-", unknown) */
#define LZHX_E_STREAM 3  /* the host's stream failed (a read, a seek or a tell) */
#define LZHX_E_WRITER 4  /* the host's writer took less than it was given, or failed */
#define LZHX_E_STOPPED 5 /* the progress routine asked to stop */
/* The call was refused: no such member, a call inside a call, a null
   pointer where one is needed. */
#define LZHX_E_REFUSED 6
#define LZHX_E_NO_MEMORY 7 /* memory ran out */
/* An offset past what the host's stream can reach (4 GiB for HostStream:
   register an LzhxStream64). */
#define LZHX_E_OUT_OF_REACH 8
#define LZHX_E_NO_ARCHIVE 9 /* VwStreamOpen: no member header where the archive should start */

/* ------------------------------------------------------------------ */
/* Calls                                                               */
/* ------------------------------------------------------------------ */

/* LZHX_VERSION of the module. */
LZHF_API uint32_t LZHF_CALL LzhxVersion(void);
/* Registers the entry routine (null: none) and its user word.  VwLocalUp
 * does not reset it.  0, or LZHX_E_REFUSED for a null instance or a call
 * from inside a call of the instance. */
LZHF_API int32_t LZHF_CALL LzhxSetEntryRoutine(LzhxEntryRoutine routine, uintptr_t user,
                                               FilterProc *proc);
/* LZHX_ code of the instance's last working call (LZHX_E_REFUSED for a null
 * instance). */
LZHF_API int32_t LZHF_CALL LzhxLastError(FilterProc *proc);

/* Registers the 64-bit stream that the instance reads through from its next
 * VwStreamOpen on (null: the HostStream arguments again).  Its routines
 * must all be set.  0, or LZHX_E_REFUSED (a null instance, a record too
 * small for the three routines or with one of them null, a call from
 * inside a call of the instance). */
LZHF_API int32_t LZHF_CALL LzhxSetStream64(LzhxStream64 *stream, FilterProc *proc);
/* The position with a 64-bit offset (VwGetData's), and its restoration
 * (VwSetData's).  0, or LZHX_E_REFUSED. */
LZHF_API int32_t LZHF_CALL LzhxGetPosition(LzhxPosition *position, FilterProc *proc);
LZHF_API int32_t LZHF_CALL LzhxSetPosition(const LzhxPosition *position, FilterProc *proc);

typedef uint32_t(LZHF_CALL *LzhxVersionFn)(void);
typedef int32_t(LZHF_CALL *LzhxSetStream64Fn)(LzhxStream64 *, FilterProc *);
typedef int32_t(LZHF_CALL *LzhxGetPositionFn)(LzhxPosition *, FilterProc *);
typedef int32_t(LZHF_CALL *LzhxSetPositionFn)(const LzhxPosition *, FilterProc *);
typedef int32_t(LZHF_CALL *LzhxSetEntryRoutineFn)(LzhxEntryRoutine, uintptr_t, FilterProc *);
typedef int32_t(LZHF_CALL *LzhxLastErrorFn)(FilterProc *);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LZHFILTER_LZHFILTER_EXT_H */
