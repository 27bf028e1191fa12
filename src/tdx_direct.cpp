/*
** tdx_direct.cpp: the direct signal set's computation, a pure function of
** the request series and the close, high and low. Its request frame (cache
** checks, keeping the last set, output conversion) is the host interface's,
** in tdx_main.cpp.
**
** One computation gives all eleven series of the set in five passes over the
** bars: the 20-bar average of req; one loop for everything a bar gives from
** itself and the bar before (percent change, bias, the close and req
** directions); the 20-bar average of the absolute percent change; the
** 20-bar extremes of high and low and of req, their four folds in one pass
** (tdx_hhv_llv_pair, the very steps of each extreme alone); one loop for
** the quiet runs, the extremes' flags and the first bars of each. The
** windows are the primitives themselves, and every per-bar value is the
** same expression of the same operands as in the set's definition (one
** series per step), so every bit is the same. The two loops run two bars
** at a time and keep what they need of the bars before in lanes.
**
** Scratch: the windows' results live in answer series of out that are not
** yet (or no longer) written, so beyond out the set takes two series, the
** caller's or one block allocated before the first pass (a shortage is seen
** before any work, and out stays untouched). A loop may write the answer at
** bar i over a scratch value only once it has read that bar's value.
**
** Chunked form: the same five passes over one chunk of bars after another,
** every scratch series a chunk and the windows' look-back long, so that the
** scratch stays small and in cache whatever the bar count: the host's
** kept set is computed this way (see direct_chunks).
**
** Flags are exactly 1.0 or 0.0, never NaN: every comparison with a NaN is
** false. Constants: 30 and 100 are the single-precision literals the set was
** defined with, widened (both exact); 0.3 and 0.1 are doubles.
*/
#include "oxel_test.h"
#include "tdx_core.h"
#include "tdx_lanes.h"
#include "tdx_recur.h"
#include "tdx_wide.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

