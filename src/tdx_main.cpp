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
** high, low from G.colC; FeedB: volume, amount, open from G.colV), then the
** same three columns as the floats they were widened from (G.keptA,
** G.keptB; a missing input's NaN is the float 0x7fc00000). Both are
** freed, allocated and grown together; a block's three column pointers are
** all null or all point into it. When G.cacheCap > 0 both blocks exist and
** G.cacheCap == G.cacheBars. After a failed growth G.cacheCap is 0 (one of
** them may still be allocated), so the next feed with bars tries again.
** The engine's answers and the direct set are computed from these columns;
** a growth drops them with the bars they came from.
**
** Kept direct set invariant: G.directSet is null and G.directLen 0, or
** G.directSet holds the answers computed from the request series kept behind
** them and the first G.directLen bars of the close, high and low as FeedA's
** block held them then, each series G.directStride floats on from the one
** before (room for bars appended).
**
** Kept bytes invariant: G.enginePacked and G.directPacked point at the byte
** series after the floats of G.engineAnswers and G.directSet
** (oxel_tick_engine_bytes, oxel_tick_direct_bytes) with cap their stride,
** or are all zero; the first valid[s] bytes of series s are its floats'
** values (tdx_host.h). An update of the floats cuts valid back to the bar
** it started computing at, a new block to 0.
**
** What changed: each feed notes the first bar whose stored value changed
** its bits; G.engineChanged is the first such bar of the six columns since
** the engine's answers were made, G.directChanged of FeedA's three since
** the direct set was (0 at load and after a growth: all of them). A
** request brings the kept answers up to date from there (tdx_tick.cpp).
*/
#include "oxel_test.h"
#include "platform.h"
#include "platform_fp.h"
#include "tdx_host.h"
#include "tdx_core.h"
#include "tdx_tick.h"

#include <assert.h>
#include <limits.h>
#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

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
  memset(&G.directPacked, 0, sizeof G.directPacked);
  oxel_free(G.directSet);
  G.directSet = nullptr;
  G.directLen = G.directStride = 0;
}

/* The engine's answers, and the checkpoints of their build. */
static void drop_engine(void) {
  memset(&G.enginePacked, 0, sizeof G.enginePacked);
  oxel_free(G.engineAnswers);
  G.engineAnswers = nullptr;
  G.engineLen = G.engineStride = 0;
  oxelEngineCheckpointsFree(G.checkpoints);
  G.checkpoints = nullptr;
  G.checkpointBytes = 0;
}

/* Both blocks, and the answers computed from their bars. */
static void free_cache(void) {
  drop_engine();
  oxel_free(G.colC);
  oxel_free(G.colV);
  G.colC = G.colH = G.colL = nullptr;
  G.colV = G.colA = G.colO = nullptr;
  G.keptA = G.keptB = nullptr;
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
  assert(G.keptA == (G.colC ? (float *)(G.colC + 3 * bars) : nullptr));
  assert(G.keptB == (G.colV ? (float *)(G.colV + 3 * bars) : nullptr));
  assert((G.colC || G.colV) == (G.cacheBars > 0));
  assert(!G.colC || G.cacheLen <= G.cacheBars); /* the direct set reads G.cacheLen bars */
  /* The engine's answers come from both blocks and never outlive them. */
  assert(!G.engineAnswers || (G.colC && G.colV && G.engineLen > 0 && G.engineLen <= G.cacheBars));
  assert(G.engineAnswers || G.engineLen == 0);
  assert(G.engineAnswers ? G.engineStride >= G.engineLen : G.engineStride == 0);
  assert(G.directSet ? G.directStride >= G.directLen : G.directStride == 0 && G.directLen == 0);
  assert(!G.enginePacked.bytes ||
         (G.enginePacked.bytes == oxel_tick_engine_bytes(G.engineAnswers, G.engineStride) &&
          G.enginePacked.cap == G.engineStride));
  assert(!G.directPacked.bytes ||
         (G.directPacked.bytes == oxel_tick_direct_bytes(G.directSet, G.directStride) &&
          G.directPacked.cap == G.directStride));
  for (int32_t s = 0; s < OXEL_PACKED_SERIES; s++)
    assert(G.enginePacked.valid[s] <= G.engineLen && G.directPacked.valid[s] <= G.directLen);
  (void)bars;
}

/* The three columns of a block of n bars and its floats (all null for none). */
static void split_block(double *block, int32_t n, double **c1, double **c2, double **c3,
                        float **kept) {
  *c1 = block;
  *c2 = block ? block + n : nullptr;
  *c3 = block ? block + 2 * (size_t)n : nullptr;
  *kept = block ? (float *)(block + 3 * (size_t)n) : nullptr;
}

