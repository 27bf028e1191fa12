/*
** tdx_stages.cpp: the engine's build in stages, over the engine block
** (tdx_stages.h) whose record and input copies tdx_signals.cpp has filled,
** or chunk by chunk over windows (the windowed build, at the end).
**
** Temporaries come from one scratch area per build, handed out as a stack:
** a step takes what it needs and gives it back when it is done, so the same
** few series stay warm in the cache from step to step. Every temporary is
** written in full before it is read. Most of a step's intermediate flags
** never reach memory at all: they stay in registers within one loop over
** the bars (see "bar-wise helpers" below).
**
** The averages and smoothings that run from bar to bar are computed first,
** all in one pass ("the smoothed lines"); the flag steps after them run
** several bars at a time in vector lanes (tdx_lanes.h). This file is
** compiled once with OXEL_STAGE_LANES=2 (SSE2, every build) and, on x86
** (the Linux library and the 32-bit DLL), once more with OXEL_STAGE_LANES=4
** and AVX2 (and FMA in the 64-bit library); the width names the namespace
** of each build's entry. Every series has the bits of the plain composition
** of the primitives, on either width.
**
** The windowed build runs the stages' lean form (Lean, kLinesLean): a series
** that neither a later step nor an answer reads is not written at all, an
** answer that no later step reads goes from its step straight into the
** caller's row, and a series only a sequential loop reads may carry that
** loop's conditions as bits instead of its flag. Whatever it writes has the
** plain build's bits; the engine's tests compare every answer of the two.
**
** Failure: when the scratch area cannot be had, the build stops at once and
** reports it; no step runs after a failure, so nothing is written into a
** missing series.
*/
#include "tdx_stages.h"
#include "tdx_lanes.h"
#include "tdx_recur.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if !defined(OXEL_STAGE_LANES)
#define OXEL_STAGE_LANES 2
#endif
#if OXEL_STAGE_LANES == 4
#include "tdx_wide.h" /* the wide build calls the primitives' wide build */
#endif

namespace OXEL_STAGES_NS(OXEL_STAGE_LANES) {
#if OXEL_STAGE_LANES == 4
  OXEL_USE_WIDE_PRIMS
#endif

  /* ------------------------------------------------------- bar-wise helpers */

  /*
** Most steps below are chains of element-wise primitives (tdx_scalar_op,
** tdx_and, tdx_or, tdx_not, tdx_ref, tdx_cross, short tdx_count windows),
** computed in one loop over the bars instead of one pass per primitive:
** each step's comment lists the chain, in order, and the loop evaluates
** the same comparisons on the same values, keeping the intermediate flags in
** registers. A flag read back as a condition is true exactly when it is 1,
** and a count compared with 0 is the same as "one of the window's bars", so
** the results are the chain's bit for bit (the engine's tests compare every
** series with a plain composition of the primitives). An ordered comparison
** (<, <=, >, >=, ==) with a NaN on either side is false, so "both are numbers
** and a > b" is written a > b.
*/

  /*
** tdx_count_dyn(C, n, tdx_barslast(E, n, ·), ·) as a running count: the
** bars-since value makes the window start just after the last event bar
** (bar 0 before the first event) and empty on the event bar itself, so the
** count restarts from 0 on every event and adds C on every other bar.
*/
  static inline int count_since(int prev, bool event, bool c) { return event ? 0 : prev + c; }

  /* The same without a branch, for 0/1 ints: the mask event - 1 clears the
     count on an event and keeps it otherwise. */
  static inline int count_since_bits(int prev, int event, int c) { return (prev + c) & (event - 1); }

  /* The flag of a 0/1 int, by a load rather than a conversion. */
  static const double kFlagOf[2] = {0.0, 1.0};

  /* w where the mask holds, else 0: the bars' conditions summed into one
     small whole number (exact in a double) that a sequential loop reads as
     bits, in a lean build. */
  template <class V, class M> static inline V weight(M m, double w) {
    return select(m, splat<V>(w), splat<V>(0.0));
  }

  /* Fixes a line to one decimal, halves away from zero: tdx_round1(tenfold, 0)
   divided by 10. The tenfold value is a double before the rounding; a NaN
   comes back NaN. */
  static inline double one_decimal(double tenfold) {
    return (num(tenfold) ? round_half_away(tenfold) : tenfold) / 10.0;
  }

  /*
** The same two bars at a time. Where both tenfold values are well inside
** the range of a 32-bit integer, the halves-away rounding is the truncating
** conversion of y + 0.5 (y >= 0, -0.0 included) or y - 0.5 (below), the
** latter keeping its minus sign: exactly what round_half_away computes
** there, whichever of its forms it takes. Any other pair (NaN, huge values)
** takes the one-bar form lane by lane.
*/
  typedef int32_t v2i32 __attribute__((vector_size(8))); /* the truncating conversion */

  static inline v2d one_decimal(v2d tenfold) {
    const v2m inside = fabs_of(tenfold) < splat<v2d>(2147483000.0);
    if (!(inside[0] & inside[1])) return v2d{one_decimal(tenfold[0]), one_decimal(tenfold[1])};
    const v2m up = tenfold >= splat<v2d>(0.0);
    const v2d y = select(up, tenfold + splat<v2d>(0.5), tenfold - splat<v2d>(0.5));
    const v2d r = __builtin_convertvector(__builtin_convertvector(y, v2i32), v2d);
    return select(up, r, -fabs_of(r)) / splat<v2d>(10.0);
  }

#if defined(__AVX__)
  typedef int32_t v4i32 __attribute__((vector_size(16)));

  static inline v4d one_decimal(v4d tenfold) {
    const v4m inside = fabs_of(tenfold) < splat<v4d>(2147483000.0);
    if (_mm256_movemask_pd(bits(inside)) != 15)
      return v4d{one_decimal(tenfold[0]), one_decimal(tenfold[1]), one_decimal(tenfold[2]),
                 one_decimal(tenfold[3])};
    const v4m up = tenfold >= splat<v4d>(0.0);
    const v4d y = select(up, tenfold + splat<v4d>(0.5), tenfold - splat<v4d>(0.5));
    const v4d r = __builtin_convertvector(__builtin_convertvector(y, v4i32), v4d);
    return select(up, r, -fabs_of(r)) / splat<v4d>(10.0);
  }
#endif

  /* Two tdx_sma recurrences in the lanes of one register, each with its own
   weights: the steps of sma_next, lane by lane, without a branch. */
  typedef struct SmaPair {
    v2d rest, m, n, v;
  } SmaPair;

  static inline SmaPair sma_pair(SmaStep a, SmaStep b) {
    SmaPair p = {{a.rest, b.rest}, {a.m, b.m}, {a.n, b.n}, {a.v, b.v}};
    return p;
  }

  static inline v2d sma_pair_next(SmaPair * s, v2d x) {
    const v2d t = (s->v * s->rest + x * s->m) / s->n;
    s->v = select(num(x), select(num(s->v), t, x), splat<v2d>(kNaN));
    return quiet_of(s->v);
  }

  /* Two tdx_ema recurrences likewise: the steps of ema_next, lane by lane. */
  typedef struct EmaPair {
    v2d keep, alpha, v;
  } EmaPair;

  static inline EmaPair ema_pair(EmaStep a, EmaStep b) {
    EmaPair p = {{a.keep, b.keep}, {a.alpha, b.alpha}, {a.v, b.v}};
    return p;
  }

  static inline v2d ema_pair_next(EmaPair * s, v2d x) {
    const v2d t = s->v * s->keep + x * s->alpha;
    s->v = select(num(x), select(num(s->v), t, x), splat<v2d>(kNaN));
    return quiet_of(s->v);
  }

  /* The lane type of the element-wise steps: this build's width. */
  typedef LanesOf<OXEL_STAGE_LANES>::T Wide;
  enum { kWide = (int)(sizeof(Wide) / sizeof(double)) };

  /* tdx_cross(A, B, n, ·) at bar i >= 1, margin 1e-9 * max(|b|, 1); an ordered
   comparison with a NaN on either side is false, so the four values are
   numbers whenever both comparisons hold. */
  template <class V> static inline typename Lane<V>::M cross_at(V a0, V b0, V a1, V b1) {
    return m_and(a0 <= b0 + cross_margin(b0), a1 > b1 + cross_margin(b1));
  }

  /* -------------------------------------------------- the smoothed lines */

  /*
** The lines the build smooths bar after bar: what one pass computes.
** Every one of them is a chain of dependent operations (for the tdx_sma
** lines a multiply, an add and a divide per bar), so a loop running one
** chain waits on it; run side by side in one loop, the chains overlap and
** the whole pass costs little more than its slowest chain. Each line takes
** the same steps in the same order as its primitive (tdx_recur.h), so the
** values are the same bits as from the separate calls.
*/
  enum {
    kLinesMacd = 1,      /* tdx_macd(C, 12, 26, 9): dif, dea, macdBar */
    kLinesKdj = 2,       /* tdx_kdj(H, L, C, 9, 3, 3): kdjK and kdjJ (D is not kept) */
    kLinesBands = 4,     /* highEma20 = tdx_ema(H, 20), lowEma20 = tdx_ema(L, 20) */
    kLines47 = 8,        /* rsv47, k47 = tdx_sma(rsv47, 3, 1), d47 = tdx_sma(k47, 3, 1) */
    kLinesSlow = 16,     /* d47Slow from tdx_sma(d47, 5, 1) */
    kLinesOverheat = 32, /* closeEma13 = tdx_ema(C, 13); tdx_ema(A, 13) and tdx_ema(V, 13) */
    kLinesAll = 63,
    kLinesLean = 64, /* a lean build: dif and k47, which no later step reads, not written */
  };

  /*
** Moderate values: numbers of magnitude below 1e150, far beyond any price,
** volume or amount. Where every input of a recurrence and its running value
** are moderate, every value the steps make stays finite (each is a weighted
** mean of such values, or a difference or small multiple of two, all far
** below the largest double), so none is NaN or infinite and the steps'
** tests for NaN all take the arithmetic branch. The plain steps below are that branch alone: the same operations
** in the same order, the same bits, for whole blocks of bars at a time.
*/
  static const double kModerate = 1e150;
  enum { kPlainBlock = 64 };

  static inline bool moderate(double v) { return abs_of(v) < kModerate; }
  static inline bool moderate(v2d v) { return moderate(v[0]) & moderate(v[1]); }
  /* A tdx_sma line the plain steps serve: weight M = 1 and N - M a power of
     two (see sma_pair_step). */
  static inline bool plain_weights(double rest, double m) {
    uint64_t r;
    std::memcpy(&r, &rest, sizeof r);
    return (m == 1.0) & (rest > 0.0) & ((r & INT64_C(0x000fffffffffffff)) == 0); /* 2^k */
  }
  static inline bool plain_weights(const SmaPair &p) {
    return plain_weights(p.rest[0], p.m[0]) & plain_weights(p.rest[1], p.m[1]);
  }
  static bool moderate(const double *X, int s, int e) {
    typedef Lane<Wide>::M M;
    M ok = fabs_of(splat<Wide>(0.0)) == splat<Wide>(0.0); /* all true */
    int i = s;
    for (; i + kWide <= e; i += kWide)
      ok = m_and(ok, fabs_of(load<Wide>(X + i)) < splat<Wide>(kModerate));
    bool all = true;
    for (int j = 0; j < kWide; j++) all &= ok[j] != 0;
    for (; i < e; i++) all &= abs_of(X[i]) < kModerate;
    return all;
  }

  template <bool Plain> static inline v2d ema_pair_step(EmaPair * s, v2d x) {
    if (!Plain) return ema_pair_next(s, x);
    s->v = s->v * s->keep + x * s->alpha;
    return s->v;
  }

