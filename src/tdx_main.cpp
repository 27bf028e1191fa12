/*
** tdx_main.cpp: the host interface.
** Registration, load and unload, the bar cache (FeedA, FeedB), the signal
** request dispatcher (GetSig) and the probe log. The dispatcher routes each
** position as the position table (tdx_positions.cpp) says.
**
** This is the only module with state. The host calls in on one thread and
** never overlaps its calls, so the state takes no lock.
**
** Bar cache invariant: the cache is two blocks, one per feed, each three
** columns of g_cacheBars doubles in the feed's input order (FeedA: close,
** high, low from g_colC; FeedB: volume, amount, open from g_colV). Both are
** freed, allocated and grown together; a block's three column pointers are
** all null or all point into it. When g_cacheCap > 0 both blocks exist and
** g_cacheCap == g_cacheBars. After a failed growth g_cacheCap is 0 (one of
** them may still be allocated), so the next feed with bars tries again.
** The engine's answers and the direct set are computed from these columns;
** a growth drops them with the bars they came from.
**
** Kept direct set invariant: g_direct is null and g_directLen 0, or
** g_direct holds the answers computed from the request series kept behind
** them and the first g_directLen bars of the close, high and low as FeedA's
** block held them then.
**
** What changed: each feed notes the first bar whose stored value changed
** its bits; g_engineChanged is the first such bar of the six columns since
** the engine's answers were made, g_directChanged of FeedA's three since
** the direct set was (0 at load and after a growth: all of them). A
** request brings the kept answers up to date from there (tdx_tick.cpp).
*/
#include "oxel.h"
#include "platform.h"
#include "tdx_recur.h" /* kNaN */
#include "tdx_tick.h"

#include <assert.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

/* ------------------------------------------------------------ module state */

/* The host's buffer size for module names, terminator included. */
#define OXEL_NAME_CAP 260u

/* The feeds' columns (see the invariant above). g_colC and g_colV are the
** starts of the two blocks. */
static double *g_colC, *g_colH, *g_colL; /* FeedA */
static double *g_colV, *g_colA, *g_colO; /* FeedB */
static int32_t g_cacheBars;              /* bars each existing block was allocated for */
static int32_t g_cacheCap;               /* bars of both caches; 0 after a failed growth */
static int32_t g_cacheLen;               /* bar count of the last FeedA that stored */
static int32_t g_cacheDirty;             /* a feed stored data since the last engine build */

/*
** The engine's answers: OXEL_ENGINE_HOST_COUNT series of g_engineLen floats,
** each g_engineStride floats after the one before (the bars of a whole
** build; more room once bars are appended), in slot order (see
** oxelEngineHostSlot), as the host is
** answered, from the windowed build over the columns. The engine itself is
** never kept: only what the host is answered from grows with the bars.
** Null, and g_engineLen 0, at load and after a failed build.
*/
static float *g_engineAnswers;
static int32_t g_engineLen, g_engineStride; /* series g_engineStride floats apart */
static OxelEngineCheckpoints *g_checkpoints; /* of the build of the answers */

static uint32_t g_engineBuilds;
static int32_t g_engineChanged, g_directChanged; /* see "What changed" above */
static int32_t g_engineFrom, g_directFrom;       /* where the last updates started */

/*
** The kept direct set: the host's answers of the last direct-set
** computation, OXEL_DIRECT_COUNT series of g_directLen floats one after
** another (in slot order, see oxelDirectSlot), then the request series they came from, as
** the host passed it. A request with the same bar count and a request
** series of the same bits is answered from it.
*/
static float *g_direct;
static int32_t g_directLen;
static uint32_t g_directBuilds;

static FILE *g_probeLog; /* once open, stays open until unload */

/*
** The probe's two files beside the host, named once at load; g_probePaths
** is 0 when either name did not fit. g_probeLooked and g_probeTick: the
** marker was looked for since load, and the tick of that look.
*/
static char g_markerPath[OXEL_NAME_CAP], g_logPath[OXEL_NAME_CAP];
static int g_probePaths;
static int g_probeLooked;
static uint32_t g_probeTick;

