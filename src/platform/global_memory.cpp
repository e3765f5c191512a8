// SPDX-License-Identifier: MIT
// Global memory for platforms whose kernel has none: a table of blocks behind
// opaque handles.  A handle encodes a table index and a generation number, so
// a freed handle or one that was never issued is recognised and refused.
//
// The module locks and unlocks each of its buffers on every call, and an
// export looks its instance block up by address: on several threads at once
// (lzhview -j) these must not queue for one lock.  So a handle is checked,
// and a block locked or unlocked, without the table's lock, on the block's
// atomic words (its tag, lock count and address), which only what changes
// the table writes: allocation, resize, free and the test controls, under
// the table's lock.  The blocks lie in chunks that never move, and the
// fixed blocks' addresses are kept in shards with a lock each.

#include "platform/global_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#if defined(LZHF_TEST_CONTROLS)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The tag of a block: the generation of its current allocation (that of its
// last one once freed), with kLiveBit while it is allocated.
constexpr uint32_t kLiveBit = 0x80000000u;

struct Block {
  std::atomic<uint32_t> tag{0};
  std::atomic<uint32_t> locks{0};
  std::atomic<unsigned char *> data{nullptr};
  std::atomic<size_t> size{0};
  // Under the table's lock.
  // Set when data lies in a mapping of its own that ends in an inaccessible
  // page (the guard-page test control); the mapping and its length.
  unsigned char *map = nullptr;
  size_t mapSize = 0;
  bool movable = false;
};

// Handles look like ((generation << 20) | ((index + 1) << 4) | 0x6): never
// null, never aligned like an address.
constexpr uintptr_t kTag = 0x6;
constexpr uint32_t kMaxBlocks = 0xFFFF;
constexpr uint32_t kGenerationMask = 0xFFF;
constexpr uint32_t kChunkBlocks = 256;
constexpr uint32_t kChunks = (kMaxBlocks + kChunkBlocks - 1) / kChunkBlocks;
constexpr unsigned kAddressShardBits = 6;
constexpr size_t kAddressShards = size_t{1} << kAddressShardBits;

// The index of each live fixed block by its address, in the shard of the
// address.
struct alignas(64) AddressShard {
  std::mutex mutex;
  std::unordered_map<const void *, uint32_t> fixedAt;
};

struct Table {
  std::mutex mutex;  // held by what changes the table
  std::atomic<Block *> chunks[kChunks] = {};
  std::atomic<uint32_t> count{0};  // blocks made (the chunks hold them)
  std::vector<uint32_t> freeSlots;
  AddressShard shards[kAddressShards];
  std::atomic<long> live{0};
  long operations = 0;
  long failAt = 0;  // countdown; 0 = off
  bool relocate = false;
  bool guard = false;
  // relocate or guard: a lock may move its block, and takes the table's lock.
  std::atomic<bool> moveOnLock{false};
};

Table &GetTable() {
  static Table *table = new Table;  // never destroyed: usable during exit
  return *table;
}

thread_local int lastError = LZH_MEM_OK;

LzhMemHandle MakeHandle(uint32_t index, uint32_t generation) {
  uintptr_t v =
      (static_cast<uintptr_t>(generation) << 20) | (static_cast<uintptr_t>(index + 1) << 4) | kTag;
  return reinterpret_cast<LzhMemHandle>(v);
}

Block &At(Table &t, uint32_t index) {
  return t.chunks[index / kChunkBlocks].load(std::memory_order_acquire)[index % kChunkBlocks];
}

