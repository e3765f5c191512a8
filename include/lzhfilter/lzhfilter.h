/* SPDX-License-Identifier: MIT */
/*
 * lzhfilter: an LZH archive filter module for document-viewing hosts.
 *
 * This is the whole public interface: the twenty exported entry points, the
 * entry-table indices, the output-routine slots and their routine types, the
 * records that cross the interface, the status codes and the file-type ids.
 *
 * Widths: numbers (sizes, offsets, counts, codes) have the widths written
 * here; words that hold a pointer, a handle, a routine or a host user word are
 * pointer-sized.  On 32-bit targets every record has the byte layout checked
 * by the static assertions at the end of this file.
 */
#ifndef LZHFILTER_LZHFILTER_H
#define LZHFILTER_LZHFILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of every export and every host routine: the platform's
 * default C convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define LZHF_CALL __cdecl
#else
#define LZHF_CALL
#endif

/* Marks the exported entry points. */
#if defined(LZHF_BUILDING_MODULE) && !defined(_WIN32)
#define LZHF_API __attribute__((visibility("default")))
#else
#define LZHF_API
#endif

/* ------------------------------------------------------------------ */
/* Status codes and ids                                                */
/* ------------------------------------------------------------------ */

#define LZHF_OK 0
#define LZHF_E_NO_ARCHIVE (-2)    /* VwStreamOpen: no header in a self-extracting file */
#define LZHF_E_NO_MEMORY (-6)     /* VwStreamOpen: out of memory */
#define LZHF_E_BAD_FILE_TYPE (-7) /* VwStreamOpen: file-type id not accepted */
/* VwStreamOpen: refused, nothing changed: called from a routine while a
   call of the same instance runs, on no live instance, or with no stream (or
   one that lacks any of its three routines). */
#define LZHF_E_IN_CALL (-8)

#define LZHF_READ_CONTINUE 0 /* VwStreamRead: paused or reached the end */
#define LZHF_READ_FAILED 1   /* VwStreamRead: ended on a damaged header */

#define LZHF_TYPE_LZH 1813     /* "LZH Compress" */
#define LZHF_TYPE_LZH_SFX 1814 /* "Self-Extracting LZH" */
/* File type 1814: the module looks for the archive's first header at every
   offset below this one (a header that starts there and holds together). */
#define LZHF_SFX_SCAN_BYTES 262144u /* 256 KiB */

#define LZHF_CLASS_ARCHIVE 5
#define LZHF_FILE_INFO_FLAGS 0x10100u

/* Codes of slot 5 (LZHF_SO_READ_STATUS). */
#define LZHF_STATUS_MEMBER 5 /* after each member record: nonzero result stops */
#define LZHF_STATUS_END 2    /* the archive has no further header */

/* Julian day number of 1 January 1980, passed to slot 99 by VwStreamSection. */
#define LZHF_DOS_EPOCH_JULIAN_DAY 2444240

/* ------------------------------------------------------------------ */
/* Opaque and host-owned records                                       */
/* ------------------------------------------------------------------ */

/* The instance block: allocated by VwAllocProc, handed back as the last
 * argument of every working call. */
typedef struct FilterProc FilterProc;

/* A global-memory handle (the host's extraction request block). */
typedef void *LzhMemHandle;

typedef struct HostStream HostStream;

/* Reads up to count bytes (a 16-bit value) into buffer and stores the count
 * delivered in *got.  0 on success, nonzero on failure. */
typedef int32_t(LZHF_CALL *HostStreamRead)(HostStream *stream, void *buffer, uint32_t count,
                                           uint32_t *got);
/* origin 0: from the start of the file; origin 1: from the current position. */
typedef int32_t(LZHF_CALL *HostStreamSeek)(HostStream *stream, int32_t origin, int32_t offset);
typedef int32_t(LZHF_CALL *HostStreamTell)(HostStream *stream, int32_t *offset);

/* The host's input stream.  A host usually embeds it as the first member of
 * its own stream object. */
struct HostStream {
  void *unused0;
  HostStreamRead read; /* offset 4 on 32-bit targets */
  void *unused2;
  HostStreamSeek seek; /* offset 12 */
  HostStreamTell tell; /* offset 16 */
};

/* The 6-byte position of the listing, copied by VwGetData and VwSetData. */
#pragma pack(push, 1)
typedef struct ReadPosition {
  uint32_t nextHeaderOffset;
  uint16_t memberNumber;
} ReadPosition;
#pragma pack(pop)

#define LZHF_TYPE_NAME_SIZE 41

