/*
** tdx_main.cpp: the host interface.
** Registration, load and unload, the bar cache (FeedA, FeedB), the signal
** request dispatcher (GetSig) and the edge with the host (its floating-point
** environment, the lock). The dispatcher routes each position as the
** position table (tdx_positions.cpp) says; the probe and load logs are
** tdx_probe.cpp's.
**
** This is the only module with state, all of it in G (tdx_host.h). The
** host is asked never to overlap its calls; one that does (several threads
** calling at once) has them taken one at a time by a lock, so that each
** call sees one whole state. The state stays shared: a request answers from
** the bars fed last, whichever thread fed them.
**
** Bar cache invariant: the cache is two blocks, one per feed, each three
** columns of G.cacheBars doubles in the feed's input order (FeedA: close,
** high, low from G.colC; FeedB: volume, amount, open from G.colV). Both are
** freed, allocated and grown together; a block's three column pointers are
** all null or all point into it. When G.cacheCap > 0 both blocks exist and
** G.cacheCap == G.cacheBars. After a failed growth G.cacheCap is 0 (one of
** them may still be allocated), so the next feed with bars tries again.
** The engine's answers are computed from these columns; a growth drops
** them with the bars they came from.
**
** Kept direct set invariant: G.directSet is null and G.directLen 0, or
** G.directSet holds the answers computed from the request series kept behind
** them and the close, high and low of FeedA's block, and G.directLen ==
** G.cacheLen. Every feed drops it before touching the caches, so it never
** outlives the bars it was computed from.
*/
#include "oxel_test.h"
#include "platform.h"
#include "platform_fp.h"
#include "tdx_host.h"
#include "tdx_core.h"
#include "tdx_recur.h" /* kNaN */

#include <assert.h>
#include <limits.h>
#include <string.h>

/* ------------------------------------------------------------ module state */

/* Every variable of the module, zero at load (see the invariants above). */
static OxelHostState G;

/* The numbered functions' work, behind the edge (below). */
static void feed_a(int32_t len, float *out, float *inA, float *inB, float *inC);
static void feed_b(int32_t len, float *out, float *inA, float *inB, float *inC);
static void get_sig(int32_t len, float *out, float *inA, float *inB, float *inC);

/* The table handed to the host; the host keeps a pointer into it. */
static FuncInfo g_funcTable[4] = {
    {1, OxelFeedA},
    {2, OxelFeedB},
    {3, OxelGetSig},
    {0, nullptr},
};

/* ----------------------------------------------------- registration, load */

int32_t OXEL_CDECL RegisterTdxFunc(FuncInfo **slot) {
  OxelFpEnv host;
  oxel_fp_enter(&host);
  int32_t done = 0;
  if (slot && !*slot) {
    *slot = &g_funcTable[0];
    done = 1;
  }
  oxel_fp_leave(&host);
  return done;
}

void oxel_on_load(void) { oxel_probe_on_load(&G.probe); }

/*
** Releases the engine, the kept direct set and both caches. The probe log
** and the blocks the seam keeps for reuse go too: nothing needs them once the
** module is gone. The cache counters keep their values; no numbered function
** runs after unload.
*/
static void drop_direct(void) {
  oxel_free(G.directSet);
  G.directSet = nullptr;
  G.directLen = 0;
}

/* The engine's answers. */
static void drop_engine(void) {
  oxel_free(G.engineAnswers);
  G.engineAnswers = nullptr;
  G.engineLen = 0;
}

/* Both blocks, and the answers computed from their bars. */
static void free_cache(void) {
  drop_engine();
  oxel_free(G.colC);
  oxel_free(G.colV);
  G.colC = G.colH = G.colL = nullptr;
  G.colV = G.colA = G.colO = nullptr;
  G.cacheBars = 0;
}

void oxel_on_unload(void) {
  drop_direct();
  free_cache();
  oxel_probe_close(&G.probe);
  oxelMemTrim();
}