  /*
** The plain tdx_sma steps serve only lines of weight M = 1 (see
** moderate_block), where x * M is x itself, and N - M a power of two (2 and
** 4 here): the product
** v * (N - M) of a moderate v is exact, so the wide 64-bit build (which
** runs only where the processor has FMA) adds x to it in one fused operation, rounded
** once as the sum of the exact product was: the same bits, one operation
** fewer on the chain the whole pass waits on. The running averages of
** tdx_ema (weights 1 - 2/N, inexact) are never fused.
*/
  template <bool Plain> static inline v2d sma_pair_step(SmaPair * s, v2d x) {
    if (!Plain) return sma_pair_next(s, x);
#if defined(__FMA__)
    s->v = (v2d)_mm_fmadd_pd((__m128d)s->v, (__m128d)s->rest, (__m128d)x) / s->n;
#else
    s->v = (s->v * s->rest + x) / s->n;
#endif
    /* each pair's value as a register of its own: a compiler that packed
       two pairs into one wide register would move the first lines' values
       across its halves into the second's input on every step, which
       lengthens the chain the whole loop waits on */
#if defined(__SSE2__)
    __asm__("" : "+x"(s->v));
#endif
    return s->v;
  }

  template <bool Plain> static inline double sma_step(SmaStep * s, double x) {
    if (!Plain) return sma_next(s, x);
#if defined(__FMA__)
    s->v = __builtin_fma(s->v, s->rest, x) / s->n;
#else
    s->v = (s->v * s->rest + x) / s->n;
#endif
    return s->v;
  }

  /*
** The raw stochastic values, two bars at a time: rsv47 from HH = tdx_hhv(H, 47)
** and LL = tdx_llv(L, 47), NaN for a missing or empty range; KDJ's raw value
** from the 9-bar extremes as tdx_kdj forms it (kdj_rsv_step), written over
** its HH.
*/
  template <int W>
  static void raw_stochastics(Engine * e, int n, double *hh9, const double *ll9, const double *hh47,
                              const double *ll47) {
    by_lanes<Wide>(n, 0, [&](auto v, int i) {
      typedef decltype(v) V;
      const V c = load<V>(e->C + i), hundred = splat<V>(100.0), zero = splat<V>(0.0);
      if (W & kLinesKdj) {
        const V hh = load<V>(hh9 + i), ll = load<V>(ll9 + i), range = hh - ll;
        const auto ok = m_and(m_and(num(hh), num(ll)), m_not(range == zero));
        store(hh9 + i, select(ok, quiet_of((c - ll) / range * hundred), splat<V>(kNaN)));
      }
      if (W & kLines47) {
        const V hh = load<V>(hh47 + i), ll = load<V>(ll47 + i), range = hh - ll;
        const auto ok = m_and(m_and(num(hh), num(ll)), m_not(range == zero));
        store(e->rsv47 + i, select(ok, (c - ll) / range * hundred, splat<V>(kNaN)));
      }
    });
  }

  /* The running values of the smoothed lines between blocks of steps. */
  typedef struct SmoothedState {
    EmaPair macd, more, bands, money;
    SmaPair first, second;
    SmaStep slow;
    v2d lastFirst, lastSecond; /* the step before's bars */
  } SmoothedState;

  enum { kScratchSlots = 4 }; /* the deepest stack of temporaries any stage takes */

  /* What runs from bar to bar, as a checkpoint keeps it (see "resuming"). */
  typedef struct Running {
    SmoothedState lines;
    int weakSinceTurn, turnsSinceBarCross, firstsSinceDeaCross, turns10, downsSinceConfirm;
    double confirmClose;
  } Running;
  static_assert(sizeof(Running) <= kCheckpointRunning * sizeof(double), "a checkpoint's room");

  /* The series the smoothed lines write ahead of a chunk's last bar, which
     a checkpoint takes as they are written (a later stage may overwrite
     them within the chunk: avgPrice13 and avgBias13 hold EA and EV only
     until the overheat stage). */
  enum { kAheadSeries = 12 };

  /*
** Where a pass of the stages runs. A plain build makes one pass over every
** bar of the engine block: lo is 0 and n the block's bars. A windowed build
** (tdx_stages.h) makes one pass per chunk: n is the chunk's bars and lo the
** number of its first, every series the stages see is indexed from the
** chunk's first bar, and what runs from bar to bar (the smoothed lines'
** running values, the counters of the sequential loops) is kept here from
** one pass to the next, so that each pass continues where the last stopped.
*/
  typedef struct Build {
    Engine *e;
    int n;           /* bars of this pass */
    size_t stride;   /* doubles from one temporary to the next */
    double *scratch; /* kScratchSlots temporaries, obtained on first use */
    int used;        /* temporaries handed out and not yet given back */
    int first, last; /* the stages this build runs */
    int lo;          /* the number of the pass's first bar */
    int count;       /* bars of the whole build */
    size_t front;    /* doubles of each temporary before its first bar */
    double *heat;    /* windowed: overheatOrUp, a window like the series */
    double *close70; /* windowed: tdx_hhv(C, 70) of the pass's bars, a temporary
                        the 250-bar extremes leave for the overheat stage */
    /* windowed: where an answer that no later step reads goes straight from
       its step, from the pass's first bar (else null: into its series) */
    void *row[OXEL_SERIES_COUNT];
    int rowForm;     /* OXEL_VALUES_HOST or OXEL_VALUES_DOUBLE */
    int rowStreamed; /* the rows are written past the cache where aligned */
    SmoothedState lines;
    int weakSinceTurn, turnsSinceBarCross, firstsSinceDeaCross, turns10, downsSinceConfirm;
    double confirmClose;
    /* the checkpoints this pass takes (a windowed build): bars snapBar[k],
       lo < snapBar[k] <= lo + n, ascending; what runs from bar to bar is
       caught there by the stages, the windows once the pass is done */
    int snaps;
    int snapBar[kCheckpointSlots];
    Running snapRun[kCheckpointSlots];
    double snapAhead[kCheckpointSlots][kAheadSeries][kWindowAhead];
  } Build;

  /* A fresh build of stages first..last over the block's n bars in one pass. */
  static Build plain_build(Engine * e, int first, int last) {
    Build b;
    /* the checkpoints' room is written before it is read (snaps counts it) */
    std::memset((void *)&b, 0, offsetof(Build, snapBar));
    b.e = e;
    b.n = b.count = e->count;
    b.stride = series_stride(e->count);
    b.first = first;
    b.last = last;
    b.confirmClose = kNaN;
    return b;
  }

  /*
** X[i - k] for the pass's bar i, k bars back: NaN before bar 0. Before the
** pass's first bar the series' window holds the bars of the pass before
** (the one-bar form, which the loops run there); the lane forms run only
** where i - k >= 0.
*/
  template <class V> static inline V past(const Build *b, const double *X, int i, int k) {
    (void)b;
    assert(k <= kWindowMargin); /* the windows hold that many bars before a chunk */
    return back<V>(X, i, k);
  }
  template <> inline double past<double>(const Build *b, const double *X, int i, int k) {
    assert(k <= kWindowMargin);
    return b->lo + i >= k ? X[i - k] : kNaN;
  }

  /* Values as the host's floats (host_float's bits: NaN masked to +0.0,
     then narrowed). */
  static inline void store_host(float *p, double v) { *p = host_float(v); }
  static inline void store_host(float *p, v2d v) { store_host_floats(p, v); }
#if defined(__AVX__)
  static inline void store_host(float *p, v4d v) {
    const __m256d d = (__m256d)v;
    _mm_storeu_ps(p, _mm256_cvtpd_ps(_mm256_and_pd(d, _mm256_cmp_pd(d, d, _CMP_EQ_OQ))));
  }
#endif

  /*
** Rows written past the cache (see kStreamBytes): four bars at a time,
** where the row's place is 16-byte aligned, by streaming stores, which
** drain while the stages go on computing; a bar or two at a time, or at a
** place off the alignment, by plain stores. The build's closing fence
** orders them before anything the caller does next.
*/
  template <class V> static inline void store_row(double *p, V v) { store(p, v); }
  template <class V> static inline void store_host_row(float *p, V v) { store_host(p, v); }
#if defined(__AVX__)
  template <> inline void store_row<v4d>(double *p, v4d v) {
    if ((uintptr_t)p & 15) return store(p, v);
    const __m256d d = (__m256d)v;
    _mm_stream_pd(p, _mm256_castpd256_pd128(d));
    _mm_stream_pd(p + 2, _mm256_extractf128_pd(d, 1));
  }
  template <> inline void store_host_row<v4d>(float *p, v4d v) {
    if ((uintptr_t)p & 15) return store_host(p, v);
    const __m256d d = (__m256d)v;
    _mm_stream_ps(p, _mm256_cvtpd_ps(_mm256_and_pd(d, _mm256_cmp_pd(d, d, _CMP_EQ_OQ))));
  }
#endif

  /* An answer's values of bar i on: into the caller's row where the build
     writes it straight there (see Build), else into its series X. */
  template <class V>
  __attribute__((always_inline)) static inline void answer(const Build *b, int series, double *X,
                                                           int i, V v) {
    void *r = b->row[series];
    if (!r)
      store(X + i, v);
    else if (b->rowStreamed && b->rowForm == OXEL_VALUES_DOUBLE)
      store_row((double *)r + i, v);
    else if (b->rowStreamed)
      store_host_row((float *)r + i, v);
    else if (b->rowForm == OXEL_VALUES_DOUBLE)
      store((double *)r + i, v);
    else
      store_host((float *)r + i, v);
  }

  /* ------------------------------------------------------ temporaries */

  /* This step's k temporaries, n doubles each, from the build's scratch area,
   which is obtained on first use; false when it cannot be had. */
  static bool step_temps(Build * b, int k, double **t) {
    /* a stage asking too much is a bug: loud in a debug build, zeros otherwise */
    assert(b->used + k <= kScratchSlots);
    if (b->used + k > kScratchSlots) return false;
    if (!b->scratch) {
      /* cannot overflow: the engine block, far larger, was sized already */
      b->scratch = (double *)oxel_malloc((size_t)kScratchSlots * b->stride, sizeof(double));
      if (!b->scratch) return false;
    }
    for (int j = 0; j < k; j++) t[j] = b->scratch + (size_t)(b->used + j) * b->stride + b->front;
    b->used += k;
    return true;
  }

  static void release_temps(Build * b, int k) {
    assert(k <= b->used);
    b->used -= k;
  }

  /*
** The window primitives over an input, for the pass's bars [0, reach):
** tdx_hhv_llv, tdx_hhv and tdx_ma give each bar a function of its window's
** values alone (the oldest extreme of the window; its sum taken afresh),
** so a call from N - 1 bars before the pass's first bar (or from bar 0)
** gives every bar from the first on the value of a call over the whole
** series. X is the pass's own view of the series; the bars before its
** first are the input's own, and the outputs before the first bar land in
** the front of the temporaries. A plain pass starts at bar 0: one call over
** the series, as ever.
*/
  static int window_start(const Build *b, int N) { return b->lo > N - 1 ? b->lo - (N - 1) : 0; }

  /*
** The window extremes by doubling, with tdx_hhv's and tdx_llv's bits. Their
** value is the oldest extreme of the window's numbers, which is a fold by
** "keep the older unless the newer is strictly better" (tdx_prims.cpp).
** That fold may also combine two overlapping ranges, the older one starting
** first: when the extreme lies in the older range, the older range's own
** result is its oldest occurrence there, and none in the newer beats it;
** when it lies only in the newer, that one's result beats the older's and
** is its oldest occurrence. So with T the fold over the windows of k bars,
** the fold of T[j - k] and T[j] is the one over 2k bars, and the fold of
** T[j - (N - P)] and T[j] the one over N bars, P the largest power of two
** up to N: a few passes of one comparison a bar, in lanes, whatever N, and
** windows of 9 and 47 bars over the same series share the passes up to 8.
** NaN enters as the placeholder that never beats a number (-inf for the
** highest, +inf for the lowest; an extreme that is itself that infinity
** has the same bits); a window without any number is NaN, found where a
** result is the placeholder (seldom) by the last bar holding a number.
** Before the range's first bar the windows are cut as at bar 0.
*/
  template <bool HIGH> struct Fold {
    static double none() { return HIGH ? -std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::infinity(); }
    template <class V> static inline V better(V older, V newer) {
      return select(HIGH ? newer > older : newer < older, newer, older);
    }
  };