/*
** The passes are compiled once for every processor (oxel_direct_x2) and, on
** x86, once more with AVX2 (OXEL_AVX2_BUILD: oxel_direct_x4, over the wide
** build of the primitives); the entry points below, in the first build
** only, take the wide one where the processor and the system have AVX2.
** Same source, same operations: the same bits (tdx_wide.h).
*/
#if defined(OXEL_AVX2_BUILD)
namespace oxel_direct_x4 {
OXEL_USE_WIDE_PRIMS
#else
namespace oxel_direct_x2 {
#endif

static const double kPercent = (double)100.0f;
static const double kJumpPct = (double)30.0f;
static const double kQuietFactor = 0.3;
static const double kQuietFloor = 0.1;

/* The averages' and extremes' window, and the bars before a bar it reaches. */
enum { kWindow = 20, kBack = kWindow - 1 };

/*
** The answers in out, slot order (OXEL_DIRECT_SERIES), and where each scratch
** series lives. The answers are doubles (T = double) or the host's floats
** (T = float: each value as the host interface converts it, host_float);
** the scratch series are doubles either way. Where the answers are doubles
** the scratch lives partly in them, as noted; the host's floats have no
** room for it, so there it is all in the caller's scratch.
*/
template <class T> struct DirectSet {
  int n;
  const double *req, *C, *H, *L;
  T *upReqUp, *upReqDown, *downReqUp, *downReqDown, *flatClose, *reqChangePct, *quiet3, *biasSign,
      *quiet3First, *highNoReqFirst, *lowNoReqFirst;
  double *reqMa20;               /* in quiet3First: read by the first loop */
  double *reqPctAbs;             /* in quiet3: written by the first loop, read by the second */
  double *jumpAvg20;             /* in highNoReqFirst */
  double *highHigh20, *lowLow20; /* in lowNoReqFirst and quiet3First (after reqMa20) */
  double *reqHigh20, *reqLow20;  /* the two series of the scratch block */
};

/* An answer written: as it is, or as the host's float. */
static inline void put(double *p, double v) { *p = v; }
static inline void put(float *p, double v) { *p = host_float(v); }
static inline void put(double *p, v2d v) { store(p, v); }
static inline void put(float *p, v2d v) { store_host_floats(p, v); }

/*
** A flag answer of two bars (the values 0.0 and 1.0, never NaN). As the
** host's floats no NaN needs masking and no conversion is needed: each
** lane's mask, narrowed to 32 bits, laid over the bits of 1.0f, which are
** the bits host_float gives of 1.0 and of +0.0.
*/
static inline void put_flag(double *p, v2m m) { store(p, flag(m)); }
static inline void put_flag(float *p, v2m m) {
  const int32_t oneBits = INT32_C(0x3f800000); /* 1.0f */
#if defined(__SSE2__)
  const __m128i w = _mm_shuffle_epi32((__m128i)m, _MM_SHUFFLE(2, 0, 2, 0));
  _mm_storel_epi64((__m128i *)(void *)p, _mm_and_si128(w, _mm_set1_epi32(oneBits)));
#else
  typedef int32_t v4i __attribute__((vector_size(16)));
  typedef int32_t v2i __attribute__((vector_size(8)));
  const v4i w = (v4i)m;
  const v2i f = __builtin_shufflevector(w, w, 0, 2) & v2i{oneBits, oneBits};
  std::memcpy(p, &f, sizeof f);
#endif
}

/* An answer of two bars that is never NaN (the bias sign: -1, 0 or 1): as
   the host's floats, the plain narrowing, which is exact for these. */
static inline void put_number(double *p, v2d v) { store(p, v); }
static inline void put_number(float *p, v2d v) { store_narrowed(p, v); }

/*
** Bar i from itself and the bar before (prev: req one bar ago, cp: the
** close one bar ago; NaN on bar 0): percent change of req, its bias from the
** 20-bar average, and the close direction against the req direction on bars
** without a jump. The close counts as moved only while req is positive; a
** previous req that is not positive gives no percent.
*/
template <class T>
static inline void direct_bar(const DirectSet<T> *s, int i, double prev, double cp) {
  const double r = s->req[i], c = s->C[i];
  const double change = r - prev;
  const bool hasPct = prev > 0;
  const double pct = hasPct ? (change / prev) * kPercent : 0.0;
  const double pctAbs = hasPct ? abs_of(pct) : 0.0;
  const double ma = s->reqMa20[i];
  const double bias = ma > 0 ? ((r - ma) / ma) * kPercent : 0.0;
  const bool counted = r > 0 && !(pctAbs > kJumpPct);
  const bool closeUp = counted && c > cp, closeDown = counted && c < cp;
  const bool reqUp = change > 0, reqDown = change < 0;
  put(s->reqChangePct + i, pct);
  s->reqPctAbs[i] = pctAbs;
  put(s->upReqUp + i, flag(closeUp && reqUp));
  put(s->upReqDown + i, flag(closeUp && reqDown));
  put(s->downReqUp + i, flag(closeDown && reqUp));
  put(s->downReqDown + i, flag(closeDown && reqDown));
  put(s->flatClose + i, flag(counted && c == cp));
  put(s->biasSign + i, (closeUp && reqUp && bias > 0)     ? 1.0
                       : (closeDown && reqUp && bias < 0) ? -1.0
                                                          : 0.0);
}

/*
** direct_bar for bars i and i + 1 at once, in the engine's vector lanes
** (tdx_lanes.h), without branches: each lane computes the very expressions
** direct_bar does, and the choices are selections (a value where the
** condition holds, +0.0 where not; the two cases of the bias sign never
** hold together).
*/
template <class T> static inline void direct_bar2(const DirectSet<T> *s, int i) {
  const v2d r = load<v2d>(s->req + i), prev = load<v2d>(s->req + i - 1);
  const v2d c = load<v2d>(s->C + i), cp = load<v2d>(s->C + i - 1);
  const v2d ma = load<v2d>(s->reqMa20 + i);
  const v2d zero = splat<v2d>(0.0), percent = splat<v2d>(kPercent);
  const v2d change = r - prev;
  const v2d pct = select(prev > zero, (change / prev) * percent, zero);
  const v2d pctAbs = fabs_of(pct); /* 0.0 where there is no percent */
  const v2d bias = select(ma > zero, ((r - ma) / ma) * percent, zero);
  const v2m counted = m_and(r > zero, m_not(pctAbs > splat<v2d>(kJumpPct)));
  const v2m closeUp = m_and(counted, c > cp), closeDown = m_and(counted, c < cp);
  const v2m reqUp = change > zero, reqDown = change < zero;
  put(s->reqChangePct + i, pct);
  store(s->reqPctAbs + i, pctAbs);
  put_flag(s->upReqUp + i, m_and(closeUp, reqUp));
  put_flag(s->upReqDown + i, m_and(closeUp, reqDown));
  put_flag(s->downReqUp + i, m_and(closeDown, reqUp));
  put_flag(s->downReqDown + i, m_and(closeDown, reqDown));
  put_flag(s->flatClose + i, m_and(counted, c == cp));
  const v2m plus = m_and(m_and(closeUp, reqUp), bias > zero);
  const v2m minus = m_and(m_and(closeDown, reqUp), bias < zero);
  put_number(s->biasSign + i, select(plus, splat<v2d>(1.0), select(minus, splat<v2d>(-1.0), zero)));
}

/* Bars 0 to n - 1 of s; the bar before bar 0 is s's bar -1 unless first. */
template <class T>
__attribute__((always_inline)) static inline void direct_bars(const DirectSet<T> *set, bool first) {
  const DirectSet<T> own = *set, *s = &own; /* see direct_runs */
  int i = 0;
  if (first) direct_bar(s, i++, kNaN, kNaN);
  for (; i + 2 <= s->n; i += 2) direct_bar2(s, i);
  if (i < s->n) direct_bar(s, i, s->req[i - 1], s->C[i - 1]);
}

/*
** The quiet runs and the extremes' flags, with the first bar of each run.
** A bar is quiet when its percent change stays below a limit from its
** 20-bar average change (the floor while there is no average); quiet3 is
** three quiet bars in a row with req positive, which is the run of bars
** both quiet and positive reaching three. The high (low) at its 20-bar
** extreme while req stays off its own, on bars without a jump. A first bar
** is flagged where its bar before is not (bar 0 takes the flag itself).
*/
/* The runs' state carried from bar to bar: the quiet run's length (at most
   3) and whether the bar before was quiet, high and low. */
typedef struct DirectRuns {
  unsigned run;
  bool quietBefore, highBefore, lowBefore;
} DirectRuns;

template <class T>
static void direct_runs_bars(const DirectSet<T> *s, DirectRuns *st, int from, int to) {
  /* The conditions are combined with & on bools and the run kept with a
     mask, so that the loop has no branch to mispredict on real data. */
  unsigned run = st->run;
  bool quietBefore = st->quietBefore, highBefore = st->highBefore, lowBefore = st->lowBefore;
  for (int i = from; i < to; i++) {
    const double r = s->req[i], pctAbs = s->reqPctAbs[i];
    const double limit = kQuietFactor * s->jumpAvg20[i]; /* NaN before bar 19: the floor */
    const double quietLimit = limit > kQuietFloor ? limit : kQuietFloor;
    const bool quietBar = (quietLimit > pctAbs) & (r > 0);
    run = (run + 1u) & (0u - (unsigned)quietBar);
    run = run < 3u ? run : 3u;
    const bool quiet = run == 3u, calm = !(pctAbs > kJumpPct);
    const bool high = (s->H[i] >= s->highHigh20[i]) & (s->reqHigh20[i] > r) & calm;
    const bool low = (s->lowLow20[i] >= s->L[i]) & (r > s->reqLow20[i]) & calm;
    put(s->quiet3 + i, flag(quiet));
    put(s->quiet3First + i, flag(quiet & !quietBefore));
    put(s->highNoReqFirst + i, flag(high & !highBefore));
    put(s->lowNoReqFirst + i, flag(low & !lowBefore));
    quietBefore = quiet, highBefore = high, lowBefore = low;
  }
  st->run = run;
  st->quietBefore = quietBefore, st->highBefore = highBefore, st->lowBefore = lowBefore;
}

/* A mask of two lanes from two bools. */
static inline v2m mask2(bool a, bool b) { return v2m{-(int64_t)a, -(int64_t)b}; }

/* The lanes {x[1], y[0]}: each lane's bar before, from the pair before. */
static inline v2m before(v2m x, v2m y) { return __builtin_shufflevector(x, y, 1, 2); }

/*
** direct_runs_bars for bars i and i + 1 at once. A run of quiet bars
** reaches three exactly on a bar whose two bars before are quiet bars too,
** so the run is the quiet bars of this pair and the two before, which the
** pair before leaves in lanes; likewise each "bar before" flag is the lane
** before. The per-bar conditions are the very comparisons of the one-bar
** form. The lanes before must be carried, not read back: the loop writes
** its answers over the scratch values of bars it has passed.
*/
template <class T>
static inline void direct_runs2(const DirectSet<T> *s, int i, v2m *quietBars, v2m *quiets,
                                v2m *highs, v2m *lows) {
  const v2d zero = splat<v2d>(0.0), floor = splat<v2d>(kQuietFloor);
  const v2d r = load<v2d>(s->req + i), pctAbs = load<v2d>(s->reqPctAbs + i);
  const v2d limit = splat<v2d>(kQuietFactor) * load<v2d>(s->jumpAvg20 + i);
  const v2d quietLimit = select(limit > floor, limit, floor);
  const v2m quietBar = m_and(quietLimit > pctAbs, r > zero);
  const v2m quiet = m_and(m_and(quietBar, before(*quietBars, quietBar)), *quietBars);
  const v2m calm = m_not(pctAbs > splat<v2d>(kJumpPct));
  const v2m high = m_and(
      m_and(load<v2d>(s->H + i) >= load<v2d>(s->highHigh20 + i), load<v2d>(s->reqHigh20 + i) > r),
      calm);
  const v2m low = m_and(
      m_and(load<v2d>(s->lowLow20 + i) >= load<v2d>(s->L + i), r > load<v2d>(s->reqLow20 + i)),
      calm);
  put_flag(s->quiet3 + i, quiet);
  put_flag(s->quiet3First + i, m_and(quiet, m_not(before(*quiets, quiet))));
  put_flag(s->highNoReqFirst + i, m_and(high, m_not(before(*highs, high))));
  put_flag(s->lowNoReqFirst + i, m_and(low, m_not(before(*lows, low))));
  *quietBars = quietBar, *quiets = quiet, *highs = high, *lows = low;
}

/*
** Bars 0 to n - 1 of s from the runs' state st of the bars before them
** (all zero before bar 0), and st left as it stands after them. The pairs
** take their lanes before from st: the quiet bars are those of the run it
** has grown (a run of two or three both mean the two bars before were
** quiet), the other flags its bar before; a lane with no bar before it
** reads false, as st's flags do before bar 0.
*/
template <class T>
__attribute__((always_inline)) static inline void direct_runs(const DirectSet<T> *set,
                                                              DirectRuns *st) {
  /* a copy of its own: the loop's stores (memcpy among them) cannot change
     it, so its pointers are not read again at every store */
  const DirectSet<T> own = *set, *s = &own;
  if (s->n < 4) {
    direct_runs_bars(s, st, 0, s->n);
    return;
  }
  v2m quietBars = mask2(st->run >= 2u, st->run >= 1u), quiets = mask2(false, st->quietBefore);
  v2m highs = mask2(false, st->highBefore), lows = mask2(false, st->lowBefore);
  int i = 0;
  for (; i + 2 <= s->n; i += 2) direct_runs2(s, i, &quietBars, &quiets, &highs, &lows);
  st->run = quietBars[1] ? (quietBars[0] ? 2u : 1u) : 0u;
  st->quietBefore = quiets[1] != 0, st->highBefore = highs[1] != 0, st->lowBefore = lows[1] != 0;
  direct_runs_bars(s, st, i, s->n);
}

/* The passes, in order, over a set whose answers and scratch are placed. */
template <class T> static void direct_compute(DirectSet<T> *s) {
  const int n = s->n;
  tdx_ma(s->req, n, kWindow, s->reqMa20);
  direct_bars(s, true);
  tdx_ma(s->reqPctAbs, n, kWindow, s->jumpAvg20);
  tdx_hhv_llv_pair(s->H, s->L, s->req, n, kWindow, s->highHigh20, s->lowLow20, s->reqHigh20,
                   s->reqLow20);
  DirectRuns st = {0u, false, false, false};
  direct_runs(s, &st);
}

/* The set's inputs and its answers out[k], slot by slot. */
template <class T>
static void place_set(DirectSet<T> *s, int32_t n, const double *req, const double *C,
                      const double *H, const double *L, T *const *out) {
  s->n = n;
  s->req = req;
  s->C = C;
  s->H = H;
  s->L = L;
#define OXEL_ANSWER_(name) &s->name,
  T **answers[] = {OXEL_DIRECT_SERIES(OXEL_ANSWER_)};
#undef OXEL_ANSWER_
  static_assert(sizeof answers / sizeof answers[0] == OXEL_DIRECT_COUNT, "one answer per slot");
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) *answers[k] = out[k];
}

void set_into(int32_t n, const double *req, const double *C, const double *H, const double *L,
              double *const *out, double *scratch) {
  const size_t nn = (size_t)n;
  DirectSet<double> s;
  place_set(&s, n, req, C, H, L, out);
  s.reqMa20 = s.quiet3First;
  s.reqPctAbs = s.quiet3;
  s.jumpAvg20 = s.highNoReqFirst;
  s.highHigh20 = s.lowNoReqFirst;
  s.lowLow20 = s.quiet3First;
  s.reqHigh20 = scratch;
  s.reqLow20 = scratch + nn;
  direct_compute(&s);
}

void set_host(int32_t n, const double *req, const double *C, const double *H, const double *L,
              float *out, double *scratch) {
  const size_t nn = (size_t)n;
  float *series[OXEL_DIRECT_COUNT];
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) series[k] = out + k * nn;
  DirectSet<float> s;
  place_set(&s, n, req, C, H, L, series);
  s.reqMa20 = scratch; /* and lowLow20 once reqMa20 is read, as above */
  s.lowLow20 = scratch;
  s.reqPctAbs = scratch + nn;
  s.jumpAvg20 = scratch + 2 * nn;
  s.highHigh20 = scratch + 3 * nn;
  s.reqHigh20 = scratch + 4 * nn;
  s.reqLow20 = scratch + 5 * nn;
  direct_compute(&s);
}