/* The table handed to the host; the host keeps a pointer into it. */
static FuncInfo g_funcTable[4] = {
    {1, OxelFunc1},
    {2, OxelFunc2},
    {3, OxelFunc3},
    {0, nullptr},
};

/* -------------------------------------------------- files beside the host */

/*
** Directory of the host executable into name (OXEL_NAME_CAP characters).
** Returns the directory's length, or -1 when there is no name or it was cut
** short. The name is cut at its last separator; a name without one is used
** whole when wholeIfBare is set, and gives an empty directory otherwise.
*/
static int host_dir(char *name, int wholeIfBare) {
  uint32_t got = oxel_platform_exe_name(name, OXEL_NAME_CAP);
  if (got == 0 || got >= OXEL_NAME_CAP) return -1;
  name[got] = '\0';
  const char *cut = strrchr(name, OXEL_PATH_SEP);
  if (cut) return (int)(cut - name);
  return wholeIfBare ? (int)got : 0;
}

/*
** path = directory, separator, file; at most OXEL_NAME_CAP - 1 characters.
** The length is checked before anything is copied, so a directory at the
** limit can never write past path. Returns 0 when the path does not fit.
*/
static int join_path(char *path, const char *dir, int dirLen, const char *file) {
  size_t fileLen = strlen(file);
  if ((size_t)dirLen + 1u + fileLen > OXEL_NAME_CAP - 1u) return 0;
  memcpy(path, dir, (size_t)dirLen);
  path[dirLen] = OXEL_PATH_SEP;
  memcpy(path + dirLen + 1, file, fileLen + 1u);
  return 1;
}

/* ---------------------------------------------------------- the probe log */

/* The marker and log paths, from the host's folder (a bare name: no folder). */
static void probe_paths(void) {
  char dir[OXEL_NAME_CAP];
  int dirLen = host_dir(dir, 0);
  g_probePaths = dirLen >= 0 && join_path(g_markerPath, dir, dirLen, "tdx_probe_on") &&
                 join_path(g_logPath, dir, dirLen, "tdx_probe.log");
}

/*
** Opens the log when the marker is there. Until then the calls look for it
** with the platform's cheapest existence check, which still costs more
** than a call should: the first call after load looks, and then at most
** one call per OXEL_PROBE_LOOK_MS milliseconds of the tick.
*/
static void probe_open(void) {
  if (g_probeLog || !g_probePaths) return;
  uint32_t now = oxel_platform_tick();
  if (g_probeLooked && (uint32_t)(now - g_probeTick) < (uint32_t)OXEL_PROBE_LOOK_MS) return;
  g_probeLooked = 1;
  g_probeTick = now;
  if (!oxel_platform_exists(g_markerPath)) return;
  g_probeLog = fopen(g_logPath, "ab");
  if (!g_probeLog) return;
  fputs("\n===== probe start =====\n", g_probeLog); /* flushed by the record */
}

/* Element i of a probed array; a null array shows as -99999. */
static double probe_value(const float *x, int32_t i) { return x ? (double)x[i] : -99999.0; }

static void probe_log(const char *label, int32_t len, const float *out, const float *inA,
                      const float *inB, const float *inC) {
  probe_open();
  if (!g_probeLog) return;
  fprintf(g_probeLog, "%s len=%d out=%p a=%p b=%p c=%p\n", label, (int)len, (const void *)out,
          (const void *)inA, (const void *)inB, (const void *)inC);
  if (len > 0) {
    int32_t last = len - 1;
    fprintf(g_probeLog, "   a[0]=%.4f a[last]=%.4f\n", probe_value(inA, 0), probe_value(inA, last));
    fprintf(g_probeLog, "   b[0]=%.4f b[last]=%.4f\n", probe_value(inB, 0), probe_value(inB, last));
    fprintf(g_probeLog, "   c[0]=%.4f c[last]=%.4f\n", probe_value(inC, 0), probe_value(inC, last));
  }
  fflush(g_probeLog);
}