  /* T[j] = the fold over the windows of 2k bars from T over those of k, in
     place: from the last bar down, each step's values loaded before its
     store, so every T[j - k] read is still the fold over k. */
  template <bool HIGH> static void fold_double(double *T, int m, int k) {
    int j = m;
    for (; j - kWide >= k; j -= kWide) {
      const Wide older = load<Wide>(T + j - kWide - k), newer = load<Wide>(T + j - kWide);
      store(T + j - kWide, Fold<HIGH>::better(older, newer));
    }
    for (; j > k; j--) T[j - 1] = Fold<HIGH>::better(T[j - 1 - k], T[j - 1]);
  }

  /* Y[j] = the fold of T[j - d] and T[j] (T[j] for j < d), from the last bar
     down, so Y may be T; true when any value is the placeholder. */
  template <bool HIGH> static bool fold_finish(const double *T, int m, int d, double *Y) {
    typedef Lane<Wide>::M M;
    const Wide none = splat<Wide>(Fold<HIGH>::none());
    M any = none != none; /* all false */
    bool one = false;
    int j = m;
    for (; j - kWide >= d; j -= kWide) {
      const Wide v = d ? Fold<HIGH>::better(load<Wide>(T + j - kWide - d), load<Wide>(T + j - kWide))
                       : load<Wide>(T + j - kWide);
      any = m_or(any, v == none);
      store(Y + j - kWide, v);
    }
    for (; j > 0; j--) {
      const double v = j - 1 >= d ? Fold<HIGH>::better(T[j - 1 - d], T[j - 1]) : T[j - 1];
      one |= v == Fold<HIGH>::none();
      Y[j - 1] = v;
    }
    for (int k = 0; k < kWide; k++) one |= any[k] != 0;
    return one;
  }

  /* The windows of N bars without any number of X: NaN in Y. */
  template <bool HIGH> static void fold_empty(const double *X, int m, int N, double *Y) {
    int last = -N; /* none yet: no window holds it */
    for (int j = 0; j < m; j++) {
      last = num(X[j]) ? j : last;
      if (Y[j] == Fold<HIGH>::none() && !(last > j - N)) Y[j] = kNaN;
    }
  }

  /* Y[k] = the extreme over the windows of N[k] bars of X's m bars, for
     k < count, N ascending; the last Y is the passes' own series, the
     others are written from it. */
  template <bool HIGH>
  static void fold_extremes(const double *X, int m, const int *N, double *const *Y, int count) {
    if (m <= 0) return;
    double *T = Y[count - 1];
    const int k0 = N[0] >= 2 ? 2 : 1; /* the first doubling with the NaN put aside */
    by_lanes<Wide>(m, k0 - 1, [&](auto v, int j) {
      typedef decltype(v) V;
      const V none = splat<V>(Fold<HIGH>::none()), x = load<V>(X + j);
      const V here = select(num(x), x, none);
      if (k0 == 1 || j == 0) {
        store(T + j, here);
        return;
      }
      const V p = load<V>(X + j - 1);
      store(T + j, Fold<HIGH>::better(select(num(p), p, none), here));
    });
    int k = k0;
    for (int a = 0; a < count; a++) {
      int P = 1;
      while (P <= N[a] / 2) P *= 2;
      for (; k < P; k *= 2) fold_double<HIGH>(T, m, k);
      if (fold_finish<HIGH>(T, m, N[a] - P, Y[a])) fold_empty<HIGH>(X, m, N[a], Y[a]);
    }
  }

  /* HH and LL = tdx_hhv(X, N) and tdx_llv(Y, N) for the pass's bars [0, reach). */
  static void extremes_of(const Build *b, const double *X, const double *Y, int reach, int N,
                          double *HH, double *LL) {
    const int s = window_start(b, N), back = b->lo - s;
    double *hh = HH - back, *ll = LL - back;
    fold_extremes<true>(X - back, reach + back, &N, &hh, 1);
    fold_extremes<false>(Y - back, reach + back, &N, &ll, 1);
  }

  /* The same over 9 and 47 bars of the highs and the lows, the passes up to
     8 bars shared. */
  static void extremes_9_47(const Build *b, int reach, double *HH9, double *LL9, double *HH47,
                            double *LL47) {
    const int s = window_start(b, 47), back = b->lo - s, N[2] = {9, 47};
    double *hh[2] = {HH9 - back, HH47 - back}, *ll[2] = {LL9 - back, LL47 - back};
    fold_extremes<true>(b->e->H - back, reach + back, N, hh, 2);
    fold_extremes<false>(b->e->L - back, reach + back, N, ll, 2);
  }

  static void highest_of(const Build *b, const double *X, int N, double *HH) {
    const int s = window_start(b, N), back = b->lo - s;
    double *hh = HH - back;
    fold_extremes<true>(X - back, b->n + back, &N, &hh, 1);
  }

  /* Y = tdx_ma(X, N) for the pass's bars; a windowed pass goes through the
     temporary T, whose front takes the bars before the first. */
  static void average_of(const Build *b, const double *X, int N, double *Y, double *T) {
    if (b->lo == 0 && !b->heat) {
      tdx_ma(X, b->n, N, Y);
      return;
    }
    const int s = window_start(b, N), back = b->lo - s;
    tdx_ma(X - back, b->n + back, N, T - back);
    std::memcpy(Y, T, (size_t)b->n * sizeof(double));
  }

  /*
** The tdx_sma lines come in chains: D smooths K, d47 smooths k47, and
** d47Slow smooths d47. Bar i of a later line waits on bar i of the line it
** smooths, so the loop is skewed: its step i smooths bar i of the first
** lines (K and k47, in the two lanes of one register), bar i - 1 of the
** second (D and d47, likewise) and bar i - 2 of d47Slow, each from a value
** the step before made. Within a step the three divisions then depend on
** nothing else of that step and overlap. The tenfold d47Slow is rounded to
** one decimal afterwards, two bars at a time.
**
** A windowed pass runs the steps of its bars two bars ahead, so that the
** skewed lines are complete to its last bar: its steps are those of bars
** lo + 2 to lo + n + 1 (from bar 0 in the first pass), the first lines
** reaching two bars past the pass (into the windows' lookahead, where the
** next pass finds them as its first two bars) and the second lines one.
** Steps are numbered from the pass's first bar; reach bounds the bars the
** first lines have (n in a plain pass).
*/
  template <int W> static bool smoothed_lines(Build * b) {
    Engine *e = b->e;
    const int n = b->n, lo = b->lo;
    const int reach = b->count - lo < n + 2 ? b->count - lo : n + 2;
    const int stepsEnd = n + 2, stepsFrom = lo == 0 ? 0 : 2;
    const int temps = ((W & kLinesKdj) ? 2 : 0) + ((W & kLines47) ? 2 : 0);
    double *t[4] = {nullptr, nullptr, nullptr, nullptr};
    if (temps && !step_temps(b, temps, t)) return false;
    double *hh9 = t[0], *ll9 = t[1];
    double *hh47 = (W & kLinesKdj) ? t[2] : t[0], *ll47 = (W & kLinesKdj) ? t[3] : t[1];
    if ((W & kLinesKdj) && (W & kLines47))
      extremes_9_47(b, reach, hh9, ll9, hh47, ll47);
    else if (W & kLinesKdj)
      extremes_of(b, e->H, e->L, reach, 9, hh9, ll9);
    else if (W & kLines47)
      extremes_of(b, e->H, e->L, reach, 47, hh47, ll47);
    if (W & (kLinesKdj | kLines47)) raw_stochastics<W>(e, reach, hh9, ll9, hh47, ll47);
    const double *C = e->C, *H = e->H, *L = e->L, *Vol = e->V, *Amt = e->A;
    const double *rsv9 = hh9, *rsv47 = e->rsv47;
    double *dif = e->dif, *dea = e->dea, *macdBar = e->macdBar, *kdjK = e->kdjK, *kdjJ = e->kdjJ;
    double *highEma20 = e->highEma20, *lowEma20 = e->lowEma20;
    double *k47 = e->k47, *d47 = e->d47, *d47Slow = e->d47Slow;
    double *closeEma13 = e->closeEma13, *avgPrice13 = e->avgPrice13, *avgBias13 = e->avgBias13;
    SmoothedState st = lo > 0 ? b->lines : SmoothedState{
        ema_pair(ema_start(12), ema_start(26)),     /* of C, C */
        ema_pair(ema_start(13), ema_start(9)),      /* of C, and dea of dif */
        ema_pair(ema_start(20), ema_start(20)),     /* of H, L */
        ema_pair(ema_start(13), ema_start(13)),     /* of A, V */
        sma_pair(sma_start(3, 1), sma_start(3, 1)), /* K, k47 */
        sma_pair(sma_start(3, 1), sma_start(3, 1)), /* D, d47 */
        sma_start(5, 1),
        {0.0, 0.0},
        {0.0, 0.0},
    };
    /* steps [from, to), in their general form or (Plain) in the form for
     moderate values; the running values are the loop's own meanwhile, so
     that they stay in registers (a store to a series could otherwise be
     taken to change them) */
    auto steps = [&](auto plain, int from, int to) {
      constexpr bool P = decltype(plain)::value;
      EmaPair macd = st.macd, more = st.more, bands = st.bands, money = st.money;
      SmaPair first = st.first, second = st.second;
      SmaStep slow = st.slow;
      v2d lastFirst = st.lastFirst, lastSecond = st.lastSecond;
      for (int i = from; i < to; i++) {
        if (P || i < reach) {
          double df = 0.0;
          if (W & kLinesMacd) {
            const v2d y = ema_pair_step<P>(&macd, splat<v2d>(C[i]));
            df = P ? y[0] - y[1] : recur_diff(y[0], y[1]);
            if (!(W & kLinesLean)) dif[i] = df;
          }
          if (W & (kLinesMacd | kLinesOverheat)) {
            const v2d y = ema_pair_step<P>(&more, v2d{(W & kLinesOverheat) ? C[i] : 0.0, df});
            if (W & kLinesOverheat) closeEma13[i] = y[0];
            if (W & kLinesMacd) {
              dea[i] = y[1];
              const double d = df - y[1];
              macdBar[i] = P ? d + d : macd_bar_step(df, y[1]);
            }
          }
          if (W & kLinesBands) {
            const v2d y = ema_pair_step<P>(&bands, v2d{H[i], L[i]});
            highEma20[i] = y[0];
            lowEma20[i] = y[1];
          }
          if (W & kLinesOverheat) {
            const v2d y = ema_pair_step<P>(&money, v2d{Amt[i], Vol[i]});
            avgPrice13[i] = y[0]; /* EA until the overheat stage */
            avgBias13[i] = y[1];  /* EV likewise */
          }
        }
        if ((W & kLinesSlow) && (P || lo + i >= 2)) /* alone, d47 is the line as the stage found it */
          d47Slow[i - 2] =
              (double)10.0f * sma_step<P>(&slow, (W & kLines47) ? lastSecond[1] : d47[i - 2]);
        if ((W & (kLinesKdj | kLines47)) && (P || (lo + i >= 1 && i <= reach))) {
          const v2d y = sma_pair_step<P>(&second, lastFirst);
          if (W & kLinesKdj)
            kdjJ[i - 1] = P ? 3.0 * lastFirst[0] - 2.0 * y[0] : kdj_j_step(lastFirst[0], y[0]);
          if (W & kLines47) d47[i - 1] = y[1];
          lastSecond = y;
        }
        if ((W & (kLinesKdj | kLines47)) && (P || i < reach)) {
          const v2d y = sma_pair_step<P>(
              &first, v2d{(W & kLinesKdj) ? rsv9[i] : 0.0, (W & kLines47) ? rsv47[i] : 0.0});
          if (W & kLinesKdj) kdjK[i] = y[0];
          if ((W & kLines47) && !(W & kLinesLean)) k47[i] = y[1];
          lastFirst = y;
        }
      }
      st = SmoothedState{macd, more, bands, money, first, second, slow, lastFirst, lastSecond};
    };
    /* the lines' weights, which stay as they started, fit the plain steps */
    const bool weights = (!(W & (kLinesKdj | kLines47)) ||
                          (plain_weights(st.first) & plain_weights(st.second))) &&
                         (!(W & kLinesSlow) || plain_weights(st.slow.rest, st.slow.m));
    /* whether steps [s, e), all inside [2, reach) of the build, see only
     moderate values */
    auto moderate_block = [&](int s, int end) {
      bool ok = weights;
      if (W & (kLinesMacd | kLinesOverheat)) ok &= moderate(C, s, end) & moderate(st.more.v);
      if (W & kLinesMacd) ok &= moderate(st.macd.v);
      if (W & kLinesBands) ok &= moderate(H, s, end) & moderate(L, s, end) & moderate(st.bands.v);
      if (W & kLinesOverheat)
        ok &= moderate(Amt, s, end) & moderate(Vol, s, end) & moderate(st.money.v);
      if (W & kLinesKdj) ok &= moderate(rsv9, s, end);
      if (W & kLines47) ok &= moderate(rsv47, s, end);
      if (W & (kLinesKdj | kLines47)) ok &= moderate(st.first.v) & moderate(st.second.v);
      if (W & kLinesSlow)
        ok &= moderate(st.slow.v) & ((W & kLines47) || moderate(d47, s - 2, end - 2));
      return ok;
    };
    /* the steps of bars 0 and 1 in the general form, then up to reach in
     blocks, and the steps past the last bar that finish the skewed lines;
     split anywhere, the steps are the same, since the running values go
     through st. No bound is formed beyond n + 2 (see kMaxBars). */
    const std::false_type general;
    const std::true_type plain;
    const int head = 2 - lo < stepsFrom ? stepsFrom : (2 - lo < stepsEnd ? 2 - lo : stepsEnd);
    const int body = reach > head ? reach : head;
    auto steps_over = [&](int from, int to) __attribute__((always_inline)) {
      int k = from;
      if (k < head) {
        const int end = head < to ? head : to;
        steps(general, k, end);
        k = end;
      }
      const int top = body < to ? body : to;
      for (int end; k < top; k = end) {
        end = top - k > kPlainBlock ? k + kPlainBlock : top;
        if (moderate_block(k, end))
          steps(plain, k, end);
        else
          steps(general, k, end);
      }
      if (k < to) steps(general, k, to);
    };
    /* a checkpoint at bar p takes the running values after the steps of
       bar p + 1, as a pass ending at p leaves them, and the values they
       wrote of bars p and p + 1 */
    int from = stepsFrom;
    for (int j = 0; j <= b->snaps; j++) {
      const int at = j < b->snaps ? b->snapBar[j] - lo + kWindowAhead : stepsEnd;
      assert(at >= from && at <= stepsEnd);
      steps_over(from, at);
      from = at;
      if (j == b->snaps) break;
      b->snapRun[j].lines = st;
      const double *ahead[kAheadSeries] = {dif,       dea,      macdBar,    closeEma13,
                                           highEma20, lowEma20, avgPrice13, avgBias13,
                                           kdjK,      k47,      kdjJ,       d47};
      for (int k = 0; k < kAheadSeries; k++)
        for (int a = 0; a < kWindowAhead; a++)
          b->snapAhead[j][k][a] = ahead[k][at - kWindowAhead + a];
    }
    b->lines = st;
    if (W & kLinesSlow)
      by_lanes<Wide>(n, 0, [&](auto v, int i) {
        typedef decltype(v) V;
        store(d47Slow + i, one_decimal(load<V>(d47Slow + i)));
      });
    release_temps(b, temps);
    return true;
  }