/*
** Grows both caches to n > G.cacheCap bars, or a quarter more than they
** held when that is more (a chart that gains a bar a minute grows them
** now and then, not every minute), discarding their contents and the
** answers computed over them. The seam checks the block's bytes for
** overflow, so a bar count whose cache cannot be sized on a 32-bit size_t
** is a failed growth, never a short block.
**
** Whatever block exists afterwards holds n bars. After a failed growth
** (capacity 0) the next one may be smaller than G.cacheLen; the bars that
** count described are gone, and keeping it would let a request read past
** the new blocks, so it drops to 0 and requests answer zeros until FeedA.
*/
static void ensure_cap(int32_t n) {
  if (G.cacheCap > 0 && (int64_t)G.cacheCap + G.cacheCap / 4 > n)
    n = (int64_t)G.cacheCap + G.cacheCap / 4 > INT32_MAX ? INT32_MAX : G.cacheCap + G.cacheCap / 4;
  drop_direct();
  free_cache();
  G.engineChanged = G.directChanged = 0;
  /* zero bits in both: the floats are those the doubles were widened from */
  double *blockA = (double *)oxel_calloc((size_t)n, 3 * (sizeof(double) + sizeof(float)));
  double *blockB = (double *)oxel_calloc((size_t)n, 3 * (sizeof(double) + sizeof(float)));
  split_block(blockA, n, &G.colC, &G.colH, &G.colL, &G.keptA);
  split_block(blockB, n, &G.colV, &G.colA, &G.colO, &G.keptB);
  G.cacheBars = (blockA || blockB) ? n : 0;
  G.cacheCap = (blockA && blockB) ? n : 0;
  if (G.cacheLen > n) G.cacheLen = 0;
  check_cache();
}

/* Widens one feed's three inputs into its columns (a null input stores
   NaN), kept the cache's bars apart; the first bar that changed, len when
   none did. */
static int32_t store_columns(double *c1, double *c2, double *c3, float *kept, int32_t len,
                             const float *x1, const float *x2, const float *x3) {
  const size_t bars = (size_t)G.cacheBars;
  int32_t first = oxel_feed_column(c1, kept, len, x1), k;
  if ((k = oxel_feed_column(c2, kept + bars, len, x2)) < first) first = k;
  if ((k = oxel_feed_column(c3, kept + 2 * bars, len, x3)) < first) first = k;
  return first;
}

/* first: the first bar that changed of len stored (len: none did) */
static void note_change(int32_t *changed, int32_t first, int32_t len) {
  if (first < len && first < *changed) *changed = first;
}

/* FeedA: close, high, low. */
static void feed_a(int32_t len, float *out, float *inA, float *inB, float *inC) {
  oxel_probe_call(&G.probe, "FeedA", len, out, inA, inB, inC);
  if (len > G.cacheCap) ensure_cap(len);
  if (!G.colC) return;
  const int32_t first = store_columns(G.colC, G.colH, G.colL, G.keptA, len, inA, inB, inC);
  note_change(&G.engineChanged, first, len);
  note_change(&G.directChanged, first, len);
  /* a set that will be computed whole goes now, not after the engine's build */
  if (G.directChanged < OXEL_DIRECT_RESUME_MARGIN) drop_direct();
  G.cacheLen = len;
  G.cacheDirty = 1;
}

/* FeedB: volume, amount, open. Its bar count is not recorded. */
static void feed_b(int32_t len, float *out, float *inA, float *inB, float *inC) {
  oxel_probe_call(&G.probe, "FeedB", len, out, inA, inB, inC);
  if (len > G.cacheCap) ensure_cap(len);
  if (!G.colV) return;
  note_change(&G.engineChanged, store_columns(G.colV, G.colA, G.colO, G.keptB, len, inA, inB, inC),
              len);
  G.cacheDirty = 1;
}

/* ------------------------------------------------------------- the request */