/* ------------------------------------------------------------ the bar cache */

/* The bar cache invariant (head of the file), checked in a debug build. */
static void check_cache(void) {
  const size_t bars = (size_t)G.cacheBars;
  /* G.cacheLen is the count as the host passed it, negative ones too: no bars */
  assert(G.cacheCap >= 0 && G.cacheBars >= 0);
  assert(G.cacheCap == 0 ||
         (G.colC && G.colV && G.cacheLen <= G.cacheCap && G.cacheCap == G.cacheBars));
  assert(G.colC ? G.colH == G.colC + bars && G.colL == G.colH + bars : !G.colH && !G.colL);
  assert(G.colV ? G.colA == G.colV + bars && G.colO == G.colA + bars : !G.colA && !G.colO);
  assert((G.colC || G.colV) == (G.cacheBars > 0));
  assert(!G.colC || G.cacheLen <= G.cacheBars); /* the direct set reads G.cacheLen bars */
  /* The engine's answers come from both blocks and never outlive them. */
  assert(!G.engineAnswers || (G.colC && G.colV && G.engineLen > 0 && G.engineLen <= G.cacheBars));
  assert(G.engineAnswers || G.engineLen == 0);
  (void)bars;
}

/* The three columns of a block of n bars (all null for none). */
static void split_block(double *block, int32_t n, double **c1, double **c2, double **c3) {
  *c1 = block;
  *c2 = block ? block + n : nullptr;
  *c3 = block ? block + 2 * (size_t)n : nullptr;
}

/*
** Grows both caches to n > G.cacheCap bars, discarding their contents and
** the engine built over them. The seam checks n * 3 * sizeof(double) for
** overflow, so a bar count whose cache cannot be sized on a 32-bit size_t
** is a failed growth, never a short block.
**
** Whatever block exists afterwards holds n bars. After a failed growth
** (capacity 0) the next one may be smaller than G.cacheLen; the bars that
** count described are gone, and keeping it would let a request read past
** the new blocks, so it drops to 0 and requests answer zeros until FeedA.
*/
static void ensure_cap(int32_t n) {
  free_cache();
  double *blockA = (double *)oxel_calloc((size_t)n, 3 * sizeof(double));
  double *blockB = (double *)oxel_calloc((size_t)n, 3 * sizeof(double));
  split_block(blockA, n, &G.colC, &G.colH, &G.colL);
  split_block(blockB, n, &G.colV, &G.colA, &G.colO);
  G.cacheBars = (blockA || blockB) ? n : 0;
  G.cacheCap = (blockA && blockB) ? n : 0;
  if (G.cacheLen > n) G.cacheLen = 0;
  check_cache();
}

/* Widens one feed's three inputs into its columns; a null input stores NaN. */
static void store_column(double *col, int32_t n, const float *x) {
  if (x) {
    for (int32_t i = 0; i < n; i++) col[i] = (double)x[i];
  } else {
    for (int32_t i = 0; i < n; i++) col[i] = kNaN;
  }
}

/* FeedA: close, high, low. */
static void feed_a(int32_t len, float *out, float *inA, float *inB, float *inC) {
  oxel_probe_call(&G.probe, "FeedA", len, out, inA, inB, inC);
  drop_direct();
  if (len > G.cacheCap) ensure_cap(len);
  if (!G.colC) return;
  store_column(G.colC, len, inA);
  store_column(G.colH, len, inB);
  store_column(G.colL, len, inC);
  G.cacheLen = len;
  G.cacheDirty = 1;
}

/* FeedB: volume, amount, open. Its bar count is not recorded. */
static void feed_b(int32_t len, float *out, float *inA, float *inB, float *inC) {
  oxel_probe_call(&G.probe, "FeedB", len, out, inA, inB, inC);
  drop_direct();
  if (len > G.cacheCap) ensure_cap(len);
  if (!G.colV) return;
  store_column(G.colV, len, inA);
  store_column(G.colA, len, inB);
  store_column(G.colO, len, inC);
  G.cacheDirty = 1;
}

