/*
** tdx_mem.cpp: the allocation seam.
** Every heap block of the plug-in is obtained and released here, so that a
** test can fail the k-th allocation and count what is still allocated.
**
** Every block carries a 16-byte header holding its total size. Large
** released blocks are kept in a few slots and handed out again to the next
** allocation of exactly the same size: the host rebuilds an engine of the
** same bar count on every chart refresh, and giving it the same pages back
** spares the page faults of fresh memory. A kept block counts as freed
** (oxelMemLive, oxelMemPeakBytes); oxelMemTrim gives the kept blocks back to
** the C heap. The slots are swapped with atomic exchanges, not a lock: the
** market scan builds engines on several threads, and std::mutex is missing
** from one of the toolchains the plug-in is built with.
**
** Nothing here is per thread or made on first use: a failure only returns
** null, and whoever must know of it learns it from that null or from the
** return of the function that allocated. The path of a failed allocation
** must need nothing more from the heap or the runtime (the 32-bit Windows
** runtime makes thread-local storage lazily and aborts when it cannot).
*/
#include "oxel_test.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define OXEL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define OXEL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define OXEL_POISON(p, n) ((void)(p), (void)(n))
#define OXEL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

/*
** Injection state. g_failAt counts down the allocations still to succeed;
** when it reaches zero the allocation fails, and with g_persist set every
** later one fails too. 0 means injection is off. Relaxed atomics: the scan
** runs engines on several threads, and a plain counter would be a data race
** even when nobody injects anything.
*/
static std::atomic<long> g_failAt{0};
static std::atomic<int> g_persist{0};
static std::atomic<long> g_injected{0};
static std::atomic<long> g_live{0};
static std::atomic<size_t> g_liveBytes{0};
static std::atomic<size_t> g_peakBytes{0};

/* A function that exists to hold a breakpoint on every injected failure. */
static void oxel_mem_fault_hook(void) { g_injected.fetch_add(1, std::memory_order_relaxed); }

/*
** Each step of the countdown is one compare-and-swap, so that with
** allocations on several threads exactly one of them is the k-th.
*/
static bool oxel_mem_should_fail(void) {
  long k = g_failAt.load(std::memory_order_relaxed);
  for (;;) {
    if (k == 0) return false;
    if (k < 0) { /* persisting after the first failure */
      oxel_mem_fault_hook();
      return true;
    }
    long next = k > 1 ? k - 1 : g_persist.load(std::memory_order_relaxed) ? -1 : 0;
    if (g_failAt.compare_exchange_weak(k, next, std::memory_order_relaxed)) break;
  }
  if (k == 1) oxel_mem_fault_hook();
  return k == 1;
}

static const size_t kHeader = 16;         /* keeps the caller's block 16-byte aligned */
static const size_t kKeepMin = 64 * 1024; /* smaller blocks are cheap to get afresh */
enum { kKeepSlots = 8 };
static std::atomic<void *> g_kept[kKeepSlots];
static std::atomic<unsigned> g_evictNext{0};

/* Total bytes of a block with its header; false on overflow. */
static bool oxel_mem_size(size_t count, size_t size, size_t *total) {
  size_t bytes = 1; /* never hand out a zero-byte block */
  if (count != 0 && size != 0) {
    if (count > ((size_t)-1) / size) return false;
    bytes = count * size;
  }
  if (bytes > ((size_t)-1) - kHeader) return false;
  *total = bytes + kHeader;
  return true;
}

static size_t block_total(const void *base) {
  size_t total;
  std::memcpy(&total, base, sizeof total);
  return total;
}

static void block_release(void *base) {
  OXEL_UNPOISON(base, block_total(base));
  std::free(base);
}

/* Keeps a released block; when every slot is taken, one kept block goes. */
static void keep_block(void *base) {
  OXEL_POISON((char *)base + kHeader, block_total(base) - kHeader);
  for (int k = 0; k < kKeepSlots; k++) {
    void *empty = nullptr;
    if (g_kept[k].compare_exchange_strong(empty, base, std::memory_order_acq_rel)) return;
  }
  unsigned k = g_evictNext.fetch_add(1, std::memory_order_relaxed) % kKeepSlots;
  void *old = g_kept[k].exchange(base, std::memory_order_acq_rel);
  if (old) block_release(old);
}