/* Filled by VwStreamOpen on success. */
typedef struct FileInformation {
  uint32_t classNumber;               /* offset 0: LZHF_CLASS_ARCHIVE */
  uint32_t flags;                     /* offset 4: LZHF_FILE_INFO_FLAGS */
  char typeName[LZHF_TYPE_NAME_SIZE]; /* offset 8: NUL-terminated */
} FileInformation;

typedef struct MemberWriter MemberWriter;

/* Writes length (1 to 8192) bytes and stores the number accepted in *written. */
typedef int32_t(LZHF_CALL *MemberWriterWrite)(MemberWriter *writer, const void *buffer,
                                              uint32_t length, uint32_t *written);

/* The host's writer object. */
struct MemberWriter {
  void *unused0;
  void *unused1;
  MemberWriterWrite write; /* offset 8 on 32-bit targets */
};

/* The record inside the host's movable extraction request block. */
typedef struct ExtractRequest {
  MemberWriter *writer;  /* offset 0 */
  uint32_t unused[3];    /* offsets 4 to 15 on 32-bit targets: not read */
  uint32_t memberNumber; /* offset 16 on 32-bit targets */
} ExtractRequest;

/* Told the percentage done (0 to 100); a nonzero result asks to stop. */
typedef int32_t(LZHF_CALL *ProgressRoutine)(uintptr_t user, uint32_t percent);

/* ------------------------------------------------------------------ */
/* Output routines (SO routines), slots 1 to 102                       */
/* ------------------------------------------------------------------ */

#define LZHF_SO_FIRST 1
#define LZHF_SO_LAST 102
#define LZHF_SO_COUNT 102

#define LZHF_SO_READ_STATUS 5    /* (code, value): member done / end of archive */
#define LZHF_SO_VALUE 9          /* (pointer to a 32-bit value) */
#define LZHF_SO_TEXT 10          /* (text, length <= 128, more) first piece */
#define LZHF_SO_TEXT_MORE 11     /* (text, length <= 128, more) further pieces */
#define LZHF_SO_SECTION_BEGIN 13 /* () */
#define LZHF_SO_SECTION_END 17   /* () */
#define LZHF_SO_SECTION_TYPE 18  /* (5, 0, 0) */
#define LZHF_SO_SECTION_NAME 19  /* (NUL-terminated text) */
#define LZHF_SO_FAILURE 20       /* (0): damaged archive or refused request */
#define LZHF_SO_PROPERTY 99      /* (code, value, 0, 0) */
#define LZHF_SO_COLUMN 100       /* (width, column id, 5) */
#define LZHF_SO_COLUMN_WORDS 101 /* (word1, word2, word3) */

/* Every routine receives the two host user words (VwSetUser) last. */
typedef void(LZHF_CALL *SoRoutine)(void); /* generic form, for VwSetSoRtn */
typedef int32_t(LZHF_CALL *SoStatusRoutine)(int32_t code, int32_t value, uintptr_t user1,
                                            uintptr_t user2);
typedef int32_t(LZHF_CALL *SoValueRoutine)(const uint32_t *value, uintptr_t user1, uintptr_t user2);
typedef int32_t(LZHF_CALL *SoTextRoutine)(const char *text, int32_t length, int32_t more,
                                          uintptr_t user1, uintptr_t user2);
typedef int32_t(LZHF_CALL *SoPlainRoutine)(uintptr_t user1, uintptr_t user2);
typedef int32_t(LZHF_CALL *SoSectionTypeRoutine)(int32_t a, int32_t b, int32_t c, uintptr_t user1,
                                                 uintptr_t user2);
typedef int32_t(LZHF_CALL *SoNameRoutine)(const char *text, uintptr_t user1, uintptr_t user2);
typedef int32_t(LZHF_CALL *SoFailureRoutine)(int32_t value, uintptr_t user1, uintptr_t user2);
typedef int32_t(LZHF_CALL *SoPropertyRoutine)(int32_t code, int32_t value, int32_t a, int32_t b,
                                              uintptr_t user1, uintptr_t user2);
typedef int32_t(LZHF_CALL *SoColumnRoutine)(int32_t width, int32_t columnId, int32_t kind,
                                            uintptr_t user1, uintptr_t user2);
typedef int32_t(LZHF_CALL *SoColumnWordsRoutine)(int32_t word1, int32_t word2, int32_t word3,
                                                 uintptr_t user1, uintptr_t user2);

/* ------------------------------------------------------------------ */
/* Entry table                                                         */
/* ------------------------------------------------------------------ */

typedef void(LZHF_CALL *FilterEntry)(void);