// The live block a handle names (and its index); else null, and the
// caller's last error says the handle is bad.  Needs no lock.
Block *Find(Table &t, LzhMemHandle handle, uint32_t *at = nullptr) {
  uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  uint32_t index = static_cast<uint32_t>((v >> 4) & 0xFFFF);
  uint32_t generation = static_cast<uint32_t>((v >> 20) & kGenerationMask);
  if ((v & 0xF) == kTag && index != 0 && index <= t.count.load(std::memory_order_acquire)) {
    Block &b = At(t, index - 1);
    if (b.tag.load(std::memory_order_acquire) == (generation | kLiveBit)) {
      if (at) *at = index - 1;
      return &b;
    }
  }
  lastError = LZH_MEM_E_BAD_HANDLE;
  return nullptr;
}

// Addresses from the heap share their low bits (they are aligned): the
// shard comes from the high bits of the address times a large odd number.
AddressShard &ShardOf(Table &t, const void *address) {
  const uint64_t mixed =
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) * 0x9E3779B97F4A7C15ull;
  return t.shards[mixed >> (64 - kAddressShardBits)];
}

void NoteFixed(Table &t, const void *address, uint32_t index) {
  AddressShard &shard = ShardOf(t, address);
  std::lock_guard<std::mutex> lock(shard.mutex);
  shard.fixedAt[address] = index;
}

void ForgetFixed(Table &t, const void *address) {
  AddressShard &shard = ShardOf(t, address);
  std::lock_guard<std::mutex> lock(shard.mutex);
  shard.fixedAt.erase(address);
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
  unsigned char *data = b.data.exchange(nullptr);
  Poison(data, b.size.load());
#if defined(LZHF_TEST_CONTROLS)
  if (b.map) {
    munmap(b.map, b.mapSize);
    b.map = nullptr;
    return;
  }
#endif
  std::free(data);
}

void Adopt(Block &b, const Storage &s) {
  b.map = s.map;
  b.mapSize = s.mapSize;
  b.data.store(s.data, std::memory_order_release);
}

}  // namespace

extern "C" {

LzhMemHandle LzhMemAlloc(uint32_t flags, size_t size) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> alone(t.mutex);
  if (CountAndMaybeFail(t)) {
    lastError = LZH_MEM_E_NO_MEMORY;
    return nullptr;
  }
  uint32_t index;
  bool fresh = false;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
  } else {
    index = t.count.load();
    if (index >= kMaxBlocks) {
      lastError = LZH_MEM_E_NO_MEMORY;
      return nullptr;
    }
    fresh = true;
  }
  const bool movable = (flags & LZH_MEM_MOVABLE) != 0;
  Storage storage = NewStorage(size, movable && t.guard, (flags & LZH_MEM_ZEROINIT) != 0);
  if (!storage.data) {
    lastError = LZH_MEM_E_NO_MEMORY;
    return nullptr;
  }
  if (fresh) {
    std::atomic<Block *> &chunk = t.chunks[index / kChunkBlocks];
    if (!chunk.load()) chunk.store(new Block[kChunkBlocks], std::memory_order_release);
    t.count.store(index + 1, std::memory_order_release);
  } else {
    t.freeSlots.pop_back();
  }
  Block &b = At(t, index);
  Adopt(b, storage);
  b.size.store(size);
  b.movable = movable;
  b.locks.store(0);
  uint32_t generation = ((b.tag.load() & kGenerationMask) + 1) & kGenerationMask;
  if (generation == 0) generation = 1;
  if (!movable) NoteFixed(t, storage.data, index);
  b.tag.store(generation | kLiveBit, std::memory_order_release);
  ++t.live;
  return MakeHandle(index, generation);
}

void *LzhMemLock(LzhMemHandle handle) {
  Table &t = GetTable();
  if (!t.moveOnLock.load(std::memory_order_acquire)) {
    Block *b = Find(t, handle);
    if (!b) return nullptr;
    b->locks.fetch_add(1, std::memory_order_acq_rel);
    return b->data.load(std::memory_order_acquire);
  }
  // A test control moves the block on its first lock: the table's lock.
  std::lock_guard<std::mutex> alone(t.mutex);
  Block *b = Find(t, handle);
  if (!b) return nullptr;
  if (b->locks.load() == 0 && b->movable && (t.relocate || t.guard)) {
    Storage moved = NewStorage(b->size.load(), t.guard, false);
    if (moved.data) {
      std::memcpy(moved.data, b->data.load(), b->size.load());
      ReleaseStorage(*b);
      Adopt(*b, moved);
    }
  }
  b->locks.fetch_add(1);
  return b->data.load();
}