  /*
** A build that runs every stage from the first through the turn-down stage
** computes all the smoothed lines in one pass at its start: they read only
** the inputs and each other. A stage run alone (the engine's tests fill the
** series it reads) smooths its own lines from those series.
*/
  static bool lines_in_one_pass(const Build *b) { return b->first == 1 && b->last >= 7; }

  /* -------------------------------------------- momentum lines and trend regime */

  static bool momentum_smoothing(Build * b) {
    if (!lines_in_one_pass(b)) return smoothed_lines<kLinesMacd | kLinesKdj>(b);
    return b->heat ? smoothed_lines<kLinesAll | kLinesLean>(b) : smoothed_lines<kLinesAll>(b);
  }

  /* kCrossJ = tdx_cross(kdjK, kdjJ); deaCrossZero = tdx_cross(dea, Z);
   macdCrossZero = tdx_cross(macdBar, Z), Z a series of zeros. */
  static bool momentum_crossings(Build * b) {
    Engine *e = b->e;
    const double *K = e->kdjK, *J = e->kdjJ, *dea = e->dea, *bar = e->macdBar;
    auto crossings = [&](auto v, int i) {
      typedef decltype(v) V;
      const V z = splat<V>(0.0);
      store(e->kCrossJ + i, flag(cross_at(past<V>(b, K, i, 1), past<V>(b, J, i, 1), load<V>(K + i),
                                          load<V>(J + i))));
      store(e->deaCrossZero + i, flag(cross_at(past<V>(b, dea, i, 1), z, load<V>(dea + i), z)));
      store(e->macdCrossZero + i, flag(cross_at(past<V>(b, bar, i, 1), z, load<V>(bar + i), z)));
    };
    if (b->lo > 0) { /* the bar before is in the windows */
      by_lanes<Wide>(b->n, 1, crossings);
      return true;
    }
    e->kCrossJ[0] = e->deaCrossZero[0] = e->macdCrossZero[0] = 0.0;
    by_lanes<Wide>(b->n - 1, 0, [&](auto v, int j) { crossings(v, j + 1); });
    return true;
  }

  static bool volume_averages(Build * b) {
    Engine *e = b->e;
    double *t[1] = {nullptr};
    const bool windowed = b->lo > 0 || b->heat;
    if (windowed && !step_temps(b, 1, t)) return false;
    average_of(b, e->V, 5, e->volMa5, t[0]);
    average_of(b, e->V, 120, e->volMa120, t[0]);
    if (windowed) release_temps(b, 1);
    return true;
  }

  static bool closing_extremes_250(Build * b) {
    Engine *e = b->e;
    /* a windowed build runs the overheat stage next, whose 70-bar high of
       the closes shares the passes up to 64 bars with this one */
    double *kept[1] = {nullptr};
    if (b->heat && !step_temps(b, 1, kept)) return false;
    double *t[2];
    if (!step_temps(b, 2, t)) return false;
    double *HH = t[0], *LL = t[1];
    if (kept[0]) {
      const int back = b->lo - window_start(b, 250), N[2] = {70, 250};
      double *hh[2] = {kept[0] - back, HH - back}, *ll = LL - back;
      fold_extremes<true>(e->C - back, b->n + back, N, hh, 2);
      fold_extremes<false>(e->C - back, b->n + back, N + 1, &ll, 1);
      b->close70 = kept[0];
    } else {
      extremes_of(b, e->C, e->C, b->n, 250, HH, LL);
    }
    for (int i = 0; i < b->n; i++) {
      e->closeIsHigh250[i] = flag(e->C[i] == HH[i]);
      e->closeIsLow250[i] = flag(e->C[i] == LL[i]);
    }
    release_temps(b, 2);
    return true;
  }

  /*
** U = volMa5 at least volMa120 (both numbers); then for each side
** W = tdx_count(closeIsHigh250 | closeIsLow250, 3), P = tdx_scalar_op(W, 0.0, 0),
** X = tdx_or(U, P), Y = tdx_scalar_op(dea, 0.0, 0 | 1), activeUp | activeDown = tdx_and(X, Y).
*/
  static bool active_regime(Build * b) {
    Engine *e = b->e;
    const double *hi = e->closeIsHigh250, *lo = e->closeIsLow250;
    const double *ma5 = e->volMa5, *ma120 = e->volMa120, *dea = e->dea;
    by_lanes<Wide>(b->n, 2, [&](auto v, int i) {
      typedef decltype(v) V;
      const V zero = splat<V>(0.0), d = load<V>(dea + i);
      const auto U = load<V>(ma5 + i) >= load<V>(ma120 + i);
      const auto Pup = m_or(m_or(truth(load<V>(hi + i)), truth(past<V>(b, hi, i, 1))),
                            truth(past<V>(b, hi, i, 2)));
      const auto Pdown = m_or(m_or(truth(load<V>(lo + i)), truth(past<V>(b, lo, i, 1))),
                              truth(past<V>(b, lo, i, 2)));
      answer(b, OXEL_SERIES_activeUp, e->activeUp, i, flag(m_and(m_or(U, Pup), d > zero)));
      answer(b, OXEL_SERIES_activeDown, e->activeDown, i, flag(m_and(m_or(U, Pdown), d < zero)));
    });
    return true;
  }

  static bool ema_bands(Build * b) {
    return lines_in_one_pass(b) || smoothed_lines<kLinesBands>(b);
  }

  static bool dea_positive(Build * b) {
    Engine *e = b->e;
    if (!b->heat) {
      tdx_scalar_op(e->dea, b->n, 0.0, 0, e->deaPositive);
      return true;
    }
    by_lanes<Wide>(b->n, 0, [&](auto v, int i) { /* the same comparison, lane by lane */
      typedef decltype(v) V;
      answer(b, OXEL_SERIES_deaPositive, e->deaPositive, i,
             flag(load<V>(e->dea + i) > splat<V>(0.0)));
    });
    return true;
  }

  static bool momentum_lines(Build * b) { return momentum_smoothing(b) && momentum_crossings(b); }

  static bool trend_regime(Build * b) {
    return volume_averages(b) && closing_extremes_250(b) && active_regime(b) && ema_bands(b) &&
           dea_positive(b);
  }

  /* ------------------------------------------------- stochastic turn signals */

  static bool stochastic_47(Build * b) {
    return lines_in_one_pass(b) || smoothed_lines<kLines47>(b);
  }

  /* Y = X minus its previous value P, NaN where either is NaN. */
  template <class V> static inline V change_of(V x, V p) {
    return select(m_and(num(x), num(p)), x - p, splat<V>(kNaN));
  }

  /*
** The rounded line and the changes: d47r = one decimal of 10 * d47;
** d47rChange = d47r - tdx_ref(d47r, 1); d47Change = d47 - tdx_ref(d47, 1).
** Turns, with R1, R2 = tdx_ref(d47Change, 1 and 2):
**   fallSlowing = tdx_and(tdx_scalar_op(d47Change, 0.0, 1), d47Change > R1);
**   fallSlowedLow = tdx_and(R1 > R2, tdx_scalar_op(d47r, 20.0, 3));
**   lowTurn = tdx_and(fallSlowing, fallSlowedLow);
**   riseSlowing = tdx_and(tdx_scalar_op(d47Change, 0.0, 0), d47Change < R1);
**   riseSlowedHigh = tdx_and(R1 < R2, tdx_scalar_op(d47r, 80.0, 2));
**   highTurn = tdx_and(riseSlowing, riseSlowedHigh);
**   anyTurn = tdx_or(lowTurn, highTurn); N = tdx_not(anyTurn);
**   d47Up = tdx_and(tdx_scalar_op(d47rChange, 0.0, 0), N);
**   d47Down = tdx_and(tdx_scalar_op(d47rChange, 0.0, 3), N);
**   deaUpNoTurn = tdx_and(tdx_scalar_op(dea, 0.0, 0), N);
**   upOrHighTurn = tdx_or(d47Up, highTurn); downOrLowTurn = tdx_or(d47Down, lowTurn).
*/
  template <bool Lean> static bool stochastic_turns(Build * b) {
    Engine *e = b->e;
    const double *d47 = e->d47, *d47r = e->d47r;
    by_lanes<Wide>(b->n, 0, [&](auto v, int i) {
      typedef decltype(v) V;
      store(e->d47r + i, one_decimal(splat<V>(10.0) * load<V>(d47 + i)));
    });
    /* the changes of bars i - 1 and i - 2 again from the lines, as tdx_ref
     reads them (NaN before bar 0) */
    by_lanes<Wide>(b->n, 3, [&](auto v, int i) {
      typedef decltype(v) V;
      const V zero = splat<V>(0.0);
      const V d1 = past<V>(b, d47, i, 1), d2 = past<V>(b, d47, i, 2);
      const V dc = change_of(load<V>(d47 + i), d1), R1 = change_of(d1, d2),
              R2 = change_of(d2, past<V>(b, d47, i, 3));
      const V r = load<V>(d47r + i), rc = change_of(r, past<V>(b, d47r, i, 1));
      if (!Lean) store(e->d47Change + i, dc);
      store(e->d47rChange + i, rc);
      const auto fallSlowing = m_and(dc<zero, dc> R1);
      const auto fallSlowedLow = m_and(R1 > R2, r <= splat<V>(20.0));
      const auto lowTurn = m_and(fallSlowing, fallSlowedLow);
      const auto riseSlowing = m_and(dc > zero, dc < R1);
      const auto riseSlowedHigh = m_and(R1 < R2, r >= splat<V>(80.0));
      const auto highTurn = m_and(riseSlowing, riseSlowedHigh);
      if (!Lean) store(e->fallSlowing + i, flag(fallSlowing));
      if (!Lean) store(e->fallSlowedLow + i, flag(fallSlowedLow));
      answer(b, OXEL_SERIES_lowTurn, e->lowTurn, i, flag(lowTurn));
      if (!Lean) store(e->riseSlowing + i, flag(riseSlowing));
      if (!Lean) store(e->riseSlowedHigh + i, flag(riseSlowedHigh));
      store(e->highTurn + i, flag(highTurn));

      const auto anyTurn = m_or(lowTurn, highTurn), N = m_not(anyTurn);
      const auto up = m_and(rc > zero, N), down = m_and(rc <= zero, N);
      if (!Lean) store(e->anyTurn + i, flag(anyTurn));
      store(e->d47Up + i, flag(up));
      store(e->d47Down + i, flag(down));
      store(e->deaUpNoTurn + i, flag(m_and(load<V>(e->dea + i) > zero, N)));
      answer(b, OXEL_SERIES_upOrHighTurn, e->upOrHighTurn, i, flag(m_or(up, highTurn)));
      answer(b, OXEL_SERIES_downOrLowTurn, e->downOrLowTurn, i, flag(m_or(down, lowTurn)));
    });
    return true;
  }