/*
** The answers' copies to the host and its zeros: 36 series of the chart's
** bars on every refresh. The 32-bit DLL's C runtime (Wine's among them)
** copies 16 bytes a step, and the Linux C library's string copy (rep movsb)
** is slower here than plain moves (measured: 0.01 to 0.02 of a full
** refresh in a tick at 2,000 bars); where the processor and the system
** have AVX the plug-in moves 128 bytes a step itself, stored at whole
** 32-byte lines of the host's series. Bytes are bytes: the answers are the
** same either way.
*/
#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("avx"))) static void copy_wide(float *out, const float *src, size_t n) {
  size_t i = 0;
  /* up to the first 32-byte boundary of out (floats are 4-byte aligned) */
  while (i < n && ((uintptr_t)(out + i) & 31) != 0) out[i] = src[i], i++;
  for (; n - i >= 32; i += 32) {
    const __m256 a = _mm256_loadu_ps(src + i), b = _mm256_loadu_ps(src + i + 8);
    const __m256 c = _mm256_loadu_ps(src + i + 16), d = _mm256_loadu_ps(src + i + 24);
    _mm256_store_ps(out + i, a);
    _mm256_store_ps(out + i + 8, b);
    _mm256_store_ps(out + i + 16, c);
    _mm256_store_ps(out + i + 24, d);
  }
  for (; n - i >= 8; i += 8) _mm256_store_ps(out + i, _mm256_loadu_ps(src + i));
  _mm256_zeroupper();
  for (; i < n; i++) out[i] = src[i];
}

__attribute__((target("avx"))) static void zero_wide(float *out, size_t n) {
  size_t i = 0;
  while (i < n && ((uintptr_t)(out + i) & 31) != 0) out[i++] = 0.0f;
  for (; n - i >= 32; i += 32) {
    _mm256_store_ps(out + i, _mm256_setzero_ps());
    _mm256_store_ps(out + i + 8, _mm256_setzero_ps());
    _mm256_store_ps(out + i + 16, _mm256_setzero_ps());
    _mm256_store_ps(out + i + 24, _mm256_setzero_ps());
  }
  for (; n - i >= 8; i += 8) _mm256_store_ps(out + i, _mm256_setzero_ps());
  _mm256_zeroupper();
  for (; i < n; i++) out[i] = 0.0f;
}

/* src null: zeros. The processor's features were read at load (tdx_wide.h). */
static void answer_copy(float *out, const float *src, int32_t n) {
  if (n < 1) return;
  const bool wide = __builtin_cpu_supports("avx");
  if (src)
    wide ? copy_wide(out, src, (size_t)n) : (void)memcpy(out, src, (size_t)n * sizeof(float));
  else
    wide ? zero_wide(out, (size_t)n) : (void)memset(out, 0, (size_t)n * sizeof(float));
}
#else
static void answer_copy(float *out, const float *src, int32_t n) {
  if (n < 1) return;
  if (src)
    memcpy(out, src, (size_t)n * sizeof(float));
  else
    memset(out, 0, (size_t)n * sizeof(float));
}
#endif

static void answer_zeros(float *out, int32_t n) { answer_copy(out, nullptr, n); }

/* ------------------------------------------------- answers kept as bytes */

static_assert(OXEL_PACKED_SERIES >= OXEL_ENGINE_HOST_COUNT &&
                  OXEL_PACKED_SERIES >= OXEL_DIRECT_COUNT,
              "a byte series for every series kept");

/*
** The kept answers' block (null after a failure) was brought up to date
** over n bars, computing from bar started on (n: nothing changed); bytes is
** where its byte series are (tdx_tick.h), stride bytes apart. No bytes
** from the first bar computed on are known to hold the answers, and none
** at all in a block other than the last one's.
*/
static void pack_update(OxelPacked *p, int8_t *bytes, int32_t stride, int32_t started, int32_t n) {
  if (!bytes || bytes != p->bytes || stride != p->cap) {
    memset(p, 0, sizeof *p);
    p->bytes = bytes;
    p->cap = bytes ? stride : 0;
    started = 0;
  } else if (started >= n) {
    return;
  }
  if (started < 0) started = 0;
  for (int32_t s = 0; s < OXEL_PACKED_SERIES; s++)
    if (p->valid[s] >= started) p->valid[s] = started, p->stuck[s] = 0;
  p->resumed = started > 0;
}

/*
** Series s of the kept answers (src, its floats) to the host's n floats:
** the bars its bytes hold from them, the rest from the floats, packed
** meanwhile where the chart ticks. With x and y (the request series and
** the one the answers came from) their bits are compared in the same
** passes: false, and the host's floats hold anything, when they differ.
*/
static bool answer_series(float *out, const float *src, OxelPacked *p, int32_t s, int32_t n,
                          const float *x = nullptr, const float *y = nullptr) {
  if (n < 1) return true;
#if defined(__i386__) || defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    const bool pack = p->resumed && !p->stuck[s] && p->valid[s] < n;
    int8_t *b = p->bytes ? p->bytes + (size_t)s * (size_t)p->cap : nullptr;
    const int32_t done = b ? (p->valid[s] < n ? p->valid[s] : n) : 0;
    if (done > 0 && x) {
      if (!oxel_unpack_same_by(out, b, done, x, y, 1)) return false;
    } else if (done > 0) {
      oxel_unpack_by(out, b, done, 1);
    }
    if (done >= n) return true;
    if (x && oxel_first_float_change(x + done, y + done, n - done, 1) < n - done) return false;
    if (b && pack) {
      p->valid[s] = done + oxel_copy_pack_by(out + done, src + done, b + done, n - done, 1);
      p->stuck[s] = (uint8_t)(p->valid[s] < n);
    } else {
      copy_wide(out + done, src + done, (size_t)(n - done));
    }
    return true;
  }