int LzhMemUnlock(LzhMemHandle handle) {
  Table &t = GetTable();
  Block *b = Find(t, handle);
  if (!b) return 0;
  uint32_t locks = b->locks.load(std::memory_order_acquire);
  do {
    if (locks == 0) {
      lastError = LZH_MEM_E_NOT_LOCKED;
      return 0;
    }
  } while (!b->locks.compare_exchange_weak(locks, locks - 1, std::memory_order_acq_rel));
  if (locks == 1) {
    lastError = LZH_MEM_OK;
    return 0;
  }
  return 1;
}

LzhMemHandle LzhMemReAlloc(LzhMemHandle handle, size_t size, uint32_t flags) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> alone(t.mutex);
  uint32_t index = 0;
  Block *b = Find(t, handle, &index);
  if (!b) return nullptr;
  if (b->locks.load() != 0 && !(b->movable && (flags & LZH_MEM_MOVABLE))) {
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
  const size_t had = b->size.load();
  size_t keep = size < had ? size : had;
  std::memcpy(moved.data, b->data.load(), keep);
  if (!b->movable) ForgetFixed(t, b->data.load());
  ReleaseStorage(*b);
  Adopt(*b, moved);
  b->size.store(size);
  if (!b->movable) NoteFixed(t, moved.data, index);
  return handle;
}

LzhMemHandle LzhMemFree(LzhMemHandle handle) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> alone(t.mutex);
  uint32_t index = 0;
  Block *b = Find(t, handle, &index);
  if (!b) return handle;
  if (!b->movable) ForgetFixed(t, b->data.load());
  // Dead before its storage goes: a handle checked from now on is refused.
  b->tag.store(b->tag.load() & kGenerationMask, std::memory_order_release);
  ReleaseStorage(*b);
  b->size.store(0);
  b->locks.store(0);
  --t.live;
  t.freeSlots.push_back(index);
  return nullptr;
}

LzhMemHandle LzhMemHandleOf(const void *address) {
  Table &t = GetTable();
  if (address) {
    AddressShard &shard = ShardOf(t, address);
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto at = shard.fixedAt.find(address);
    if (at != shard.fixedAt.end())
      return MakeHandle(at->second, At(t, at->second).tag.load() & kGenerationMask);
  }
  lastError = LZH_MEM_E_BAD_HANDLE;
  return nullptr;
}

size_t LzhMemSize(LzhMemHandle handle) {
  Block *b = Find(GetTable(), handle);
  return b ? b->size.load(std::memory_order_acquire) : 0;
}

int LzhMemLastError(void) { return lastError; }

#if defined(LZHF_TEST_CONTROLS)
void LzhMemTestFailAt(long n) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> alone(t.mutex);
  t.failAt = n > 0 ? n : 0;
}

int LzhMemTestSetRelocation(int on) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> alone(t.mutex);
  int previous = t.relocate ? 1 : 0;
  t.relocate = on != 0;
  t.moveOnLock.store(t.relocate || t.guard);
  return previous;
}

int LzhMemTestSetGuardPages(int on) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> alone(t.mutex);
  int previous = t.guard ? 1 : 0;
  t.guard = on != 0;
  t.moveOnLock.store(t.relocate || t.guard);
  return previous;
}

long LzhMemTestLiveBlocks(void) { return GetTable().live.load(); }

long LzhMemTestOperations(void) {
  Table &t = GetTable();
  std::lock_guard<std::mutex> alone(t.mutex);
  return t.operations;
}
#endif

}  // extern "C"