  /* ------------------------------------------- conditions as bit words */

  /*
** A lean build's sequential loops read their bars' conditions as bits of a
** small whole number (see weight). Most of their bars carry no event (a
** turn, a crossing, a confirmation) and leave every count as it was, so the
** loops take 64 bars at a time as words of bits, one word per condition,
** step through the few event bars alone and handle the quiet bars between
** them at once; the steps and their order are those of the bar-by-bar loop.
*/
  enum { kWordBars = 64 };

  /* planes[p], bit j = bit p of the whole number w[j], for j < len <= 64
     (the conversion truncates a whole number exactly). */
  template <int P> static inline void weight_planes(const double *w, int len, uint64_t *planes) {
    for (int p = 0; p < P; p++) planes[p] = 0;
    int j = 0;
#if defined(__AVX__)
    for (; j + 4 <= len; j += 4) {
      const __m128i x = _mm256_cvttpd_epi32(_mm256_loadu_pd(w + j));
      for (int p = 0; p < P; p++)
        planes[p] |= (uint64_t)(unsigned)_mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(x, 31 - p)))
                     << j;
    }
#elif defined(__SSE2__)
    for (; j + 2 <= len; j += 2) {
      const __m128i x = _mm_cvttpd_epi32(_mm_loadu_pd(w + j));
      for (int p = 0; p < P; p++)
        planes[p] |=
            (uint64_t)((unsigned)_mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(x, 31 - p))) & 3u)
            << j;
    }
