/*
** tdx_mem.cpp: the allocation seam.
** Every heap block of the plug-in is obtained and released here, so that a
** test can fail the k-th allocation and count what is still allocated.
*/
#include "oxel.h"

#include <atomic>
#include <cstdlib>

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

/* A function that exists to hold a breakpoint on every injected failure. */
static void oxel_mem_fault_hook(void) { g_injected.fetch_add(1, std::memory_order_relaxed); }

static bool oxel_mem_should_fail(void) {
  long k = g_failAt.load(std::memory_order_relaxed);
  if (k == 0) return false;
  if (k < 0) { /* persisting after the first failure */
    oxel_mem_fault_hook();
    return true;
  }
  if (k == 1) {
    g_failAt.store(g_persist.load(std::memory_order_relaxed) ? -1 : 0, std::memory_order_relaxed);
    oxel_mem_fault_hook();
    return true;
  }
  g_failAt.store(k - 1, std::memory_order_relaxed);
  return false;
}

static bool oxel_mem_size(size_t count, size_t size, size_t *bytes) {
  if (count == 0 || size == 0) { /* never hand out a zero-byte block */
    *bytes = 1;
    return true;
  }
  if (count > ((size_t)-1) / size) return false;
  *bytes = count * size;
  return true;
}

void *oxel_malloc(size_t count, size_t size) {
  size_t bytes;
  if (!oxel_mem_size(count, size, &bytes) || oxel_mem_should_fail()) return nullptr;
  void *p = std::malloc(bytes);
  if (p) g_live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void *oxel_calloc(size_t count, size_t size) {
  size_t bytes;
  if (!oxel_mem_size(count, size, &bytes) || oxel_mem_should_fail()) return nullptr;
  void *p = std::calloc(1, bytes);
  if (p) g_live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void oxel_free(void *p) {
  if (!p) return;
  g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

void oxelMemFailAt(long k, int persist) {
  g_persist.store(persist ? 1 : 0, std::memory_order_relaxed);
  g_injected.store(0, std::memory_order_relaxed);
  g_failAt.store(k > 0 ? k : 0, std::memory_order_relaxed);
}

long oxelMemLive(void) { return g_live.load(std::memory_order_relaxed); }

long oxelMemInjected(void) { return g_injected.load(std::memory_order_relaxed); }