/*
** The set chunk by chunk: the same passes over each chunk of at most chunk
** bars in turn, their scratch series kBack + chunk doubles long, not n.
** Bar start + j of a chunk sits at kBack + j of each scratch series, the
** kBack bars before it below (fewer at the start of the series).
**
** Why each answer has the same bits as over the whole series: a window's
** value is a function of its window alone (tdx_ma's sum is the fresh one,
** taken from +0.0 newest first, whichever way it is reached; the extremes
** keep the oldest of equal values, which is the oldest in the window), so
** the primitives run over the chunk with its kBack bars before give the
** chunk's bars the very values; before bar kBack the slice starts at bar 0,
** as the whole series does. The per-bar loops compute the same expressions
** of the same operands: the first loop reads the bar before in the
** look-back, and the runs' loop carries its state (the quiet run, the flags
** of the bar before) from chunk to chunk. The request series and its
** absolute percent change are carried as look-back; everything else a chunk
** reads of the bars before comes from the close, high and low themselves.
** The windows' results of the look-back bars are written and not read.
*/
/* A request value as a double: the host's float widened. */
static inline double widen(double v) { return v; }
static inline double widen(float v) { return (double)v; }

/* A null out[k] (when sink is given) sends slot k's values of each chunk
   to sink, chunk values: the chunked passes only write the answers. */