/* ----------------------------------------------------- registration, load */

int32_t OXEL_CDECL RegisterTdxFunc(FuncInfo **slot) {
  if (!slot || *slot) return 0;
  *slot = &g_funcTable[0];
  return 1;
}

/* The probe's paths, then one line per load; any failure only skips the line. */
void oxel_on_load(void) {
  probe_paths();
  char dir[OXEL_NAME_CAP], path[OXEL_NAME_CAP];
  int dirLen = host_dir(dir, 1);
  if (dirLen < 0 || !join_path(path, dir, dirLen, "tdx_dll_loaded.txt")) return;
  FILE *f = fopen(path, "ab");
  if (!f) return;
  fprintf(f, "loaded at %lu\n", (unsigned long)oxel_platform_tick());
  fclose(f);
}

/*
** Releases the engine, the kept direct set and both caches. The probe log
** and the blocks the seam keeps for reuse go too: nothing needs them once the
** module is gone. The cache counters keep their values; no numbered function
** runs after unload.
*/
static void drop_direct(void) {
  oxel_free(g_direct);
  g_direct = nullptr;
  g_directLen = 0;
}

/* The engine's answers, and the checkpoints of their build. */
static void drop_engine(void) {
  oxel_free(g_engineAnswers);
  g_engineAnswers = nullptr;
  g_engineLen = g_engineStride = 0;
  oxelEngineCheckpointsFree(g_checkpoints);
  g_checkpoints = nullptr;
}

/* Both blocks, and the answers computed from their bars. */
static void free_cache(void) {
  drop_engine();
  oxel_free(g_colC);
  oxel_free(g_colV);
  g_colC = g_colH = g_colL = nullptr;
  g_colV = g_colA = g_colO = nullptr;
  g_cacheBars = 0;
}

void oxel_on_unload(void) {
  drop_direct();
  free_cache();
  if (g_probeLog) {
    fclose(g_probeLog);
    g_probeLog = nullptr;
  }
  oxelMemTrim();
}

/* ------------------------------------------------------------ the bar cache */

/* The bar cache invariant (head of the file), checked in a debug build. */
static void check_cache(void) {
  const size_t bars = (size_t)g_cacheBars;
  /* g_cacheLen is the count as the host passed it, negative ones too: no bars */
  assert(g_cacheCap >= 0 && g_cacheBars >= 0);
  assert(g_cacheCap == 0 ||
         (g_colC && g_colV && g_cacheLen <= g_cacheCap && g_cacheCap == g_cacheBars));
  assert(g_colC ? g_colH == g_colC + bars && g_colL == g_colH + bars : !g_colH && !g_colL);
  assert(g_colV ? g_colA == g_colV + bars && g_colO == g_colA + bars : !g_colA && !g_colO);
  assert((g_colC || g_colV) == (g_cacheBars > 0));
  assert(!g_colC || g_cacheLen <= g_cacheBars); /* the direct set reads g_cacheLen bars */
  /* The engine's answers come from both blocks and never outlive them. */
  assert(!g_engineAnswers || (g_colC && g_colV && g_engineLen > 0 && g_engineLen <= g_cacheBars));
  assert(g_engineAnswers || g_engineLen == 0);
  (void)bars;
}

/* The three columns of a block of n bars (all null for none). */
static void split_block(double *block, int32_t n, double **c1, double **c2, double **c3) {
  *c1 = block;
  *c2 = block ? block + n : nullptr;
  *c3 = block ? block + 2 * (size_t)n : nullptr;
}