/* ------------------------------------------------------------- the request */

static void answer_zeros(float *out, int32_t n) {
  if (n >= 1) memset(out, 0, (size_t)n * sizeof(float));
}

/*
** Truncation toward zero; NaN and values outside the 32-bit range give
** INT32_MIN. The range is decided in double first, so the conversion itself
** never sees a value it cannot represent.
*/
static int32_t token_of(float v) {
  double d = (double)v;
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return (int32_t)d;
}

/* The first table entry holding token; null for none. */
static const OxelPosition *position_of(int32_t token) {
  const OxelPosition *table = oxelPositions();
  for (int32_t i = 0; i < OXEL_POSITION_COUNT; i++)
    if (table[i].token == token) return &table[i];
  return nullptr;
}

/*
** The engine's answers over the first G.cacheLen bars of the columns, by
** the windowed build, which reads the columns only while it runs; a feed
** that rewrites them marks the cache dirty, so the next request builds
** again. On any failure nothing is kept.
*/
static void build_engine(void) {
  EngineInput input = {G.cacheLen, G.colC, G.colH, G.colL, G.colO, G.colV, G.colA};
  G.engineBuilds++;
  float *answers =
      (float *)oxel_malloc((size_t)G.cacheLen, OXEL_ENGINE_HOST_COUNT * sizeof(float));
  if (answers && !oxel_signals_compute(&input, nullptr, nullptr, oxel_engine_slot_position,
                                       OXEL_ENGINE_HOST_COUNT, OXEL_VALUES_HOST, answers)) {
    oxel_free(answers);
    answers = nullptr;
  }
  G.engineAnswers = answers;
  G.engineLen = answers ? G.cacheLen : 0;
  G.cacheDirty = 0; /* also on failure: with no answers, the next request builds */
}

/*
** Engine positions. The answers are built at most once per change of the
** cache; they hold G.cacheLen bars, and a shorter request reads the first n.
*/
static void engine_request(int32_t p, int32_t n, float *out) {
  if (!G.colC || !G.colV || G.cacheLen <= 0 || n > G.cacheLen) {
    answer_zeros(out, n);
    return;
  }
  if (!G.engineAnswers || G.cacheDirty) {
    drop_engine();
    build_engine();
  }
  const int32_t slot = oxelEngineHostSlot(p);
  if (G.engineAnswers && slot >= 0 && n >= 1)
    memcpy(out, G.engineAnswers + (size_t)slot * (size_t)G.engineLen, (size_t)n * sizeof(float));
  else
    answer_zeros(out, n);
}

/* The kept set answers n bars of the request series inA. */
static int direct_kept_for(int32_t n, const float *inA) {
  if (!G.directSet || G.directLen != n) return 0;
  const float *keptReq = G.directSet + (size_t)OXEL_DIRECT_COUNT * (size_t)n;
  return memcmp(keptReq, inA, (size_t)n * sizeof(float)) == 0;
}

/*
** Computes the whole set from inA and the FeedA cache (n bars, checked by
** the caller) and keeps it. Both blocks are taken before the work; on any
** failure nothing is kept and 0 is returned.
**
** The set is written straight into the kept block as the host's floats
** (12 floats a bar: the eleven answers, then the request series), by the
** core's answer routine: chunk by chunk, the request series widened a
** chunk at a time, so the work block is the scratch of one chunk, whatever
** n; the close, high and low are read from FeedA's columns.
*/
static int keep_direct(int32_t n, const float *inA) {
  const size_t nn = (size_t)n, answers = OXEL_DIRECT_COUNT * nn;
  float *kept = (float *)oxel_malloc(nn, (OXEL_DIRECT_COUNT + 1) * sizeof(float));
  const EngineInput bars = {n, G.colC, G.colH, G.colL, nullptr, nullptr, nullptr};
  int ok = kept && oxel_signals_compute(&bars, nullptr, inA, oxel_direct_slot_position,
                                        OXEL_DIRECT_COUNT, OXEL_VALUES_HOST, kept);
  if (ok) memcpy(kept + answers, inA, nn * sizeof(float));
  G.directBuilds++;
  if (!ok) {
    oxel_free(kept);
    return 0;
  }
  G.directSet = kept;
  G.directLen = n;
  return 1;
}