#endif
    for (; j < len; j++) {
      const unsigned x = (unsigned)(int)w[j];
      for (int p = 0; p < P; p++) planes[p] |= (uint64_t)((x >> p) & 1u) << j;
    }
  }

  /* Row m: the flags of bits 0 to 3 of m. */
  static const double kFlagRows[16][4] = {
      {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0},
      {0, 1, 1, 0}, {1, 1, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
      {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};

  /* out[j] = the flag of bit j of m, for j < len <= 64. */
  static inline void flags_of_bits(double *out, uint64_t m, int len) {
    int j = 0;
    for (; j + kWide <= len; j += kWide)
      store(out + j, load<Wide>(kFlagRows[(m >> j) & ((1u << kWide) - 1u)]));
    for (; j < len; j++) out[j] = kFlagOf[(m >> j) & 1u];
  }

  static inline uint64_t bits_below(int k) { return k >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << k) - 1; }

  /* The lowest set bit of a word that has one, and a word's set bits. A
     32-bit build has no 64-bit forms of either: the compiler calls the
     runtime's (bit by bit, for the count in the narrow build), so there the
     two halves take one instruction each. */
  static inline int lowest_bit(uint64_t m) {
#if defined(__x86_64__) || !defined(__i386__)
    return __builtin_ctzll(m);
#else
    const uint32_t lo = (uint32_t)m;
    return lo ? __builtin_ctz(lo) : 32 + __builtin_ctz((uint32_t)(m >> 32));
#endif
  }
  static inline int bit_count(uint64_t m) {
#if defined(__x86_64__) || !defined(__i386__)
    return __builtin_popcountll(m);
#else
    return __builtin_popcount((uint32_t)m) + __builtin_popcount((uint32_t)(m >> 32));
#endif
  }

  /* Row m: all ones in lane j where bit j of m is set (a lane mask). */
  static const int64_t kMaskRows[16][4] = {
      {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},
      {0, 0, -1, 0},  {-1, 0, -1, 0},  {0, -1, -1, 0},  {-1, -1, -1, 0},
      {0, 0, 0, -1},  {-1, 0, 0, -1},  {0, -1, 0, -1},  {-1, -1, 0, -1},
      {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};

  /* The lane mask of the low bits of m, one bit a lane. */
  template <class V> static inline typename Lane<V>::M mask_of_bits(uint64_t m);
  template <> inline bool mask_of_bits<double>(uint64_t m) { return (m & 1u) != 0; }
  template <> inline v2m mask_of_bits<v2d>(uint64_t m) {
    v2m r;
    std::memcpy(&r, kMaskRows[m & 3u], sizeof r);
    return r;
  }
#if defined(__AVX__)
  template <> inline v4m mask_of_bits<v4d>(uint64_t m) {
    v4m r;
    std::memcpy(&r, kMaskRows[m & 15u], sizeof r);
    return r;
  }
#endif

  /* The lane mask of a condition, as bits: bit j for lane j. */
  static inline uint64_t bits_of(bool m) { return m; }
  static inline uint64_t bits_of(v2m m) {
#if defined(__SSE2__)
    return (uint64_t)(unsigned)_mm_movemask_pd((__m128d)m);
#else
    return (uint64_t)(m[0] & 1) | (uint64_t)(m[1] & 1) << 1;
#endif
  }
#if defined(__AVX__)
  static inline uint64_t bits_of(v4m m) { return (uint64_t)(unsigned)_mm256_movemask_pd(bits(m)); }
#endif

  /* ------------------------------------------------------------- overheat */

  /* Per mille of the close above a reference price; NaN for a missing or zero
   reference. */
  template <class V> static inline V bias_per_mille(V c, V ref) {
    const V v = (c - ref) / ref * splat<V>(1000.0);
    return select(m_or(m_not(num(ref)), ref == splat<V>(0.0)), splat<V>(kNaN), v);
  }

  /*
** closeEma13 = tdx_ema(C, 13) and emaBias13; EA = tdx_ema(A, 13) and
** EV = tdx_ema(V, 13), the three recurrences among the smoothed lines, EA
** and EV parked in avgPrice13 and avgBias13; avgPrice13 from EA and EV (the
** amount scaled by the double nearest 0.01, as it always has been, not
** divided by 100; without a usable average the close stands in); avgBias13.
** The quotients two bars at a time.
*/
  static bool overheat_lines(Build * b) {
    Engine *e = b->e;
    if (!lines_in_one_pass(b) && !smoothed_lines<kLinesOverheat>(b)) return false;
    by_lanes<Wide>(b->n, 0, [&](auto v, int i) {
      typedef decltype(v) V;
      const V c = load<V>(e->C + i), EA = load<V>(e->avgPrice13 + i),
              EV = load<V>(e->avgBias13 + i);
      store(e->emaBias13 + i, bias_per_mille(c, load<V>(e->closeEma13 + i)));
      const V avg = EA * splat<V>(0.01) / EV;
      const auto none = m_or(m_or(m_not(num(EA)), m_not(num(EV))), EV == splat<V>(0.0));
      const V price = select(none, c, avg);
      store(e->avgPrice13 + i, price);
      store(e->avgBias13 + i, bias_per_mille(c, price));
    });
    return true;
  }

  /*
** hot = tdx_scalar_op(tdx_count(tdx_scalar_op(bias, 85.0, 0), 10), 0.0, 0)
** for both biases; nearHigh70 against HH = tdx_hhv(C, 70) (0.849999999 is
** deliberate: it is the threshold the signal has always used, not 0.85);
** emaOverheat = tdx_and(tdx_and(emaHot, nearHigh70), tdx_scalar_op(dea, 0.0, 0));
** avgOverheat = tdx_and(avgHot, nearHigh70); d47UpDeaUp = tdx_and(d47Up, deaUpNoTurn);
** overheatOrUp = tdx_or(avgOverheat, d47UpDeaUp), kept in a temporary;
** overheatOrUpCount5 = tdx_count(overheatOrUp, 5).
*/
  static bool overheat(Build * b) {
    Engine *e = b->e;
    if (!overheat_lines(b)) return false;
    double *t[3];
    if (!step_temps(b, 3, t)) return false;
    double *HH = b->close70 ? b->close70 : t[0], *overheatOrUp = b->heat ? b->heat : t[1];
    if (!b->close70) highest_of(b, e->C, 70, HH);
    const double *eb = e->emaBias13, *ab = e->avgBias13;
    const int n = b->n;
    /*
    ** A count of the last 10 bars above 0 is "one of them": the biases above
    ** 85 as words of bits, bar j of the pass (from 9 bars before it, as far
    ** as the series go back) at bit j + 64, the two biases' words side by
    ** side in the third temporary; then each word, from the last down, the
    ** union of itself shifted by 0 to 9 bars, so that a bar's bit says
    ** whether any of its 10 bars is above 85.
    */
    const int words = (n + 127) / 64;
    assert((size_t)(2 * words) <= b->stride - b->front);
    uint64_t *hot = (uint64_t *)(void *)t[2];
    for (int w = 0; w < 2 * words; w++) hot[w] = 0;
    const double limit = 85.0;
    for (int j = -9; j < 0; j++)
      if (b->lo + j >= 0) {
        hot[0] |= (uint64_t)(eb[j] > limit) << (j + 64);
        hot[1] |= (uint64_t)(ab[j] > limit) << (j + 64);
      }
    by_lanes<Wide>(n, 0, [&](auto v, int i) {
      typedef decltype(v) V;
      const int at = i + 64, w = at / 64, k = at % 64; /* the lanes' bits: never across words */
      hot[2 * w] |= bits_of(load<V>(eb + i) > splat<V>(limit)) << k;
      hot[2 * w + 1] |= bits_of(load<V>(ab + i) > splat<V>(limit)) << k;
    });
    for (int w = 2 * words - 1; w >= 2; w--) {
      const uint64_t x = hot[w], before = hot[w - 2];
      uint64_t any = x;
      for (int k = 1; k < 10; k++) any |= x << k | before >> (64 - k);
      hot[w] = any;
    }
    by_lanes<Wide>(n, 0, [&](auto v, int i) {
      typedef decltype(v) V;
      const int at = i + 64, w = at / 64, k = at % 64;
      const auto emaHot = mask_of_bits<V>(hot[2 * w] >> k);
      const auto avgHot = mask_of_bits<V>(hot[2 * w + 1] >> k);
      const V hh = load<V>(HH + i), ratio = load<V>(e->H + i) / hh;
      const auto nearHigh70 = m_and(hh != splat<V>(0.0), ratio >= splat<V>(0.849999999));
      answer(b, OXEL_SERIES_emaOverheat, e->emaOverheat, i,
            flag(m_and(m_and(emaHot, nearHigh70), load<V>(e->dea + i) > splat<V>(0.0))));
      const auto avgOverheat = m_and(avgHot, nearHigh70);
      const auto d47UpDeaUp =
          m_and(truth(load<V>(e->d47Up + i)), truth(load<V>(e->deaUpNoTurn + i)));
      store(overheatOrUp + i, flag(m_or(avgOverheat, d47UpDeaUp)));
    });
    /* the count of 0/1 flags summed as doubles: whole numbers, exact */
    by_lanes<Wide>(b->n, 4, [&](auto v, int i) {
      typedef decltype(v) V;
      V count = splat<V>(0.0);
      for (int k = 4; k >= 0; k--) count += flag(truth(past<V>(b, overheatOrUp, i, k)));
      answer(b, OXEL_SERIES_overheatOrUpCount5, e->overheatOrUpCount5, i, count);
    });
    release_temps(b, 3);
    if (b->close70) release_temps(b, 1), b->close70 = nullptr;
    return true;
  }

  /* ------------------------------------------------ high-turn confirmation */

  /*
** In bar order, each bar reading only the bars up to itself:
**   crossOrDownCandle = tdx_or(kCrossJ, D), D the close below the open;
**   crossOrDownSinceHighTurn = tdx_count_dyn(crossOrDownCandle, tdx_barslast(highTurn));
**   firstAfterHighTurn = tdx_and(crossOrDownCandle, tdx_and(
**       tdx_scalar_op(tdx_count(highTurn, 10), 0.0, 0),
**       tdx_scalar_op(crossOrDownSinceHighTurn, 1.0, 3)));
**   highTurnConfirm = tdx_and(firstAfterHighTurn, tdx_count(firstAfterHighTurn, 3) == 1);
**   nextDayDrop = tdx_and(U, W), U = tdx_ref(highTurn, 1) true, W the quotient
**       of the close and RC = tdx_ref(C, 1) below 1 (0 for a missing or zero RC);
**   confirmNotNextDay = tdx_and(highTurnConfirm, tdx_not(nextDayDrop));
**   firstHighTurnSinceBarCross = tdx_and(highTurn,
**       tdx_count_dyn(highTurn, tdx_barslast(macdCrossZero)) == 1);
**   repeatedHighTurn = tdx_and(firstHighTurnSinceBarCross, tdx_scalar_op(
**       tdx_count_dyn(firstHighTurnSinceBarCross, tdx_barslast(deaCrossZero)), 3.0, 2));
**   repeatedHighTurnSignal = a copy of repeatedHighTurn;
**   noRecentRepeat = tdx_not(tdx_scalar_op(tdx_count(repeatedHighTurn, 2), 0.0, 0));
**   highTurnConfirmed = tdx_and(d47Down, tdx_and(confirmNotNextDay, noRecentRepeat)).
*/
  template <bool Lean> static bool high_turn_confirmation(Build * b) {
    Engine *e = b->e;
    const double *C = e->C, *O = e->O, *ht = e->highTurn;
    /* the weak bars and the lower close after a turn, from the bar's own
       inputs; a lean build writes into crossOrDownCandle, which only the
       counts below read, the bar's five conditions of them as bits: the
       turn, the weak bar, the two crossings and the turn 10 bars before */
    by_lanes<Wide>(b->n, Lean ? 10 : 1, [&](auto v, int i) {
      typedef decltype(v) V;
      const V c = load<V>(C + i), RC = past<V>(b, C, i, 1);
      const auto weak = m_or(truth(load<V>(e->kCrossJ + i)), c < load<V>(O + i));
      if (Lean)
        store(e->crossOrDownCandle + i,
              weight<V>(truth(load<V>(ht + i)), 1.0) + weight<V>(weak, 2.0) +
                  weight<V>(truth(load<V>(e->macdCrossZero + i)), 4.0) +
                  weight<V>(truth(load<V>(e->deaCrossZero + i)), 8.0) +
                  weight<V>(truth(past<V>(b, ht, i, 10)), 16.0));
      else
        store(e->crossOrDownCandle + i, flag(weak));
      const auto drop =
          m_and(m_and(truth(past<V>(b, ht, i, 1)), RC != splat<V>(0.0)), c / RC < splat<V>(1.0));
      store(e->nextDayDrop + i, flag(drop));
    });
    /* the counts, one bar after the other: three since an event, and the high
     turns of the last 10 bars kept running (the bar entering the window
     added, the one leaving it taken off); a count compared as an integer is
     compared as its double would be, the conversion being exact */
    int weakSinceTurn = b->weakSinceTurn, turnsSinceBarCross = b->turnsSinceBarCross;
    int firstsSinceDeaCross = b->firstsSinceDeaCross, turns10 = b->turns10;
    for (int j = 0, i = 0; j <= b->snaps; j++) {
      if (j > 0) { /* the counts before bar snapBar[j - 1], for its checkpoint */
        Running *r = &b->snapRun[j - 1];
        r->weakSinceTurn = weakSinceTurn, r->turnsSinceBarCross = turnsSinceBarCross;
        r->firstsSinceDeaCross = firstsSinceDeaCross, r->turns10 = turns10;
      }
      const int stop = j < b->snaps ? b->snapBar[j] - b->lo : b->n;
      /* the same counts from the bits, a word of bars at a time: a bar with
         none of the turn, the crossings and the turn 10 bars before leaves
         all but the weak bars' count as it was, and of a run of such bars
         only the first weak one can be a first after a turn, when the count
         was 0 before it and a turn lies within the last 10 bars */
      for (; Lean && i < stop; i += kWordBars) {
        const int len = stop - i < kWordBars ? stop - i : kWordBars;
        uint64_t bit[5];
        weight_planes<5>(e->crossOrDownCandle + i, len, bit);
        const uint64_t weak = bit[1];
        uint64_t first = 0, repeated = 0, done = 0;
        for (uint64_t events = bit[0] | bit[2] | bit[3] | bit[4];; events &= events - 1) {
          const int k = events ? lowest_bit(events) : len;
          const uint64_t below = bits_below(k), quiet = weak & below & ~done;
          if (quiet) {
            if (turns10 > 0 && weakSinceTurn == 0) first |= quiet & (~quiet + 1);
            weakSinceTurn += bit_count(quiet);
          }
          if (!events) break;
          const int turn = (int)(bit[0] >> k) & 1, weakHere = (int)(weak >> k) & 1;
          weakSinceTurn = count_since_bits(weakSinceTurn, turn, weakHere);
          turns10 += turn - ((int)(bit[4] >> k) & 1);
          first |= (uint64_t)(weakHere & (turns10 > 0) & (weakSinceTurn <= 1)) << k;
          turnsSinceBarCross = count_since_bits(turnsSinceBarCross, (int)(bit[2] >> k) & 1, turn);
          const int firstTurn = turn & (turnsSinceBarCross == 1);
          firstsSinceDeaCross =
              count_since_bits(firstsSinceDeaCross, (int)(bit[3] >> k) & 1, firstTurn);
          repeated |= (uint64_t)(firstTurn & (firstsSinceDeaCross >= 3)) << k;
          done = below | ((uint64_t)1 << k);
        }
        flags_of_bits(e->firstAfterHighTurn + i, first, len);
        flags_of_bits(e->repeatedHighTurn + i, repeated, len);
      }
      if (Lean) i = stop;
      for (; i < stop; i++) {
        const bool turn = truth(ht[i]), weak = truth(e->crossOrDownCandle[i]);
        weakSinceTurn = count_since(weakSinceTurn, turn, weak);
        if (!Lean) e->crossOrDownSinceHighTurn[i] = (double)weakSinceTurn;
        turns10 += turn - (b->lo + i >= 10 && truth(ht[i - 10]));
        e->firstAfterHighTurn[i] = flag(weak & (turns10 > 0) & (weakSinceTurn <= 1));
        turnsSinceBarCross = count_since(turnsSinceBarCross, truth(e->macdCrossZero[i]), turn);
        const bool firstTurn = turn & (turnsSinceBarCross == 1);
        if (!Lean) e->firstHighTurnSinceBarCross[i] = flag(firstTurn);
        firstsSinceDeaCross =
            count_since(firstsSinceDeaCross, truth(e->deaCrossZero[i]), firstTurn);
        const bool repeated = firstTurn & (firstsSinceDeaCross >= 3);
        e->repeatedHighTurn[i] = flag(repeated);
        if (!Lean) e->repeatedHighTurnSignal[i] = flag(repeated); /* else the answer reads rh */
      }
    }
    b->weakSinceTurn = weakSinceTurn;
    b->turnsSinceBarCross = turnsSinceBarCross;
    b->firstsSinceDeaCross = firstsSinceDeaCross;
    b->turns10 = turns10;
    /* the 3-bar count of 0/1 flags summed as doubles: a whole number, exact */
    const double *fa = e->firstAfterHighTurn, *rh = e->repeatedHighTurn;
    by_lanes<Wide>(b->n, 2, [&](auto v, int i) {
      typedef decltype(v) V;
      const auto first = truth(load<V>(fa + i));
      const V firsts =
          flag(truth(past<V>(b, fa, i, 2))) + flag(truth(past<V>(b, fa, i, 1))) + flag(first);
      const auto confirm = m_and(first, firsts == splat<V>(1.0));
      store(e->highTurnConfirm + i, flag(confirm));
      const auto confirmNotNextDay = m_and(confirm, m_not(truth(load<V>(e->nextDayDrop + i))));
      if (!Lean) store(e->confirmNotNextDay + i, flag(confirmNotNextDay));
      const auto noRecent = m_not(m_or(truth(past<V>(b, rh, i, 1)), truth(load<V>(rh + i))));
      if (!Lean) store(e->noRecentRepeat + i, flag(noRecent));
      store(e->highTurnConfirmed + i,
            flag(m_and(truth(load<V>(e->d47Down + i)), m_and(confirmNotNextDay, noRecent))));
    });
    return true;
  }

  /* ----------------------------------------- turn-down after a confirmation */

  /*
** d47Slow = one decimal of 10 (a single-precision literal) * tdx_sma(d47, 5, 1),
** among the smoothed lines;
** d47rTurnDown = tdx_and(tdx_scalar_op(d47rChange, 0.0, 3), R > 0), R = tdx_ref(d47rChange, 1);
** d47rTurnDownHigh = tdx_and(d47rTurnDown, tdx_scalar_op(d47Slow, 80.0, 0));
** with P = tdx_barslast(highTurnConfirm):
** firstTurnDownSinceConfirm = tdx_and(d47rTurnDownHigh, tdx_count_dyn(d47rTurnDownHigh, P) == 1);
** turnDownAboveConfirm = tdx_and(firstTurnDownSinceConfirm, C > RC), RC = tdx_ref_dyn(C, P),
** the close of the last confirmation bar (carried forward; NaN before the first).
*/
  template <bool Lean> static bool turn_down_after_confirm(Build * b) {
    Engine *e = b->e;
    if (!lines_in_one_pass(b) && !smoothed_lines<kLinesSlow>(b)) return false;
    const double *rch = e->d47rChange;
    by_lanes<Wide>(b->n, 1, [&](auto v, int i) {
      typedef decltype(v) V;
      const V zero = splat<V>(0.0);
      const auto turnDown = m_and(load<V>(rch + i) <= zero, past<V>(b, rch, i, 1) > zero);
      if (!Lean) store(e->d47rTurnDown + i, flag(turnDown));
      const auto high = m_and(turnDown, load<V>(e->d47Slow + i) > splat<V>(80.0));
      /* lean: the high turn-down and the confirmation as bits, for the loop */
      if (Lean)
        store(e->d47rTurnDownHigh + i,
              weight<V>(high, 1.0) + weight<V>(truth(load<V>(e->highTurnConfirm + i)), 2.0));
      else
        store(e->d47rTurnDownHigh + i, flag(high));
    });
    /* the count since a confirmation and its close, one bar after the other */
    int downsSinceConfirm = b->downsSinceConfirm;
    double confirmClose = b->confirmClose;
    for (int j = 0, i = 0; j <= b->snaps; j++) {
      if (j > 0) { /* the count and close before bar snapBar[j - 1] */
        b->snapRun[j - 1].downsSinceConfirm = downsSinceConfirm;
        b->snapRun[j - 1].confirmClose = confirmClose;
      }
      const int stop = j < b->snaps ? b->snapBar[j] - b->lo : b->n;
      /* the same from the bits, a word of bars at a time: a bar with neither
         a high turn-down nor a confirmation changes nothing and gives 0 */
      for (; Lean && i < stop; i += kWordBars) {
        const int len = stop - i < kWordBars ? stop - i : kWordBars;
        uint64_t bit[2], above = 0;
        weight_planes<2>(e->d47rTurnDownHigh + i, len, bit);
        for (uint64_t events = bit[0] | bit[1]; events; events &= events - 1) {
          const int k = lowest_bit(events), high = (int)(bit[0] >> k) & 1;
          const int confirm = (int)(bit[1] >> k) & 1;
          downsSinceConfirm = count_since_bits(downsSinceConfirm, confirm, high);
          const int first = high & (downsSinceConfirm == 1);
          confirmClose = confirm ? quiet_of(e->C[i + k]) : confirmClose;
          above |= (uint64_t)(first & (e->C[i + k] > confirmClose)) << k;
        }
        flags_of_bits(e->turnDownAboveConfirm + i, above, len);
      }
      if (Lean) i = stop;
      for (; i < stop; i++) {
        const bool high = truth(e->d47rTurnDownHigh[i]);
        const bool confirm = truth(e->highTurnConfirm[i]);
        downsSinceConfirm = count_since(downsSinceConfirm, confirm, high);
        const bool first = high & (downsSinceConfirm == 1);
        if (!Lean) e->firstTurnDownSinceConfirm[i] = flag(first);
        confirmClose = confirm ? quiet_of(e->C[i]) : confirmClose;
        e->turnDownAboveConfirm[i] = flag(first & (e->C[i] > confirmClose));
      }
    }
    b->downsSinceConfirm = downsSinceConfirm;
    b->confirmClose = confirmClose;
    return true;
  }

  /* -------------------------------------------- amount change and pullback rise */

  /*
** amountCopy = A; amountPrev = tdx_ref(amountCopy, 1); amountChange;
** amountPctAbs (the quotient scaled before the sign goes; 0 where it cannot
** be computed); amountPositive; amountJump = tdx_scalar_op(amountPctAbs, 30.0, 0).
** With RC1 = tdx_ref(C, 1), RC2 = tdx_ref(C, 2):
** closeUpTraded = tdx_and(C > RC1, amountPositive);
** upOnMildAmount = tdx_and(closeUpTraded, M), the mild growth
**     M = tdx_and(tdx_scalar_op(amountChange, 0.0, 0), tdx_not(amountJump));
** kBelow30Count2 = tdx_count(tdx_scalar_op(kdjK, 30.0, 1), 2);
** pullbackRise = tdx_and(tdx_and(tdx_and(upOnMildAmount, d47Down), deaUpNoTurn),
**     tdx_scalar_op(kBelow30Count2, 0.0, 0));
** then pullbackRiseFirst = tdx_and(pullbackRise, tdx_not(tdx_and(tdx_ref(pullbackRise, 1), Q))),
** Q the rising closes C > RC1 > RC2 (all three numbers).
*/
  template <bool Lean> static bool amount_and_pullback(Build * b) {
    Engine *e = b->e;
    const double *C = e->C, *K = e->kdjK, *A = e->A; /* amountCopy is A's bits */
    if (!Lean) std::memcpy(e->amountCopy, e->A, (size_t)b->n * sizeof(double));
    by_lanes<Wide>(b->n, 1, [&](auto v, int i) {
      typedef decltype(v) V;
      const V zero = splat<V>(0.0), nan = splat<V>(kNaN);
      const V thirty = splat<V>((double)30.0f), hundred = splat<V>((double)100.0f);
      const V a = load<V>(A + i), p = past<V>(b, A, i, 1);
      const V prev = select(num(p), p, nan);
      if (!Lean) store(e->amountPrev + i, prev);
      const V change = select(m_and(num(a), num(prev)), a - prev, nan);
      store(e->amountChange + i, change);
      const V pct = fabs_of(change / prev * hundred);
      const V pctAbs =
          select(m_or(m_or(m_not(num(prev)), prev <= zero), m_not(num(change))), zero, pct);
      if (!Lean) store(e->amountPctAbs + i, pctAbs);
      const auto positive = a > zero, jump = pctAbs > thirty;
      store(e->amountPositive + i, flag(positive));
      store(e->amountJump + i, flag(jump));

      const auto upTraded = m_and(load<V>(C + i) > past<V>(b, C, i, 1), positive);
      if (!Lean) store(e->closeUpTraded + i, flag(upTraded));
      const auto upMild = m_and(upTraded, m_and(change > zero, m_not(jump)));
      if (!Lean) store(e->upOnMildAmount + i, flag(upMild));
      const V lowK = flag(load<V>(K + i) < thirty) + flag(past<V>(b, K, i, 1) < thirty);
      if (!Lean) store(e->kBelow30Count2 + i, lowK);
      const auto rise = m_and(
          m_and(m_and(upMild, truth(load<V>(e->d47Down + i))), truth(load<V>(e->deaUpNoTurn + i))),
          lowK > zero);
      store(e->pullbackRise + i, flag(rise));
    });
    const double *rise = e->pullbackRise;
    by_lanes<Wide>(b->n, 2, [&](auto v, int i) {
      typedef decltype(v) V;
      const V c = load<V>(C + i), RC1 = past<V>(b, C, i, 1), RC2 = past<V>(b, C, i, 2);
      const auto Q = m_and(c > RC1, RC1 > RC2);
      const auto continues = m_and(truth(past<V>(b, rise, i, 1)), Q);
      answer(b, OXEL_SERIES_pullbackRiseFirst, e->pullbackRiseFirst, i,
             flag(m_and(truth(load<V>(rise + i)), m_not(continues))));
    });
    return true;
  }

  /* ---------------------------------------------------- down-on-amount alert */

  /*
** With RC1 = tdx_ref(C, 1):
** closeDownTraded = tdx_and(C < RC1, amountPositive);
** downOnMildAmount = tdx_and(closeDownTraded, M), M the mild growth as above;
** fallSignalAny = tdx_or(tdx_or(highTurn, turnDownAboveConfirm), highTurnConfirmed);
** downNearFallSignal = tdx_and(downOnMildAmount, tdx_scalar_op(tdx_count(fallSignalAny, 5), 0.0, 0)),
**     the count above 0 being "one of the last 5 bars";
** downDeaNegative = tdx_and(downOnMildAmount, tdx_and(d47Up, tdx_scalar_op(dea, 0.0, 1)));
** downOnAmountAlert = tdx_or(downNearFallSignal, downDeaNegative);
** then downOnAmountFirst = tdx_and(downOnAmountAlert, tdx_and(tdx_not(tdx_ref(downOnAmountAlert, 1)),
**     tdx_scalar_op(d47r, 40.0, 0))).
*/
  template <bool Lean> static bool down_on_amount(Build * b) {
    Engine *e = b->e;
    const double *C = e->C;
    const double *ht = e->highTurn, *td = e->turnDownAboveConfirm, *hc = e->highTurnConfirmed;
    by_lanes<Wide>(b->n, 4, [&](auto v, int i) {
      typedef decltype(v) V;
      const V zero = splat<V>(0.0);
      const auto downTraded =
          m_and(load<V>(C + i) < past<V>(b, C, i, 1), truth(load<V>(e->amountPositive + i)));
      if (!Lean) store(e->closeDownTraded + i, flag(downTraded));
      const auto mild =
          m_and(load<V>(e->amountChange + i) > zero, m_not(truth(load<V>(e->amountJump + i))));
      const auto downMild = m_and(downTraded, mild);
      if (!Lean) store(e->downOnMildAmount + i, flag(downMild));
      auto signal =
          m_or(m_or(truth(load<V>(ht + i)), truth(load<V>(td + i))), truth(load<V>(hc + i)));
      for (int k = 1; k < 5; k++)
        signal = m_or(signal, m_or(m_or(truth(past<V>(b, ht, i, k)), truth(past<V>(b, td, i, k))),
                                   truth(past<V>(b, hc, i, k))));
      const auto nearFall = m_and(downMild, signal);
      if (!Lean) store(e->downNearFallSignal + i, flag(nearFall));
      const auto deaNegative =
          m_and(m_and(downMild, truth(load<V>(e->d47Up + i))), load<V>(e->dea + i) < zero);
      if (!Lean) store(e->downDeaNegative + i, flag(deaNegative));
      store(e->downOnAmountAlert + i, flag(m_or(nearFall, deaNegative)));
    });
    const double *alert = e->downOnAmountAlert;
    by_lanes<Wide>(b->n, 1, [&](auto v, int i) {
      typedef decltype(v) V;
      const auto fresh = m_not(truth(past<V>(b, alert, i, 1)));
      const auto high = load<V>(e->d47r + i) > splat<V>((double)40.0f);
      answer(b, OXEL_SERIES_downOnAmountFirst, e->downOnAmountFirst, i,
             flag(m_and(m_and(truth(load<V>(alert + i)), fresh), high)));
    });
    return true;
  }

  /* ------------------------------------------------------------ construction */

  /* The build in stages (named in tdx_engine_seam.h), in the order they must run. */
  enum { kStageCount = STAGE_LAST };

  /* Lean: a windowed build, which leaves out the series that neither a
     later step nor an answer reads (every other series has its bits). */
  template <bool Lean> static bool run_stage(Build * b, int stage) {
    switch (stage) {
    case STAGE_MOMENTUM: return momentum_lines(b);
    case STAGE_REGIME: return trend_regime(b);
    case STAGE_STOCH47: return stochastic_47(b);
    case STAGE_TURNS: return stochastic_turns<Lean>(b);
    case STAGE_OVERHEAT: return overheat(b);
    case STAGE_CONFIRM: return high_turn_confirmation<Lean>(b);
    case STAGE_TURN_DOWN: return turn_down_after_confirm<Lean>(b);
    case STAGE_AMOUNT: return amount_and_pullback<Lean>(b);
    case STAGE_DOWN_ALERT: return down_on_amount<Lean>(b);
    default: return false;
    }
  }

  /* The most bars a build takes: the loops form bar numbers up to a few past
     n (n + 2 for the smoothed lines, i + kWide for the lanes), which must
     stay ints. No block of more bars can be allocated on a 32-bit build, so
     this only refuses what a 64-bit build could not finish anyway. */
  static const int kMaxBars = INT32_MAX - 64;

  static bool run_stages(Engine * e, int first, int last) {
    if (e->count > kMaxBars) return false;
    Build b = plain_build(e, first, last);
    bool ok = true;
    for (int stage = first; ok && stage <= last; stage++) ok = run_stage<false>(&b, stage);
    oxel_free(b.scratch);
    return ok;
  }

  /* This build's entry: stages first..last over the block, false when the
   scratch area cannot be had. */
  bool run_stages_entry(Engine * e, int first, int last) { return run_stages(e, first, last); }

  /* The window extremes as the stages compute them, for the engine's tests. */
  void fold_extremes_entry(const double *X, int n, const int *N, double *const *Y, int count,
                           bool high) {
    if (high)
      fold_extremes<true>(X, n, N, Y, count);
    else
      fold_extremes<false>(X, n, N, Y, count);
  }

  /* ------------------------------------------------------ the windowed build */

  /* Doubles of each temporary before its chunk: the window primitives over
     the inputs write up to 249 bars before it (tdx_hhv_llv over 250). */
  static_assert(kWindowTempFront >= 249 && (int)kWindowTemps == (int)kScratchSlots,
                "the windowed scratch");

  /* out[i] = the host's float of s[i] for the chunk's n bars: a NaN masked
     to +0.0 by its failed comparison with itself, then the narrowing, which
     rounds to nearest, four or two values at a time (host_float's bits).
     Streamed: past the cache, for answers too large to stay in it. */
  template <bool Streamed> static void host_floats(float *out, const double *s, int n) {
    int i = 0;
    if (Streamed)
      for (; i < n && ((uintptr_t)(out + i) & 15); i++) out[i] = host_float(s[i]);
#if defined(__AVX__)
    for (; i + 4 <= n; i += 4) {
      const __m256d v = _mm256_loadu_pd(s + i);
      const __m128 f = _mm256_cvtpd_ps(_mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_EQ_OQ)));
      if (Streamed)
        _mm_stream_ps(out + i, f);
      else
        _mm_storeu_ps(out + i, f);
    }
#elif defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
      __m128d a = _mm_loadu_pd(s + i), c = _mm_loadu_pd(s + i + 2);
      a = _mm_and_pd(a, _mm_cmpeq_pd(a, a));
      c = _mm_and_pd(c, _mm_cmpeq_pd(c, c));
      const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(c));
      if (Streamed)
        _mm_stream_ps(out + i, f);
      else
        _mm_storeu_ps(out + i, f);
    }