/*
** Grows both caches to n > g_cacheCap bars, or a quarter more than they
** held when that is more (a chart that gains a bar a minute grows them
** now and then, not every minute), discarding their contents and the
** answers computed over them. The seam checks n * 3 * sizeof(double) for
** overflow, so a bar count whose cache cannot be sized on a 32-bit size_t
** is a failed growth, never a short block.
**
** Whatever block exists afterwards holds n bars. After a failed growth
** (capacity 0) the next one may be smaller than g_cacheLen; the bars that
** count described are gone, and keeping it would let a request read past
** the new blocks, so it drops to 0 and requests answer zeros until FeedA.
*/
static void ensure_cap(int32_t n) {
  if (g_cacheCap > 0 && (int64_t)g_cacheCap + g_cacheCap / 4 > n)
    n = (int64_t)g_cacheCap + g_cacheCap / 4 > INT32_MAX ? INT32_MAX : g_cacheCap + g_cacheCap / 4;
  drop_direct();
  free_cache();
  g_engineChanged = g_directChanged = 0;
  double *blockA = (double *)oxel_calloc((size_t)n, 3 * sizeof(double));
  double *blockB = (double *)oxel_calloc((size_t)n, 3 * sizeof(double));
  split_block(blockA, n, &g_colC, &g_colH, &g_colL);
  split_block(blockB, n, &g_colV, &g_colA, &g_colO);
  g_cacheBars = (blockA || blockB) ? n : 0;
  g_cacheCap = (blockA && blockB) ? n : 0;
  if (g_cacheLen > n) g_cacheLen = 0;
  check_cache();
}

/* Widens one feed's three inputs into its columns (a null input stores
   NaN); the first bar that changed, len when none did. */
static int32_t store_columns(double *c1, double *c2, double *c3, int32_t len, const float *x1,
                             const float *x2, const float *x3) {
  int32_t first = oxel_feed_column(c1, len, x1), k;
  if ((k = oxel_feed_column(c2, len, x2)) < first) first = k;
  if ((k = oxel_feed_column(c3, len, x3)) < first) first = k;
  return first;
}

/* first: the first bar that changed of len stored (len: none did) */
static void note_change(int32_t *changed, int32_t first, int32_t len) {
  if (first < len && first < *changed) *changed = first;
}

/* FeedA: close, high, low. */
void OXEL_CDECL OxelFunc1(int32_t len, float *out, float *inA, float *inB, float *inC) {
  probe_log("FeedA", len, out, inA, inB, inC);
  if (len > g_cacheCap) ensure_cap(len);
  if (!g_colC) return;
  const int32_t first = store_columns(g_colC, g_colH, g_colL, len, inA, inB, inC);
  note_change(&g_engineChanged, first, len);
  note_change(&g_directChanged, first, len);
  /* a set that will be computed whole goes now, not after the engine's build */
  if (g_directChanged < OXEL_DIRECT_RESUME_MARGIN) drop_direct();
  g_cacheLen = len;
  g_cacheDirty = 1;
}

/* FeedB: volume, amount, open. Its bar count is not recorded. */
void OXEL_CDECL OxelFunc2(int32_t len, float *out, float *inA, float *inB, float *inC) {
  probe_log("FeedB", len, out, inA, inB, inC);
  if (len > g_cacheCap) ensure_cap(len);
  if (!g_colV) return;
  note_change(&g_engineChanged, store_columns(g_colV, g_colA, g_colO, len, inA, inB, inC), len);
  g_cacheDirty = 1;
}

/* ------------------------------------------------------------- the request */

/*
** The output conversion: NaN gives 0, anything else the narrowing to float,
** which rounds to nearest and so gives infinity of the value's sign from
** the halfway point between FLT_MAX and 2^128 on (the arithmetic is IEEE's
** on every build, and float has infinities, so that narrowing is defined).
** Without branches: NaN is masked to +0.0 by its failed comparison with
** itself, a quiet comparison that raises nothing. The answers of the
** engine and of the direct set are converted as they are computed, with the
** same bits (tdx_lanes.h).
*/
static inline float host_float(double v) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof v);
  bits &= 0u - (uint64_t)(v == v);
  memcpy(&v, &bits, sizeof v);
  return (float)v;
}

