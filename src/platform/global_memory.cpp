// SPDX-License-Identifier: MIT
// Global memory for platforms whose kernel has none: a table of blocks behind
// opaque handles.  A handle encodes a table index and a generation number, so
// a freed handle or one that was never issued is recognised and refused.

#include "platform/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(LZHF_TEST_CONTROLS)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

struct Block {
  unsigned char *data = nullptr;
  size_t size = 0;
  // Set when data lies in a mapping of its own that ends in an inaccessible
  // page (the guard-page test control); the mapping and its length.
  unsigned char *map = nullptr;
  size_t mapSize = 0;
  uint32_t locks = 0;
  uint32_t generation = 0;
  bool live = false;
  bool movable = false;
};

// Handles look like ((generation << 20) | ((index + 1) << 4) | 0x6): never
// null, never aligned like an address.
constexpr uintptr_t kTag = 0x6;
constexpr uint32_t kMaxBlocks = 0xFFFF;
constexpr uint32_t kGenerationMask = 0xFFF;

struct Table {
  std::mutex mutex;
  std::vector<Block> blocks;
  std::vector<uint32_t> freeSlots;
  long live = 0;
  long operations = 0;
  long failAt = 0;  // countdown; 0 = off
  bool relocate = false;
  bool guard = false;
};

Table &GetTable() {
  static Table *table = new Table;  // never destroyed: usable during exit
  return *table;
}

thread_local int lastError = LZH_MEM_OK;

LzhMemHandle MakeHandle(uint32_t index, uint32_t generation) {
  uintptr_t v = (static_cast<uintptr_t>(generation) << 20) |
                (static_cast<uintptr_t>(index + 1) << 4) | kTag;
  return reinterpret_cast<LzhMemHandle>(v);
}

// The live block a handle names; else null, and the caller's last error
// says the handle is bad.
Block *Find(Table &t, LzhMemHandle handle) {
  uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  uint32_t index = static_cast<uint32_t>((v >> 4) & 0xFFFF);
  uint32_t generation = static_cast<uint32_t>((v >> 20) & kGenerationMask);
  if ((v & 0xF) == kTag && index != 0 && index <= t.blocks.size()) {
    Block &b = t.blocks[index - 1];
    if (b.live && b.generation == generation) return &b;
  }
  lastError = LZH_MEM_E_BAD_HANDLE;
  return nullptr;
}

// Counts an allocation or resize; true when the test control says it fails.
bool CountAndMaybeFail(Table &t) {
  ++t.operations;
  if (t.failAt > 0 && --t.failAt == 0) return true;
  return false;
}

unsigned char *RawAlloc(size_t size, bool zero) {
  size_t n = size ? size : 1;
  void *p = zero ? std::calloc(1, n) : std::malloc(n);
  return static_cast<unsigned char *>(p);
}

void Poison(unsigned char *p, size_t n) { std::memset(p, 0xDD, n); }

// Storage for a block's bytes: from the heap, or (guard on, movable blocks)
// placed so that its last byte lies right before an inaccessible page, where
// a read or write past the end faults at once.  Heap storage is cleared when
// zero is set and poisoned otherwise; the old contents are the caller's.
struct Storage {
  unsigned char *data = nullptr;
  unsigned char *map = nullptr;
  size_t mapSize = 0;
};

Storage NewStorage(size_t size, bool guarded, bool zero) {
  Storage s;
#if defined(LZHF_TEST_CONTROLS)
  if (guarded) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (size + page - 1) / page;
    const size_t length = (pages + 1) * page;
    void *m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return s;
    s.map = static_cast<unsigned char *>(m);
    s.mapSize = length;
    if (mprotect(s.map + pages * page, page, PROT_NONE) != 0) {
      munmap(m, length);
      return {};
    }
    // The block's start is aligned as its size is (a multiple of its
    // element's size), the page end being aligned more than any.
    s.data = s.map + pages * page - size;
    if (!zero) Poison(s.data, size);
    return s;
  }
#else
  (void)guarded;
#endif
  s.data = RawAlloc(size, zero);
  if (s.data && !zero) Poison(s.data, size);  // not cleared: make reliance visible
  return s;
}

void ReleaseStorage(Block &b) {
  Poison(b.data, b.size);
#if defined(LZHF_TEST_CONTROLS)
  if (b.map) {
    munmap(b.map, b.mapSize);
    b.map = nullptr;
    b.data = nullptr;
    return;
  }
#endif
  std::free(b.data);
  b.data = nullptr;
}

void Adopt(Block &b, const Storage &s) {
  b.data = s.data;
  b.map = s.map;
  b.mapSize = s.mapSize;
}

}  // namespace