enum {
  LZHF_ENTRY_STREAM_OPEN = 0,
  LZHF_ENTRY_STREAM_SECTION = 1,
  LZHF_ENTRY_STREAM_READ = 2,
  LZHF_ENTRY_STREAM_TELL = 3,
  LZHF_ENTRY_STREAM_SEEK = 4,
  LZHF_ENTRY_GET_INFO = 5,
  LZHF_ENTRY_GET_DATA = 6,
  LZHF_ENTRY_SET_DATA = 7,
  LZHF_ENTRY_LOCAL_UP = 8,
  LZHF_ENTRY_LOCAL_DOWN = 9,
  LZHF_ENTRY_ALLOC_PROC = 10,
  LZHF_ENTRY_FREE_PROC = 11,
  LZHF_ENTRY_SET_USER = 12,
  LZHF_ENTRY_SET_SO_RTN = 13,
  LZHF_ENTRY_STREAM_CLOSE = 14,
  LZHF_ENTRY_RESERVED_15 = 15,
  LZHF_ENTRY_RESERVED_16 = 16,
  LZHF_ENTRY_STREAM_READ_RECORD = 17,
  LZHF_ENTRY_DO_SPECIAL = 18,  /* written when the table has at least 19 entries */
  LZHF_ENTRY_RESERVED_19 = 19, /* 19 to 21 written (null) with at least 22 entries */
  LZHF_ENTRY_RESERVED_20 = 20,
  LZHF_ENTRY_RESERVED_21 = 21,
  LZHF_ENTRY_COUNT = 22
};

/* VwGetInfo query codes 1 to 13. */
enum {
  LZHF_INFO_POSITION_SIZE = 1, /* 16 bits: 6 */
  LZHF_INFO_VALUE_2 = 2,       /* 16 bits: 802 */
  LZHF_INFO_VALUE_3 = 3,       /* 16 bits: 168 */
  LZHF_INFO_VALUE_4 = 4,       /* 16 bits: 400 */
  LZHF_INFO_VALUE_5 = 5,       /* 16 bits: 440 */
  LZHF_INFO_TYPE_COUNT = 6,    /* 16 bits: 2 */
  LZHF_INFO_TYPE_IDS = 7,      /* two 16-bit ids: 1813, 1814 */
  LZHF_INFO_BUILD_DATE = 8,    /* "Mmm dd yyyy" and NUL: 12 bytes */
  LZHF_INFO_BUILD_TIME = 9,    /* "hh:mm:ss" and NUL: 9 bytes */
  LZHF_INFO_VALUE_10 = 10,     /* 16 bits: 0 */
  LZHF_INFO_VALUE_11 = 11,     /* 16 bits: 0 */
  LZHF_INFO_PROBE = 12,        /* 32 bits: the probe value hosts expect */
  LZHF_INFO_VALUE_13 = 13      /* 32 bits: 0 */
};

/* The answer to LZHF_INFO_PROBE: the bytes "LZHF" read as a little-endian word. */
#define LZHF_INFO_PROBE_VALUE 0x46485A4Cu

/* ------------------------------------------------------------------ */
/* Exported entry points                                               */
/* ------------------------------------------------------------------ */

/* VwGetRtns writes the entries that count covers (entries 19 to 21 only
 * when it covers all three), and never past them.
 *
 * One call at a time per instance: a host routine that calls back into the
 * instance whose call is running (open, close, section, read, extraction,
 * free, or a change of the routines, user words or position) is refused and
 * changes nothing; VwGetData may be called from a routine.  Refused: open
 * returns LZHF_E_IN_CALL, section 1, read LZHF_READ_FAILED, VwDoSpecial 1
 * with 1 through its error word; the others do nothing.  A call on an
 * instance that VwFreeProc freed (or on an address that was never one) is
 * refused so too, reading nothing of it.
 *
 * Null pointers: a null stream, or one whose read, seek or tell routine is
 * null, is refused by open (LZHF_E_IN_CALL), read (routine 20, then
 * LZHF_READ_FAILED) and VwDoSpecial (1 through the error word, routine 20's
 * result); so is a request whose writer, or the writer's write routine, is
 * null.  VwGetInfo with a null buffer returns 0.  Nothing is written. */

LZHF_API void LZHF_CALL VwGetRtns(FilterEntry *table, uint32_t count);

LZHF_API FilterProc *LZHF_CALL VwAllocProc(void);
LZHF_API void LZHF_CALL VwFreeProc(FilterProc *proc);
LZHF_API void LZHF_CALL VwSetUser(uintptr_t user1, uintptr_t user2, FilterProc *proc);
LZHF_API void LZHF_CALL VwLocalUp(uint32_t value, uint32_t *out, FilterProc *proc);
LZHF_API uint32_t LZHF_CALL VwLocalDown(uint32_t value, uint32_t *out);
LZHF_API void LZHF_CALL VwSetSoRtn(int32_t slot, SoRoutine routine, FilterProc *proc);
LZHF_API void LZHF_CALL VwGetData(void *position, FilterProc *proc);
LZHF_API void LZHF_CALL VwSetData(const void *position, FilterProc *proc);
LZHF_API uint32_t LZHF_CALL VwGetInfo(void *out, uint32_t code);