#endif
  (void)p, (void)s;
  if (x && oxel_first_float_change(x, y, n, 1) < n) return false;
  answer_copy(out, src, n);
  return true;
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

/* The first table entry holding token; null for none. The tokens are
   numbered like the rows, so the row the token's distance from the first
   one names is tried before the rows are walked (tokens are distinct). */
static const OxelPosition *position_of(int32_t token) {
  const OxelPosition *table = oxelPositions();
  const int64_t row = (int64_t)token - table[0].token;
  if (row >= 0 && row < OXEL_POSITION_COUNT && table[row].token == token) return &table[row];
  for (int32_t i = 0; i < OXEL_POSITION_COUNT; i++)
    if (table[i].token == token) return &table[i];
  return nullptr;
}

/*
** The engine's answers over the first G.cacheLen bars of the columns, by
** the windowed build, which reads the columns only while it runs; a feed
** that rewrites them marks the cache dirty, so the next request brings them
** up to date from the first bar that changed (a whole build, the answer
** routine's bits, when nothing is kept). On any failure nothing is kept.
*/
static void build_engine(void) {
  EngineInput input = {G.cacheLen, G.colC, G.colH, G.colL, G.colO, G.colV, G.colA};
  G.engineBuilds++;
  G.engineAnswers = oxel_tick_engine(G.engineAnswers, G.engineLen, &G.engineStride, G.engineChanged,
                                     &input, &G.checkpoints, &G.engineFrom);
  if (!G.engineAnswers) G.engineStride = 0;
  G.engineLen = G.engineAnswers ? G.cacheLen : 0;
  G.engineChanged = G.engineAnswers ? INT32_MAX : 0;
  G.checkpointBytes = oxelEngineCheckpointsBytes(G.checkpoints);
  pack_update(&G.enginePacked, oxel_tick_engine_bytes(G.engineAnswers, G.engineStride),
              G.engineStride, G.engineFrom, G.cacheLen);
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
  if (!G.engineAnswers || G.cacheDirty) build_engine();
  const int32_t slot = oxelEngineHostSlot(p);
  if (G.engineAnswers && slot >= 0 && n >= 1)
    answer_series(out, G.engineAnswers + (size_t)slot * (size_t)G.engineStride, &G.enginePacked,
                  slot, n);
  else
    answer_zeros(out, n);
}

/*
** Direct-set positions: the whole set is kept, from the request series and
** the FeedA cache, which must hold exactly n bars, and brought up to date
** from the first bar of either that changed (nothing to do when none did).
** A request it cannot answer drops it.
*/
static void direct_request(int32_t p, int32_t n, float *out, const float *inA) {
  int32_t slot = oxelDirectSlot(p);
  if (slot < 0) { /* a table entry the set has no series for */
    answer_zeros(out, n);
    return;
  }
  if (!inA || n < 1 || n != G.cacheLen || !G.colC) {
    drop_direct();
    answer_zeros(out, n);
    return;
  }
  const size_t stride = (size_t)G.directStride, at = (size_t)slot * stride;
  /* the bars as they were: the answer is kept when the request series is too */
  if (G.directSet && n == G.directLen && G.directChanged == INT32_MAX &&
      answer_series(out, G.directSet + at, &G.directPacked, slot, n, inA,
                    G.directSet + OXEL_DIRECT_COUNT * stride))
    return;
  int32_t from = n;
  G.directSet = oxel_tick_direct_in(G.directSet, G.directLen, &G.directStride, G.directChanged, n,
                                    inA, G.colC, G.colH, G.colL, 1, &from);
  if (from < n) G.directBuilds++, G.directFrom = from;
  G.directLen = G.directSet ? n : 0;
  if (!G.directSet) G.directStride = 0;
  G.directChanged = G.directSet ? INT32_MAX : 0;
  pack_update(&G.directPacked, oxel_tick_direct_bytes(G.directSet, G.directStride),
              G.directStride, from, n);
  if (!G.directSet) {
    answer_zeros(out, n);
    return;
  }
  const float *s = G.directSet + (size_t)slot * (size_t)G.directStride; /* the new stride */
  answer_series(out, s, &G.directPacked, slot, n);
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