#endif
    for (; i + 2 <= n; i += 2) store_host_floats(out + i, load<v2d>(s + i));
    for (; i < n; i++) out[i] = host_float(s[i]);
  }

  /* out[i] = s[i] for the chunk's n bars, streamed likewise. */
  static void streamed_doubles(double *out, const double *s, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i < n && ((uintptr_t)(out + i) & 15); i++) out[i] = s[i];
    for (; i + 2 <= n; i += 2) _mm_stream_pd(out + i, _mm_loadu_pd(s + i));
#endif
    for (; i < n; i++) out[i] = s[i];
  }

  /* Answers of more bytes than this are streamed: they would not stay in
     the cache for their reader, and the build's windows stay in it. */
  static const size_t kStreamBytes = (size_t)8 << 20;

  /* The window w after a chunk of len bars: its margin and lookahead now
     those of the next chunk. */
  static void roll(double *w, int len) {
    std::memmove(w, w + len, (size_t)(kWindowMargin + kWindowAhead) * sizeof(double));
  }

  /*
** Resuming. A chunk starting at bar p reads, of what came before it, only
** what a checkpoint at p holds, and every value it holds is a function of
** the inputs of bars before p + kWindowAhead alone. So a build over inputs
** that first differ at bar f gives every bar from p on the bits of a fresh
** build whenever p <= f - kWindowAhead, and the bars before p are the old
** build's: the margin is 2 bars, set by the smoothed lines, which run two
** bars ahead; everything else a stage reads of the past is either the
** inputs themselves (read afresh, as a fresh build reads them), a look-back
** of at most 10 bars into the windows' margins (final values of bars before
** p), or a running value the checkpoint holds. Stage by stage (look-backs
** in bars before the bar computed):
**   - momentum: MACD and KDJ lines, 2 ahead (their running values after the
**     steps of bar p + 1, and the values they wrote of bars p and p + 1; of
**     bar p alone for J); the 9-bar extremes, 8 back in the inputs;
**     the three crossings, 1 back;
**   - regime: the 5- and 120-bar volume averages, 4 and 119 back in the
**     inputs; the 250-bar closing extremes, 249 back in the inputs; the
**     active regime, 2 back of their flags; the bands, 2 ahead; deaPositive,
**     none;
**   - the 47-bar stochastic: the extremes, 46 back in the inputs; k47, d47
**     and d47Slow, 2 ahead (values written of bars p and p + 1 for k47, of
**     bar p for d47, none for d47Slow);
**   - turns: 3 back of d47, 1 of d47r;
**   - overheat: the three 13-bar averages, 2 ahead; the 70-bar high, 69
**     back in the inputs; the 10-bar counts of the biases, 9 back; the
**     5-bar count of overheatOrUp, 4 back (its window is held like the
**     series');
**   - confirmation: 1 and 2 back; the 10-bar count of high turns, kept
**     running, 10 back and its value; the three counts since the last
**     event (a high turn, a MACD bar crossing, a DEA crossing), which reach
**     back without bound: their values before bar p;
**   - turn-down: 1 back; the count since the last confirmation and that
**     confirmation's close, without bound: their values before bar p;
**   - amount and pullback: 1 and 2 back;
**   - down alert: 4 back (the 5-bar count of the fall signals), 1 back.
** A build starts at the latest checkpoint p <= f - 2 it has, else at bar 0.
** The checkpoints are taken within the chunks: the passes split their
** serial loops at each checkpoint's bar (the same steps in the same order
** either way), and once the chunk is done its windows hold the final values
** of the margin's bars.
*/
  static void take_checkpoint(const Build *b, int j, const double *windows, size_t windowCount,
                              size_t win, double *record) {
    std::memcpy((void *)record, &b->snapRun[j], sizeof(Running));
    const size_t at = (size_t)(b->snapBar[j] - b->lo); /* bar p - kWindowMargin in a window */
    double *w = record + kCheckpointRunning;
    for (size_t k = 0; k < windowCount; k++, w += kCheckpointSpan)
      std::memcpy(w, windows + k * win + at, kCheckpointSpan * sizeof(double));
    std::memcpy(w, b->heat - kWindowMargin + at, kCheckpointSpan * sizeof(double));
    const Engine *e = b->e;
    const double *ahead[kAheadSeries] = {e->dif,       e->dea,      e->macdBar,    e->closeEma13,
                                         e->highEma20, e->lowEma20, e->avgPrice13, e->avgBias13,
                                         e->kdjK,      e->k47,      e->kdjJ,       e->d47};
    for (int k = 0; k < kAheadSeries; k++) {
      const size_t series = (size_t)(ahead[k] - kWindowMargin - windows) / win;
      for (int a = 0; a < kWindowAhead; a++)
        record[kCheckpointRunning + series * kCheckpointSpan + kWindowMargin + (size_t)a] =
            b->snapAhead[j][k][a];
    }
  }