template <class T, class R>
static void direct_chunks(int n, const R *req, const double *C, const double *H, const double *L,
                          T *const *out, int chunk, double *scratch, T *sink = nullptr) {
  const size_t len = (size_t)kBack + (size_t)(n < chunk ? n : chunk);
  double *rq = scratch, *pa = rq + len, *ma = pa + len, *ja = ma + len, *hh = ja + len;
  double *rh = hh + len, *rl = rh + len; /* the seven series of OXEL_DIRECT_CHUNK_SERIES */
  DirectRuns st = {0u, false, false, false};
  for (int start = 0, m = 0; start < n; start += m) { /* start + m <= n: no overflow */
    m = n - start < chunk ? n - start : chunk;
    const int back = start < kBack ? start : kBack;
    const int from = kBack - back, span = back + m;
    assert((size_t)(kBack + m) <= len);
    for (int j = 0; j < m; j++) rq[kBack + j] = widen(req[start + j]);
    T *answers[OXEL_DIRECT_COUNT];
    for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) answers[k] = out[k] ? out[k] + start : sink;
    DirectSet<T> s;
    place_set(&s, m, rq + kBack, C + start, H + start, L + start, answers);
    s.reqMa20 = ma + kBack;
    s.reqPctAbs = pa + kBack;
    s.jumpAvg20 = ja + kBack;
    s.highHigh20 = hh + kBack;
    s.lowLow20 = ma + kBack; /* once reqMa20 is read */
    s.reqHigh20 = rh + kBack;
    s.reqLow20 = rl + kBack;
    tdx_ma(rq + from, span, kWindow, ma + from);
    direct_bars(&s, start == 0);
    tdx_ma(pa + from, span, kWindow, ja + from);
    tdx_hhv_llv_pair(H + start - back, L + start - back, rq + from, span, kWindow, hh + from,
                     ma + from, rh + from, rl + from);
    direct_runs(&s, &st);
    /* the next chunk's look-back: the last bars of this one and those before */
    const int keep = start + m < kBack ? start + m : kBack;
    std::memmove(rq + kBack - keep, rq + kBack + m - keep, (size_t)keep * sizeof(double));
    std::memmove(pa + kBack - keep, pa + kBack + m - keep, (size_t)keep * sizeof(double));
  }
}