float oxelHostFloat(double v) { return host_float(v); }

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
** The engine's answers over the first g_cacheLen bars of the columns, by
** the windowed build, which reads the columns only while it runs; a feed
** that rewrites them marks the cache dirty, so the next request brings them
** up to date from the first bar that changed. On any failure nothing is
** kept.
*/
static void build_engine(void) {
  EngineInput input = {g_cacheLen, g_colC, g_colH, g_colL, g_colO, g_colV, g_colA};
  g_engineBuilds++;
  g_engineAnswers = oxel_tick_engine(g_engineAnswers, g_engineLen, &g_engineStride,
                                     g_engineChanged, &input, &g_checkpoints, &g_engineFrom);
  if (!g_engineAnswers) g_engineStride = 0;
  g_engineLen = g_engineAnswers ? g_cacheLen : 0;
  g_engineChanged = g_engineAnswers ? INT32_MAX : 0;
  g_cacheDirty = 0; /* also on failure: with no answers, the next request builds */
}

/*
** Engine positions. The answers are built at most once per change of the
** cache; they hold g_cacheLen bars, and a shorter request reads the first n.
*/
static void engine_request(int32_t p, int32_t n, float *out) {
  if (!g_colC || !g_colV || g_cacheLen <= 0 || n > g_cacheLen) {
    answer_zeros(out, n);
    return;
  }
  if (!g_engineAnswers || g_cacheDirty) build_engine();
  const int32_t slot = oxelEngineHostSlot(p);
  if (g_engineAnswers && slot >= 0 && n >= 1)
    memcpy(out, g_engineAnswers + (size_t)slot * (size_t)g_engineStride, (size_t)n * sizeof(float));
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
  if (!inA || n < 1 || n != g_cacheLen || !g_colC) {
    drop_direct();
    answer_zeros(out, n);
    return;
  }
  int32_t from = n;
  g_direct = oxel_tick_direct(g_direct, g_directLen, g_directChanged, n, inA, g_colC, g_colH,
                              g_colL, &from);
  if (from < n) g_directBuilds++, g_directFrom = from;
  g_directLen = g_direct ? n : 0;
  g_directChanged = g_direct ? INT32_MAX : 0;
  if (!g_direct) {
    answer_zeros(out, n);
    return;
  }
  const float *s = g_direct + (size_t)slot * (size_t)n;
  memcpy(out, s, (size_t)n * sizeof(float));
}

/* GetSig: the token in inB[0] names the signal; every failure writes zeros. */
void OXEL_CDECL OxelFunc3(int32_t len, float *out, float *inA, float *inB, float *inC) {
  check_cache();
  if (!out) return;
  probe_log("GetSig", len, out, inA, inB, inC);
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

/* ------------------------------------------------------------ test access */

void oxelTestHostState(OxelHostState *s) {
  if (!s) return;
  s->cacheA = g_colC;
  s->cacheB = g_colV;
  s->cacheCap = g_cacheCap;
  s->cacheLen = g_cacheLen;
  s->cacheDirty = g_cacheDirty;
  s->engineAnswers = g_engineAnswers;
  s->engineLen = g_engineLen;
  s->engineStride = g_engineStride;
  s->colC = g_colC;
  s->colH = g_colH;
  s->colL = g_colL;
  s->colO = g_colO;
  s->colV = g_colV;
  s->colA = g_colA;
  s->engineBuilds = g_engineBuilds;
  s->probeOpen = g_probeLog != nullptr;
  s->directSet = g_direct;
  s->directLen = g_directLen;
  s->directBuilds = g_directBuilds;
  s->engineFrom = g_engineFrom;
  s->directFrom = g_directFrom;
  s->checkpointBytes = oxelEngineCheckpointsBytes(g_checkpoints);
}

/*
** The unload steps, then every module variable back to its load-time value,
** so that a test (the fuzzer) can start each input from a fresh module
** without loading the library again.
*/
void oxelTestReset(void) {
  oxel_on_unload();
  g_cacheCap = 0;
  g_cacheLen = 0;
  g_cacheDirty = 0;
  g_engineBuilds = 0;
  g_directBuilds = 0;
  g_engineChanged = g_directChanged = 0;
  g_engineFrom = g_directFrom = 0;
  g_probeLooked = 0;
  g_probeTick = 0;
}