extern "C" {

LzhMemHandle LzhMemAlloc(uint32_t flags, size_t size) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (CountAndMaybeFail(t)) {
    lastError = LZH_MEM_E_NO_MEMORY;
    return nullptr;
  }
  uint32_t index;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    if (t.blocks.size() >= kMaxBlocks) {
      lastError = LZH_MEM_E_NO_MEMORY;
      return nullptr;
    }
    index = static_cast<uint32_t>(t.blocks.size());
    t.blocks.emplace_back();
  }
  Block &b = t.blocks[index];
  const bool movable = (flags & LZH_MEM_MOVABLE) != 0;
  Storage storage = NewStorage(size, movable && t.guard, (flags & LZH_MEM_ZEROINIT) != 0);
  if (!storage.data) {
    t.freeSlots.push_back(index);
    lastError = LZH_MEM_E_NO_MEMORY;
    return nullptr;
  }
  Adopt(b, storage);
  b.size = size;
  b.locks = 0;
  b.generation = (b.generation + 1) & kGenerationMask;
  if (b.generation == 0) b.generation = 1;
  b.live = true;
  b.movable = movable;
  ++t.live;
  return MakeHandle(index, b.generation);
}

void *LzhMemLock(LzhMemHandle handle) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  Block *b = Find(t, handle);
  if (!b) return nullptr;
  if (b->locks == 0 && b->movable && (t.relocate || t.guard)) {
    Storage moved = NewStorage(b->size, t.guard, false);
    if (moved.data) {
      std::memcpy(moved.data, b->data, b->size);
      ReleaseStorage(*b);
      Adopt(*b, moved);
    }
  }
  ++b->locks;
  return b->data;
}

int LzhMemUnlock(LzhMemHandle handle) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  Block *b = Find(t, handle);
  if (!b) return 0;
  if (b->locks == 0) {
    lastError = LZH_MEM_E_NOT_LOCKED;
    return 0;
  }
  --b->locks;
  if (b->locks == 0) {
    lastError = LZH_MEM_OK;
    return 0;
  }
  return 1;
}

LzhMemHandle LzhMemReAlloc(LzhMemHandle handle, size_t size, uint32_t flags) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  Block *b = Find(t, handle);
  if (!b) return nullptr;
  if (b->locks != 0 && !(b->movable && (flags & LZH_MEM_MOVABLE))) {
    lastError = LZH_MEM_E_LOCKED;
    return nullptr;
  }
  if (CountAndMaybeFail(t)) {
    lastError = LZH_MEM_E_NO_MEMORY;
    return nullptr;
  }
  // Always move: a caller that kept the old address is caught.
  Storage moved = NewStorage(size, b->movable && t.guard, (flags & LZH_MEM_ZEROINIT) != 0);
  if (!moved.data) {
    lastError = LZH_MEM_E_NO_MEMORY;
    return nullptr;
  }
  size_t keep = size < b->size ? size : b->size;
  std::memcpy(moved.data, b->data, keep);
  ReleaseStorage(*b);
  Adopt(*b, moved);
  b->size = size;
  return handle;
}

LzhMemHandle LzhMemFree(LzhMemHandle handle) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  Block *b = Find(t, handle);
  if (!b) return handle;
  ReleaseStorage(*b);
  b->size = 0;
  b->locks = 0;
  b->live = false;
  --t.live;
  t.freeSlots.push_back(static_cast<uint32_t>(b - t.blocks.data()));
  return nullptr;
}

LzhMemHandle LzhMemHandleOf(const void *address) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (address) {
    for (size_t i = 0; i < t.blocks.size(); ++i) {
      const Block &b = t.blocks[i];
      if (b.live && !b.movable && b.data == address)
        return MakeHandle(static_cast<uint32_t>(i), b.generation);
    }
  }
  lastError = LZH_MEM_E_BAD_HANDLE;
  return nullptr;
}

int LzhMemLastError(void) { return lastError; }

#if defined(LZHF_TEST_CONTROLS)
void LzhMemTestFailAt(long n) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.failAt = n > 0 ? n : 0;
}

int LzhMemTestSetRelocation(int on) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  int previous = t.relocate ? 1 : 0;
  t.relocate = on != 0;
  return previous;
}

int LzhMemTestSetGuardPages(int on) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  int previous = t.guard ? 1 : 0;
  t.guard = on != 0;
  return previous;
}

long LzhMemTestLiveBlocks(void) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  return t.live;
}

long LzhMemTestOperations(void) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> guard(t.mutex);
  return t.operations;
}
#endif

}  // extern "C"