LZHF_API int16_t LZHF_CALL VwStreamOpen(HostStream *stream, uint32_t fileTypeId,
                                        const char *fileName, FileInformation *info,
                                        FilterProc *proc);
LZHF_API void LZHF_CALL VwStreamClose(void *unused, FilterProc *proc);
LZHF_API int16_t LZHF_CALL VwStreamSection(void *unused, FilterProc *proc);
LZHF_API int16_t LZHF_CALL VwStreamRead(HostStream *stream, FilterProc *proc);
LZHF_API int32_t LZHF_CALL VwDoSpecial(HostStream *stream, LzhMemHandle request,
                                       ProgressRoutine progress, uintptr_t progressUser,
                                       int16_t *errorOut, uint32_t reserved, FilterProc *proc);

/* These do nothing, whatever they are called with. */
LZHF_API int16_t LZHF_CALL VwStreamTell(void);
LZHF_API int16_t LZHF_CALL VwStreamSeek(void);
LZHF_API void LZHF_CALL VwStreamReadRecord(void);
LZHF_API void LZHF_CALL VwGetSectionData(void);
LZHF_API void LZHF_CALL VwSetSectionData(void);

/* Function-pointer types of the entries, for hosts that call through the table. */
typedef void(LZHF_CALL *VwGetRtnsFn)(FilterEntry *, uint32_t);
typedef FilterProc *(LZHF_CALL *VwAllocProcFn)(void);
typedef void(LZHF_CALL *VwFreeProcFn)(FilterProc *);
typedef void(LZHF_CALL *VwSetUserFn)(uintptr_t, uintptr_t, FilterProc *);
typedef void(LZHF_CALL *VwLocalUpFn)(uint32_t, uint32_t *, FilterProc *);
typedef uint32_t(LZHF_CALL *VwLocalDownFn)(uint32_t, uint32_t *);
typedef void(LZHF_CALL *VwSetSoRtnFn)(int32_t, SoRoutine, FilterProc *);
typedef void(LZHF_CALL *VwGetDataFn)(void *, FilterProc *);
typedef void(LZHF_CALL *VwSetDataFn)(const void *, FilterProc *);
typedef uint32_t(LZHF_CALL *VwGetInfoFn)(void *, uint32_t);
typedef int16_t(LZHF_CALL *VwStreamOpenFn)(HostStream *, uint32_t, const char *, FileInformation *,
                                           FilterProc *);
typedef void(LZHF_CALL *VwStreamCloseFn)(void *, FilterProc *);
typedef int16_t(LZHF_CALL *VwStreamSectionFn)(void *, FilterProc *);
typedef int16_t(LZHF_CALL *VwStreamReadFn)(HostStream *, FilterProc *);
typedef int32_t(LZHF_CALL *VwDoSpecialFn)(HostStream *, LzhMemHandle, ProgressRoutine, uintptr_t,
                                          int16_t *, uint32_t, FilterProc *);
typedef int16_t(LZHF_CALL *VwStreamTellFn)(void);
typedef int16_t(LZHF_CALL *VwStreamSeekFn)(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Byte layouts on 32-bit targets. */
#if defined(__cplusplus)
#define LZHF_STATIC_ASSERT static_assert
#else
#define LZHF_STATIC_ASSERT _Static_assert
#endif
LZHF_STATIC_ASSERT(sizeof(ReadPosition) == 6, "ReadPosition is 6 packed bytes");
LZHF_STATIC_ASSERT(offsetof(ReadPosition, memberNumber) == 4, "ReadPosition layout");
LZHF_STATIC_ASSERT(offsetof(FileInformation, flags) == 4, "FileInformation layout");
LZHF_STATIC_ASSERT(offsetof(FileInformation, typeName) == 8, "FileInformation layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
LZHF_STATIC_ASSERT(offsetof(HostStream, read) == 4, "HostStream read at 4");
LZHF_STATIC_ASSERT(offsetof(HostStream, seek) == 12, "HostStream seek at 12");
LZHF_STATIC_ASSERT(offsetof(HostStream, tell) == 16, "HostStream tell at 16");
LZHF_STATIC_ASSERT(offsetof(ExtractRequest, writer) == 0, "request writer at 0");
LZHF_STATIC_ASSERT(offsetof(ExtractRequest, memberNumber) == 16, "request member at 16");
LZHF_STATIC_ASSERT(offsetof(MemberWriter, write) == 8, "writer routine at 8");
#endif
#undef LZHF_STATIC_ASSERT

#endif /* LZHFILTER_LZHFILTER_H */