/*
** Direct-set positions: one computation of the whole set per feed and
** request series, from the request series and the FeedA cache, which must
** hold exactly n bars. A request the kept set cannot answer drops it first.
*/
static void direct_request(int32_t p, int32_t n, float *out, const float *inA) {
  int32_t slot = oxelDirectSlot(p);
  if (slot < 0) { /* a table entry the set has no series for */
    answer_zeros(out, n);
    return;
  }
  if (!inA || n < 1 || !direct_kept_for(n, inA)) {
    drop_direct();
    if (n != G.cacheLen || !G.colC || !inA || n < 1 || !keep_direct(n, inA)) {
      answer_zeros(out, n);
      return;
    }
  }
  const float *s = G.directSet + (size_t)slot * (size_t)n;
  memcpy(out, s, (size_t)n * sizeof(float));
}

/* GetSig: the token in inB[0] names the signal; every failure writes zeros. */
static void get_sig(int32_t len, float *out, float *inA, float *inB, float *inC) {
  check_cache();
  if (!out) return;
  oxel_probe_call(&G.probe, "GetSig", len, out, inA, inB, inC);
  int32_t token = (inB && len >= 1) ? token_of(inB[0]) : 0;
  const OxelPosition *e = position_of(token);
  /* A reserved position is zeros, as the engine's zero series would give. */
  if (!e || e->route == OXEL_ROUTE_RESERVED)
    answer_zeros(out, len);
  else if (e->route == OXEL_ROUTE_DIRECT)
    direct_request(e->position, len, out, inA);
  else
    engine_request(e->position, len, out);
}

/* ------------------------------------------------------ the edge with the host */

/*
** Each numbered function's work runs under the floating-point environment
** the answers are verified in, and the host gets its own back exactly
** (platform_fp.h); it runs holding the module's lock. The work is called
** through a pointer, so that none of it is inlined across the environment's
** switches.
*/
typedef void (*OxelWork)(int32_t len, float *out, float *inA, float *inB, float *inC);

static void at_edge(OxelWork work, int32_t len, float *out, float *inA, float *inB, float *inC) {
  OxelFpEnv host;
  oxel_fp_enter(&host);
  oxel_platform_lock();
  work(len, out, inA, inB, inC);
  oxel_platform_unlock();
  oxel_fp_leave(&host);
}

void OXEL_CDECL OxelFeedA(int32_t len, float *out, float *inA, float *inB, float *inC) {
  at_edge(feed_a, len, out, inA, inB, inC);
}

void OXEL_CDECL OxelFeedB(int32_t len, float *out, float *inA, float *inB, float *inC) {
  at_edge(feed_b, len, out, inA, inB, inC);
}

void OXEL_CDECL OxelGetSig(int32_t len, float *out, float *inA, float *inB, float *inC) {
  at_edge(get_sig, len, out, inA, inB, inC);
}

/* ------------------------------------------------------------ test access */

void oxelTestHostState(OxelHostState *s) {
  if (!s) return;
  oxel_platform_lock();
  *s = G;
  oxel_platform_unlock();
}

/*
** The unload steps, then every module variable back to its load-time value
** (the probe's paths, formed at load, stay), so that a test (the fuzzer)
** can start each input from a fresh module without loading the library
** again.
*/
void oxelTestReset(void) {
  oxel_platform_lock();
  oxel_on_unload();
  OxelProbe probe = G.probe;
  probe.looked = 0;
  probe.tick = 0;
  memset(&G, 0, sizeof G);
  G.probe = probe;
  oxel_platform_unlock();
}