#define OXEL_SAME_PLACE_(f) offsetof(Build, f) - offsetof(Build, lines) == offsetof(Running, f)
  static_assert(OXEL_SAME_PLACE_(weakSinceTurn) && OXEL_SAME_PLACE_(turnsSinceBarCross) &&
                    OXEL_SAME_PLACE_(firstsSinceDeaCross) && OXEL_SAME_PLACE_(turns10) &&
                    OXEL_SAME_PLACE_(downsSinceConfirm) && OXEL_SAME_PLACE_(confirmClose),
                "a checkpoint's running values as the build holds them");
#undef OXEL_SAME_PLACE_

  static void load_checkpoint(Build * b, const double *record, double *windows, size_t windowCount,
                              size_t win) {
    /* the build's running values lie as a Running's (checked below) */
    std::memcpy((void *)&b->lines, record, offsetof(Running, confirmClose) + sizeof(double));
    const double *w = record + kCheckpointRunning;
    for (size_t k = 0; k < windowCount; k++, w += kCheckpointSpan)
      std::memcpy(windows + k * win, w, kCheckpointSpan * sizeof(double));
    std::memcpy(b->heat - kWindowMargin, w, kCheckpointSpan * sizeof(double));
  }

  OXEL_WINDOWED_ENTRY_ {
    const int count = in->count;
    if (count <= 0 || count > kMaxBars || chunk < 1) return false;
    const int start = plan ? plan->from : 0;
    if (start < 0 || start >= count || (start > 0 && !plan->record)) return false;
    const size_t win = window_doubles(chunk);
    Build b = plain_build(e, 1, kStageCount);
    b.front = kWindowTempFront;
    b.stride = windowed_temp_doubles(chunk);
    /* the temporaries, then overheatOrUp's window, after the windows */
    b.scratch = windows + windowCount * win;
    b.heat = b.scratch + (size_t)kScratchSlots * b.stride + kWindowMargin;
    if (start > 0) load_checkpoint(&b, plan->record, windows, windowCount, win);
    int taken = 0;
    bool ok = true;
    const size_t valueBytes = form == OXEL_VALUES_DOUBLE ? sizeof(double) : sizeof(float);
    const bool streamed = (size_t)(count - start) * (size_t)answers * valueBytes > kStreamBytes;
    /* the answers their steps write straight into the rows (each asked
       once; streamed rows where the steps can stream, four bars wide) */
    static const int kStraight[] = {
        OXEL_SERIES_activeUp,          OXEL_SERIES_activeDown,        OXEL_SERIES_lowTurn,
        OXEL_SERIES_upOrHighTurn,      OXEL_SERIES_downOrLowTurn,     OXEL_SERIES_emaOverheat,
        OXEL_SERIES_overheatOrUpCount5, OXEL_SERIES_pullbackRiseFirst, OXEL_SERIES_downOnAmountFirst,
        OXEL_SERIES_deaPositive};
    int straight[OXEL_ENGINE_HOST_COUNT]; /* by answer: its series, or -1 */
    unsigned char asked[OXEL_SERIES_COUNT] = {}; /* by series: answers that ask it, up to 2 */
    int of[OXEL_ENGINE_HOST_COUNT];              /* by answer: its series */
    b.rowForm = form;
    b.rowStreamed = streamed ? 1 : 0;
#if defined(__AVX__)
    const bool straightStreamed = true;
#else
    const bool straightStreamed = false;
#endif
    for (int a = 0; a < answers && a < OXEL_ENGINE_HOST_COUNT; a++) {
      of[a] = (int)((size_t)(answer[a] - kWindowMargin - windows) / win);
      if (of[a] < OXEL_SERIES_COUNT && asked[of[a]] < 2) asked[of[a]]++;
    }
    for (int a = 0; a < answers && a < OXEL_ENGINE_HOST_COUNT; a++) {
      straight[a] = -1;
      if ((streamed && !straightStreamed) || of[a] >= OXEL_SERIES_COUNT || asked[of[a]] != 1)
        continue;
      for (int k : kStraight)
        if (of[a] == k) straight[a] = k;
    }
    for (int lo = start, len; ok && lo < count; lo += len) {
      len = count - lo < chunk ? count - lo : chunk;
      b.lo = lo;
      b.n = len;
      b.snaps = 0;
      while (plan && taken + b.snaps < plan->takes && plan->bars[taken + b.snaps] <= lo + len) {
        b.snapBar[b.snaps] = plan->bars[taken + b.snaps];
        b.snaps++;
      }
      /* the stages only read the inputs */
      e->C = const_cast<double *>(in->C + lo);
      e->H = const_cast<double *>(in->H + lo);
      e->L = const_cast<double *>(in->L + lo);
      e->O = const_cast<double *>(in->O + lo);
      e->V = const_cast<double *>(in->V + lo);
      e->A = const_cast<double *>(in->A + lo);
      for (int a = 0; a < answers; a++)
        if (straight[a] >= 0) b.row[straight[a]] = (char *)out[a] + (size_t)lo * valueBytes;
      for (int stage = 1; ok && stage <= kStageCount; stage++) ok = run_stage<true>(&b, stage);
      if (!ok) break;
      for (int a = 0; a < answers; a++) {
        if (straight[a] >= 0) continue;
        /* the lean build keeps the signal's copy only as the series it copies */
        const double *s = answer[a] == e->repeatedHighTurnSignal ? e->repeatedHighTurn : answer[a];
        if (form == OXEL_VALUES_DOUBLE && streamed)
          streamed_doubles((double *)out[a] + lo, s, len);
        else if (form == OXEL_VALUES_DOUBLE)
          std::memcpy((double *)out[a] + lo, s, (size_t)len * sizeof(double));
        else if (streamed)
          host_floats<true>((float *)out[a] + lo, s, len);
        else
          host_floats<false>((float *)out[a] + lo, s, len);
      }
      for (int j = 0; j < b.snaps; j++, taken++)
        take_checkpoint(&b, j, windows, windowCount, win, plan->records[taken]);
      if (count - lo > len) {
        for (size_t k = 0; k < windowCount; k++) roll(windows + k * win, len);
        roll(b.heat - kWindowMargin, len);
      }
    }
#if defined(__SSE2__)
    if (streamed) _mm_sfence(); /* the streamed stores before any that follow */
#endif
    return ok;
  }

} // namespace )