/* The answers as eleven consecutive series of n in out, by the chunks. */
template <class T, class R>
static void chunks_into(int32_t n, const R *req, const double *C, const double *H, const double *L,
                        T *out, int32_t chunk, double *scratch) {
  T *series[OXEL_DIRECT_COUNT];
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) series[k] = out + k * (size_t)n;
  direct_chunks(n, req, C, H, L, series, chunk, scratch);
}

void chunks(int32_t n, const double *req, const double *C, const double *H, const double *L,
            double *out, int32_t chunk, double *scratch) {
  chunks_into(n, req, C, H, L, out, chunk, scratch);
}

void chunks(int32_t n, const float *req, const double *C, const double *H, const double *L,
            float *out, int32_t chunk, double *scratch) {
  chunks_into(n, req, C, H, L, out, chunk, scratch);
}

/* Into eleven series of the caller's (the answer routine's rows); a null
   row's values go to sink, a chunk of them. */
void rows(int32_t n, const double *req, const double *C, const double *H, const double *L,
          double *const *out, int32_t chunk, double *scratch, double *sink) {
  direct_chunks(n, req, C, H, L, out, chunk, scratch, sink);
}

void rows(int32_t n, const double *req, const double *C, const double *H, const double *L,
          float *const *out, int32_t chunk, double *scratch, float *sink) {
  direct_chunks(n, req, C, H, L, out, chunk, scratch, sink);
}