/* A kept block of exactly total bytes, taken out of its slot, or null. */
static void *take_kept(size_t total) {
  for (int k = 0; k < kKeepSlots; k++) {
    if (!g_kept[k].load(std::memory_order_relaxed)) continue;
    void *p = g_kept[k].exchange(nullptr, std::memory_order_acq_rel);
    if (!p) continue;
    if (block_total(p) == total) {
      OXEL_UNPOISON((char *)p + kHeader, total - kHeader);
      return p;
    }
    void *empty = nullptr; /* not ours: put it back, or let it go if the slot was refilled */
    if (!g_kept[k].compare_exchange_strong(empty, p, std::memory_order_acq_rel)) block_release(p);
  }
  return nullptr;
}

static void count_live(size_t bytes) {
  g_live.fetch_add(1, std::memory_order_relaxed);
  size_t now = g_liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  size_t peak = g_peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !g_peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

/*
** A large fresh block is backed by huge pages where the system gives them
** on request: its first touch then costs one fault for 2 MB instead of 512
** (a long history's series are tens of megabytes, and their faults were
** much of a first build's time). Only the whole huge pages inside the block
** are asked for, before anything touches them; smaller blocks, and systems
** without the call, are left as they are.
*/
static const size_t kHugePage = 2u << 20;

static void huge_page_hint(char *base, size_t total) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (total < 2 * kHugePage) return;
  uintptr_t from = ((uintptr_t)base + kHugePage - 1) / kHugePage * kHugePage;
  uintptr_t to = ((uintptr_t)base + total) / kHugePage * kHugePage;
  if (to > from) madvise((void *)from, to - from, MADV_HUGEPAGE);
#else
  (void)base, (void)total;
#endif
}

static void *oxel_alloc(size_t count, size_t size, bool zero) {
  size_t total;
  if (!oxel_mem_size(count, size, &total) || oxel_mem_should_fail()) return nullptr;
  char *base = total >= kKeepMin ? (char *)take_kept(total) : nullptr;
  if (base && zero) std::memset(base + kHeader, 0, total - kHeader);
  if (!base) {
    base = (char *)(zero ? std::calloc(1, total) : std::malloc(total));
    if (!base) return nullptr;
    huge_page_hint(base, total);
  }
  std::memcpy(base, &total, sizeof total);
  count_live(total - kHeader);
  return base + kHeader;
}

void *oxel_malloc(size_t count, size_t size) { return oxel_alloc(count, size, false); }

void *oxel_calloc(size_t count, size_t size) { return oxel_alloc(count, size, true); }

void oxel_free(void *p) {
  if (!p) return;
  char *base = (char *)p - kHeader;
  size_t total = block_total(base);
  g_live.fetch_sub(1, std::memory_order_relaxed);
  g_liveBytes.fetch_sub(total - kHeader, std::memory_order_relaxed);
  if (total >= kKeepMin)
    keep_block(base);
  else
    std::free(base);
}

void oxelMemTrim(void) {
  for (int k = 0; k < kKeepSlots; k++) {
    void *p = g_kept[k].exchange(nullptr, std::memory_order_acq_rel);
    if (p) block_release(p);
  }
}

size_t oxelMemPeakBytes(int reset) {
  if (reset)
    g_peakBytes.store(g_liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return g_peakBytes.load(std::memory_order_relaxed);
}

void oxelMemFailAt(long k, int persist) {
  g_persist.store(persist ? 1 : 0, std::memory_order_relaxed);
  g_injected.store(0, std::memory_order_relaxed);
  g_failAt.store(k > 0 ? k : 0, std::memory_order_relaxed);
}

long oxelMemLive(void) { return g_live.load(std::memory_order_relaxed); }

long oxelMemInjected(void) { return g_injected.load(std::memory_order_relaxed); }