void rows(int32_t n, const float *req, const double *C, const double *H, const double *L,
          float *const *out, int32_t chunk, double *scratch, float *sink) {
  direct_chunks(n, req, C, H, L, out, chunk, scratch, sink);
}

#if defined(OXEL_AVX2_BUILD)
} // namespace oxel_direct_x4
#else
} // namespace oxel_direct_x2

/* ------------------------------------------------------------ entry points */

/* Both builds' kernels by one name: the wide one where asked for (the
   callers ask only where it runs). */
#if defined(OXEL_HAVE_WIDE)
#define OXEL_DIRECT_BY_(wide, call)                                                                \
  do {                                                                                             \
    if (wide)                                                                                      \
      oxel_direct_x4::call;                                                                        \
    else                                                                                           \
      oxel_direct_x2::call;                                                                        \
  } while (0)
#else
#define OXEL_DIRECT_BY_(wide, call) ((void)(wide), oxel_direct_x2::call)
#endif

static bool direct_into(int32_t n, const double *req, const double *C, const double *H,
                        const double *L, double *const *out, double *scratch, bool wide) {
  if (n < 1 || !req || !C || !H || !L || !out || !scratch) return false;
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
    if (!out[k]) return false;
  OXEL_DIRECT_BY_(wide, set_into(n, req, C, H, L, out, scratch));
  return true;
}

static bool direct_host(int32_t n, const double *req, const double *C, const double *H,
                        const double *L, float *out, double *scratch, bool wide) {
  if (n < 1 || !req || !C || !H || !L || !out || !scratch) return false;
  OXEL_DIRECT_BY_(wide, set_host(n, req, C, H, L, out, scratch));
  return true;
}

template <class T, class R>
static bool direct_by_chunks(int32_t n, const R *req, const double *C, const double *H,
                             const double *L, T *out, int32_t chunk, double *scratch, bool wide) {
  if (n < 1 || chunk < 1 || !req || !C || !H || !L || !out || !scratch) return false;
  OXEL_DIRECT_BY_(wide, chunks(n, req, C, H, L, out, chunk, scratch));
  return true;
}

int32_t oxelDirectComputeInto(int32_t n, const double *req, const double *C, const double *H,
                              const double *L, double *const *out, double *scratch) {
  return direct_into(n, req, C, H, L, out, scratch, oxel_wide_runs_here());
}

int32_t oxelDirectComputeHost(int32_t n, const double *req, const double *C, const double *H,
                              const double *L, float *out, double *scratch) {
  return direct_host(n, req, C, H, L, out, scratch, oxel_wide_runs_here());
}

size_t oxelDirectChunkScratch(int32_t n, int32_t chunk) {
  const int32_t m = n < chunk ? n : chunk;
  return m < 1 ? 0 : OXEL_DIRECT_CHUNK_SERIES * ((size_t)oxel_direct_x2::kBack + (size_t)m);
}

size_t oxel_direct_rows_scratch(int32_t n) {
  if (n < 1) return 0;
  const size_t sink = (size_t)(n < OXEL_DIRECT_CHUNK ? n : OXEL_DIRECT_CHUNK);
  return oxelDirectChunkScratch(n, OXEL_DIRECT_CHUNK) + sink;
}

int32_t oxel_direct_rows(int32_t n, const double *req, const float *hostReq, const double *C,
                         const double *H, const double *L, int32_t form, void *const *out,
                         double *scratch) {
  if (n < 1 || !req == !hostReq || !C || !H || !L || !out || !scratch) return 0;
  const bool wide = oxel_wide_runs_here();
  if (form != OXEL_VALUES_HOST && (form != OXEL_VALUES_DOUBLE || hostReq)) return 0;
  double *sink = scratch + oxelDirectChunkScratch(n, OXEL_DIRECT_CHUNK);
  if (form == OXEL_VALUES_DOUBLE) {
    double *dst[OXEL_DIRECT_COUNT];
    for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) dst[k] = (double *)out[k];
    OXEL_DIRECT_BY_(wide, rows(n, req, C, H, L, dst, OXEL_DIRECT_CHUNK, scratch, sink));
  } else {
    float *dst[OXEL_DIRECT_COUNT];
    for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) dst[k] = (float *)out[k];
    float *floats = (float *)(void *)sink; /* a chunk of floats fits a chunk of doubles */
    if (hostReq)
      OXEL_DIRECT_BY_(wide, rows(n, hostReq, C, H, L, dst, OXEL_DIRECT_CHUNK, scratch, floats));
    else
      OXEL_DIRECT_BY_(wide, rows(n, req, C, H, L, dst, OXEL_DIRECT_CHUNK, scratch, floats));
  }
  return 1;
}

int32_t oxelDirectComputeChunks(int32_t n, const double *req, const double *C, const double *H,
                                const double *L, double *out, int32_t chunk, double *scratch) {
  return direct_by_chunks(n, req, C, H, L, out, chunk, scratch, oxel_wide_runs_here());
}

int32_t oxelDirectComputeHostChunks(int32_t n, const float *req, const double *C, const double *H,
                                    const double *L, float *out, int32_t chunk, double *scratch) {
  return direct_by_chunks(n, req, C, H, L, out, chunk, scratch, oxel_wide_runs_here());
}

/* The test seam (tdx_wide.h). */
int32_t oxel_direct_into_variant(int32_t n, const double *req, const double *C, const double *H,
                                 const double *L, double *const *out, double *scratch, int wide) {
  if (wide && !oxel_wide_runs_here()) return 0;
  return direct_into(n, req, C, H, L, out, scratch, wide != 0);
}

int32_t oxel_direct_host_variant(int32_t n, const double *req, const double *C, const double *H,
                                 const double *L, float *out, double *scratch, int wide) {
  if (wide && !oxel_wide_runs_here()) return 0;
  return direct_host(n, req, C, H, L, out, scratch, wide != 0);
}

int32_t oxel_direct_chunks_variant(int32_t n, const double *req, const double *C,
                                   const double *H, const double *L, double *out, int32_t chunk,
                                   double *scratch, int wide) {
  if (wide && !oxel_wide_runs_here()) return 0;
  return direct_by_chunks(n, req, C, H, L, out, chunk, scratch, wide != 0);
}

int32_t oxel_direct_host_chunks_variant(int32_t n, const float *req, const double *C,
                                        const double *H, const double *L, float *out,
                                        int32_t chunk, double *scratch, int wide) {
  if (wide && !oxel_wide_runs_here()) return 0;
  return direct_by_chunks(n, req, C, H, L, out, chunk, scratch, wide != 0);
}

/*
** Over the whole series: here, where the answers are doubles and hold most
** of the scratch, that is a little faster than chunk by chunk (measured),
** and the caller holds eleven series of n already.
*/
int32_t oxelDirectComputeAll(int32_t n, const double *req, const double *C, const double *H,
                             const double *L, double *out) {
  if (n < 1 || !req || !C || !H || !L || !out) return 0;
  double *scratch = (double *)oxel_malloc((size_t)n, OXEL_DIRECT_SCRATCH * sizeof(double));
  if (!scratch) return 0;
  double *series[OXEL_DIRECT_COUNT];
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) series[k] = out + k * (size_t)n;
  int32_t ok = oxelDirectComputeInto(n, req, C, H, L, series, scratch);
  oxel_free(scratch);
  return ok;
}

/* The table's direct rows name their slot (OXEL_DIRECT_SERIES). */
int32_t oxelDirectSlot(int32_t position) {
  const OxelPosition *entry = oxelPositionAt(position);
  return entry && entry->route == OXEL_ROUTE_DIRECT ? entry->series : -1;
}

int32_t oxelDirectCompute(int32_t position, int32_t n, const double *req, const double *C,
                          const double *H, const double *L, double *out) {
  int32_t slot = oxelDirectSlot(position);
  if (slot < 0 || n < 1 || !req || !C || !H || !L || !out) return 0;
  double *all = (double *)oxel_malloc((size_t)n, OXEL_DIRECT_COUNT * sizeof(double));
  if (!all) return 0;
  int32_t ok = oxelDirectComputeAll(n, req, C, H, L, all);
  if (ok) {
    const double *src = all + (size_t)slot * (size_t)n;
    for (int i = 0; i < n; i++) out[i] = src[i];
  }
  oxel_free(all);
  return ok;
}

#endif /* the entry points, in the first build only */
