/*
** tdx_prims.cpp: the series primitives.
** Stateless per-bar series operations named after the host's formula
** functions. Each result is bit-identical to the plain definition of its
** primitive (every window summed or scanned afresh), computed in double
** only, and every missing value written is the one quiet NaN, whatever NaN
** the arithmetic or the input produced. The window primitives reach the
** fresh-scan result in linear time; each says at its head why they agree.
**
** The window and shift primitives read earlier input bars after writing
** earlier outputs, and tdx_hhv, tdx_llv and tdx_count_dyn park intermediate
** values in their output, so for these the output must not be one of the
** inputs (no caller passes one).
*/
#include "tdx_core.h"
#include "tdx_recur.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__GNUC__)
#include "tdx_lanes.h" /* v2d: two bars in a register; v2m: their masks */
#endif

/*
** Compiled once for every processor (the functions of oxel.h) and, on x86,
** once more with AVX2 (OXEL_AVX2_BUILD) into the namespace oxel_prims_x4
** (tdx_wide.h), which the wide builds of the stages and of the direct set
** call: the same source, the same operations, hence the same bits.
*/
#if defined(OXEL_AVX2_BUILD)
namespace oxel_prims_x4 {
#endif

static const double INF = std::numeric_limits<double>::infinity();

/* Per-bar parameters at or above this are "every bar from bar 0" (or NaN). */
static const double TWO31 = 2147483648.0;

static inline bool is_nan(double v) { return v != v; }

static void fill(double *Y, int n, double v) {
  for (int i = 0; i < n; i++) Y[i] = v;
}

/* ------------------------------------------------------- moving averages */

/*
** tdx_ma gives each bar the sum of its window taken afresh from +0.0, newest
** value first, divided by N; in general that order fixes the last bit. Two
** ways reach that very double in linear time on the usual data.
**
** Whole numbers and short binary fractions (volumes, counts, volumes in
** lots as the host's floats hold them): call a value exact when it is a
** multiple of 1/256 with |256 x| <= L, L = floor(2^53 / (N + 1)). In units
** of 1/256 such values are integers, and in a window of them every partial
** sum of the fresh summation is one of magnitude at most N*L < 2^53, so no
** addition rounds (a power of two only moves the exponent) and the fresh
** sum is the true sum, whatever the order. Carried from bar to bar as
** s += (new - old), the sum stays true: the difference is a multiple of
** 1/256 within 2L/256 and the new sum one within N*L/256, both
** representable, so neither step rounds. Hence on
** a stretch of windows of exact values the running sum is the very number
** the fresh one is; neither is ever -0.0 (a sum is -0.0 only when both terms
** are, and both start from +0.0), so their bits agree. The newest bar whose
** value is not exact tells which windows those are; after the windows that
** hold it, the running sum starts again from a fresh sum.
**
** Every other window is summed afresh, MA_LANES neighbouring bars at once:
** step k adds X[i-k] to the sum of every bar i of the block, so each bar
** still sees X[i], X[i-1], ..., X[i-N+1] in that order, while the block's
** sums are independent chains that the processor overlaps. A NaN anywhere
** in a window leaves the sum NaN (NaN + x is NaN), which is exactly when the
** definition gives NaN, or when infinities of both signs meet and the sum
** itself becomes NaN.
*/
enum { MA_LANES = 16 };

static const double TWO52 = 4503599627370496.0;

/* The bound L, in units of 1/256, of the values the running sum of a window of N takes. */
static double ma_exact_bound(int N) { return (double)((INT64_C(1) << 53) / ((int64_t)N + 1)); }

/* The unit of the exact values: 1/256, the spacing of floats from 2^15 up. */
static const double MA_SCALE = 256.0;

/* 256 x is an integer with |256 x| <= L (L <= 2^52); the scaling is exact
   (a power of two; an overflow gives infinity, which fails). Below 2^52,
   a + 2^52 has no fraction bits left, so the round trip gives back a only
   when a is whole; at 2^52 itself it is exact. NaN and infinities fail the
   first test. This needs every double operation rounded to double, never
   to a wider format (checked at compile time in tdx_ma). */
static inline bool ma_exact(double x, double L) {
  const double a = abs_of(x) * MA_SCALE;
  return (a <= L) & ((a + TWO52) - TWO52 == a);
}

#if defined(__GNUC__)
/* x points at the oldest bar of the block; out gets its MA_LANES window sums.
   Kept out of line: inlined into tdx_ma, its eight sums spill to memory. */
#if defined(__AVX__)
/* The wide build: the same sixteen chains four to a register, so that four
   registers hold them and four are left for the loads (a 32-bit build has
   eight; sixteen two-lane sums spill there). */
__attribute__((noinline)) static void ma_block_sums(const double *x, int N, double *out) {
  v4d s0 = {0.0, 0.0, 0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
  for (int k = 0; k < N; k++) {
    const double *p = x - k;
    s0 += load<v4d>(p);
    s1 += load<v4d>(p + 4);
    s2 += load<v4d>(p + 8);
    s3 += load<v4d>(p + 12);
  }
  store(out, s0);
  store(out + 4, s1);
  store(out + 8, s2);
  store(out + 12, s3);
}
#else
__attribute__((noinline)) static void ma_block_sums(const double *x, int N, double *out) {
  v2d s0 = {0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  for (int k = 0; k < N; k++) {
    const double *p = x - k;
    s0 += load<v2d>(p);
    s1 += load<v2d>(p + 2);
    s2 += load<v2d>(p + 4);
    s3 += load<v2d>(p + 6);
    s4 += load<v2d>(p + 8);
    s5 += load<v2d>(p + 10);
    s6 += load<v2d>(p + 12);
    s7 += load<v2d>(p + 14);
  }
  const v2d s[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  std::memcpy(out, s, sizeof s);
}
#endif

/* ma_exact of all MA_LANES values at x. */
static bool ma_lanes_exact(const double *x, double L) {
  const v2d two52 = {TWO52, TWO52}, lim = {L, L}, scale = {MA_SCALE, MA_SCALE};
  v2m ok = {-1, -1};
  for (int j = 0; j < MA_LANES; j += 2) {
    const v2d a = fabs_of(load<v2d>(x + j)) * scale;
    ok &= (v2m)(a <= lim) & (v2m)((a + two52) - two52 == a);
  }
  return (ok[0] & ok[1]) == -1;
}

/* Y[j] = sums[j] / dN for the block, a NaN made the quiet NaN. */
static void ma_store(const double *sums, double dN, double *Y) {
  const v2d d = {dN, dN};
  for (int j = 0; j < MA_LANES; j += 2) store(Y + j, quiet_of(load<v2d>(sums + j) / d));
}

/* Y[0] = a / dN and Y[1] = b / dN, in one division. */
static inline void ma_put2(double a, double b, double dN, double *Y) {
  const v2d v = {a, b}, d = {dN, dN}, q = v / d;
  std::memcpy(Y, &q, sizeof q);
}
#else
static void ma_block_sums(const double *x, int N, double *out) {
  double s[MA_LANES] = {0.0};
  for (int k = 0; k < N; k++)
    for (int j = 0; j < MA_LANES; j++) s[j] += x[j - k];
  std::memcpy(out, s, sizeof s);
}

static bool ma_lanes_exact(const double *x, double L) {
  int ok = 1;
  for (int j = 0; j < MA_LANES; j++) ok &= ma_exact(x[j], L);
  return ok;
}

static void ma_store(const double *sums, double dN, double *Y) {
  for (int j = 0; j < MA_LANES; j++) Y[j] = quiet_of(sums[j] / dN);
}

static inline void ma_put2(double a, double b, double dN, double *Y) {
  Y[0] = a / dN;
  Y[1] = b / dN;
}
#endif

static double ma_one(const double *X, int i, int N) {
  double sum = 0.0;
  for (int k = 0; k < N; k++) sum += X[i - k];
  return sum;
}

/* The newest bar of from..to-1 whose value is not exact, or -1. */
static int ma_last_inexact(const double *X, int from, int to, double L) {
  for (int k = to - 1; k >= from; k--)
    if (!ma_exact(X[k], L)) return k;
  return -1;
}

struct MaRun {
  int last;    /* the newest bar so far whose value is not exact, or -1 */
  bool synced; /* s is the sum of the previous bar's window, all exact */
  double s;
};

/*
** Bars i..i+m-1 (m <= MA_LANES) on the running path: when none of their
** windows holds a value that is not exact, writes their averages to Y and
** returns true (they are finite, so no NaN to make quiet). Otherwise
** returns false, and the running sum is taken afresh at the next window
** without such a value. The sums go out in pairs, one division for two.
*/
static bool ma_run(MaRun *r, const double *X, int i, int m, int N, double L, double dN, double *Y) {
  /* after a block summed afresh the values are seldom whole, and the scan
     from the newest mostly stops at its first value; else the lanes first */
  if (!r->synced || m < MA_LANES || !ma_lanes_exact(X + i, L)) {
    const int k = ma_last_inexact(X, i, i + m, L);
    r->last = k >= 0 ? k : r->last;
  }
  if (r->last > i - N) {
    r->synced = false;
    return false;
  }
  const double *x = X + i;
  double s = r->synced ? r->s + (x[0] - x[-N]) : ma_one(X, i, N);
  int j = 0;
  if (N >= 3) {
    /* two bars a step: the sum two bars on adds the two differences at
       once, one addition on the chain from pair to pair. Their sum is a
       multiple of 1/256 of at most 4L such units, 4L <= 2^53 (N + 1 >= 4),
       so nothing rounds and every sum is the true one as before (and not
       -0.0: the sum added to is not) */
    for (; j + 1 < m; j += 2) {
      const double a = x[j + 1] - x[j + 1 - N], t = s + a;
      ma_put2(s, t, dN, Y + j);
      s = j + 2 < m ? s + (a + (x[j + 2] - x[j + 2 - N])) : t;
    }
  }
  for (; j + 1 < m; j += 2) {
    const double t = s + (x[j + 1] - x[j + 1 - N]);
    ma_put2(s, t, dN, Y + j);
    s = j + 2 < m ? t + (x[j + 2] - x[j + 2 - N]) : t;
  }
  if (j < m) Y[j] = s / dN;
  r->s = s;
  r->synced = true;
  return true;
}

void tdx_ma(const double *X, int n, int N, double *Y) {
  static_assert(FLT_EVAL_METHOD == 0, "tdx_ma needs doubles evaluated as doubles");
  if (n <= 0) return;
  if (N <= 0 || N > n) {
    fill(Y, n, kNaN);
    return;
  }
  const double dN = (double)N, L = ma_exact_bound(N);
  fill(Y, N - 1, kNaN);
  MaRun r = {ma_last_inexact(X, 0, N - 1, L), false, 0.0};
  int i = N - 1;
  for (; n - i >= MA_LANES; i += MA_LANES) {
    if (ma_run(&r, X, i, MA_LANES, N, L, dN, Y + i)) continue;
    double sums[MA_LANES];
    ma_block_sums(X + i, N, sums);
    ma_store(sums, dN, Y + i);
  }
  const int m = n - i;
  if (m > 0 && !ma_run(&r, X, i, m, N, L, dN, Y + i))
    for (int j = 0; j < m; j++) Y[i + j] = quiet_of(ma_one(X, i + j, N) / dN);
}

/* The recurrences themselves are the steps in tdx_recur.h. */
void tdx_ema(const double *X, int n, int N, double *Y) {
  if (n <= 0) return;
  if (N <= 0) {
    fill(Y, n, kNaN);
    return;
  }
  EmaStep e = ema_start(N);
  for (int i = 0; i < n; i++) Y[i] = ema_next(&e, X[i]);
}

void tdx_sma(const double *X, int n, int N, int M, double *Y) {
  if (n <= 0) return;
  if (N <= 0 || M <= 0 || M > N) {
    fill(Y, n, kNaN);
    return;
  }
  SmaStep s = sma_start(N, M);
  for (int i = 0; i < n; i++) Y[i] = sma_next(&s, X[i]);
}

/* -------------------------------------------------------- window extremes */

/*
** The fresh scan of a window, oldest bar first, keeps a new value only when
** it is strictly greater (HHV) or smaller (LLV) than the one kept; so the
** result is the extreme value, and among equal values (only +0.0 and -0.0
** differ in their bits) the oldest one. That "oldest extreme" is an
** associative fold: keep(older, newer) takes newer only when strictly
** better. NaN is skipped; a window without any number gives NaN.
**
** Placeholders: "nothing yet" is -inf for HHV (+inf for LLV). It never wins
** against a number, and when the best number is itself -inf the two have
** the same bits, so the fold over placeholders and numbers gives the fresh
** scan's value whenever the window holds a number; whether it does is
** decided separately from the newest bar holding a number.
*/
/* Strictly better: greater for HHV, smaller for LLV; false when either is NaN. */
template <bool HIGH> static inline bool beats(double a, double b) { return HIGH ? a > b : a < b; }

/* The fold step; NaN in newer keeps older. */
template <bool HIGH> static inline double keep_newer_if_better(double older, double newer) {
  return beats<HIGH>(newer, older) ? newer : older;
}

/* The same step written so that NaN in older keeps newer. */
template <bool HIGH> static inline double keep_older_unless_beaten(double older, double newer) {
  return HIGH ? (older >= newer ? older : newer) : (older <= newer ? older : newer);
}

/*
** Windows of w bars, van Herk/Gil-Werman: the bars are cut into blocks of w;
** a window ending in block b is the tail of block b-1 plus the head of block
** b. The tails of block b-1 are folded backwards and parked in Y at the bars
** whose windows start there; a forward pass folds the heads and combines.
** Two folds per bar whatever w and whatever the data.
*/
template <bool HIGH, bool NANS = true> struct Extreme {
  const double *X;
  double *Y;
  std::ptrdiff_t last; /* newest bar so far holding a number (NANS only) */
  double acc;          /* the fold running in the current phase */

  static double none() { return HIGH ? -INF : INF; }
  void head_step(std::ptrdiff_t i) { /* block 0: windows cut at bar 0 */
    const double x = X[i];
    acc = keep_newer_if_better<HIGH>(acc, x);
    if (NANS) {
      last = is_nan(x) ? last : i;
      Y[i] = last >= 0 ? acc : kNaN;
    } else {
      Y[i] = acc;
    }
  }
  void tail_step(std::ptrdiff_t j) { acc = keep_older_unless_beaten<HIGH>(X[j], acc); }
  void tail_park(std::ptrdiff_t j, std::ptrdiff_t w) {
    acc = keep_older_unless_beaten<HIGH>(X[j], acc);
    Y[j + w - 1] = acc;
  }
  void block_step(std::ptrdiff_t i, std::ptrdiff_t w) {
    const double x = X[i];
    acc = keep_newer_if_better<HIGH>(acc, x);
    const double v = keep_newer_if_better<HIGH>(Y[i], acc);
    if (NANS) {
      last = is_nan(x) ? last : i;
      Y[i] = last > i - w ? v : kNaN;
    } else {
      Y[i] = v;
    }
  }
};

/*
** A series without NaN holds a number at every bar, so the newest bar
** holding one is the bar itself and every window holds one: its folds need
** not follow that bar (NANS false), which on a 32-bit build frees the
** registers the bar numbers took. The answers are the same steps' values.
*/
static bool has_nan(const double *X, int n) {
  int i = 0;
#if defined(__GNUC__)
  v2m any = {0, 0};
  for (; i + 4 <= n; i += 4)
    any = m_or(any, m_or(m_not(num(load<v2d>(X + i))), m_not(num(load<v2d>(X + i + 2)))));
  if (any[0] | any[1]) return true;
#endif
  for (; i < n; i++)
    if (is_nan(X[i])) return true;
  return false;
}

/*
** One or more series with the same window, run in lockstep: each series
** takes exactly the steps it would take alone, and the loops are shared,
** so that the independent folds overlap. Bar numbers are the machine's own
** width (half the registers of 64-bit ones on a 32-bit build, where the
** four folds of the direct set would spill): every one formed is at most n,
** the ends of a block taken as nn - start > w ? ... so that start + w is
** formed only below nn.
*/
template <class... S> static void window_extremes(int n, int N, S &...s) {
  typedef std::ptrdiff_t Bar;
  const Bar nn = n, w = N;
  ((assert(s.X != s.Y), s.last = -1, s.acc = s.none()), ...);
  const Bar head = w < nn ? w : nn;
  for (Bar i = 0; i < head; i++) (s.head_step(i), ...);

  for (Bar start = w; start < nn; start = nn - start > w ? start + w : nn) {
    const Bar end = nn - start > w ? start + w : nn;
    /* Tail folds: tail(j) = X[j..start-1], parked at Y[j+w-1]. */
    if (nn - start > w - 1) ((s.Y[start + w - 1] = s.none()), ...); /* the empty tail */
    ((s.acc = s.none()), ...);
    const Bar lowest = start - w + 1;
    const Bar parkFrom = nn - w < start - 1 ? nn - w : start - 1;
    Bar j = start - 1;
    for (; j > parkFrom; j--) (s.tail_step(j), ...);
    for (; j >= lowest; j--) (s.tail_park(j, w), ...);
    /* Head folds, combined with the parked tails. */
    ((s.acc = s.none()), ...);
    for (Bar i = start; i < end; i++) (s.block_step(i, w), ...);
  }
}

template <bool HIGH> static void window_extreme(const double *X, int n, int N, double *Y) {
  if (!has_nan(X, n)) {
    Extreme<HIGH, false> s = {X, Y, -1, 0.0};
    window_extremes(n, N, s);
    return;
  }
  Extreme<HIGH> s = {X, Y, -1, 0.0};
  window_extremes(n, N, s);
}

void tdx_hhv(const double *X, int n, int N, double *Y) {
  if (n <= 0) return;
  if (N <= 0) {
    fill(Y, n, kNaN);
    return;
  }
  window_extreme<true>(X, n, N, Y);
}

void tdx_llv(const double *X, int n, int N, double *Y) {
  if (n <= 0) return;
  if (N <= 0) {
    fill(Y, n, kNaN);
    return;
  }
  window_extreme<false>(X, n, N, Y);
}

/* tdx_hhv(H, n, N, HH) and tdx_llv(L, n, N, LL) in one pass. */
void tdx_hhv_llv(const double *H, const double *L, int n, int N, double *HH, double *LL) {
  if (n <= 0) return;
  if (N <= 0) {
    fill(HH, n, kNaN);
    fill(LL, n, kNaN);
    return;
  }
  if (!has_nan(H, n) && !has_nan(L, n)) {
    Extreme<true, false> hi = {H, HH, -1, 0.0};
    Extreme<false, false> lo = {L, LL, -1, 0.0};
    window_extremes(n, N, hi, lo);
    return;
  }
  Extreme<true> hi = {H, HH, -1, 0.0};
  Extreme<false> lo = {L, LL, -1, 0.0};
  window_extremes(n, N, hi, lo);
}

/* Two pairs of extremes over one window, their four folds in lockstep. */
void tdx_hhv_llv_pair(const double *H, const double *L, const double *X, int n, int N, double *HH,
                      double *LL, double *XH, double *XL) {
  if (n <= 0) return;
  if (N <= 0) {
    fill(HH, n, kNaN);
    fill(LL, n, kNaN);
    fill(XH, n, kNaN);
    fill(XL, n, kNaN);
    return;
  }
  if (!has_nan(H, n) && !has_nan(L, n) && !has_nan(X, n)) {
    Extreme<true, false> hi = {H, HH, -1, 0.0}, xhi = {X, XH, -1, 0.0};
    Extreme<false, false> lo = {L, LL, -1, 0.0}, xlo = {X, XL, -1, 0.0};
    window_extremes(n, N, hi, lo, xhi, xlo);
    return;
  }
  Extreme<true> hi = {H, HH, -1, 0.0}, xhi = {X, XH, -1, 0.0};
  Extreme<false> lo = {L, LL, -1, 0.0}, xlo = {X, XL, -1, 0.0};
  window_extremes(n, N, hi, lo, xhi, xlo);
}

/*
** Start bar of the per-bar window of tdx_hhv_dyn/tdx_llv_dyn at bar i
** (t+1 bars, t = P truncated), or -1 when the bar gives NaN (P NaN or
** negative). P is compared as a double before any conversion.
*/
static inline int64_t dyn_extreme_start(double p, int64_t i) {
  if (!(p >= 0.0)) return -1;
  if (p >= TWO31) return 0;
  const int64_t t = (int32_t)p; /* 0 <= p < 2^31: an exact truncation, in SSE2 */
  return i - t > 0 ? i - t : 0;
}

/*
** Per-bar windows all end at the current bar, so they are answered from a
** stack of candidates: the bars k holding a number that no newer number
** beats, i.e. X[k] is at least every number of X[k+1..i] (at least: an
** older equal value wins). Bar indices rise and values fall (HHV) from
** bottom to top. For a window [s, i] the fresh scan's result is the oldest
** candidate at or after s: it is at least everything newer, and every
** number in [s, k) was beaten by a newer one, hence is strictly worse. The
** candidate is found by galloping down from the top, so the cost is
** O(log t) per bar and O(n log n) at worst; the pushes are O(n) in all.
**
** The stack is scratch from the allocation seam; should that fail, the
** windows are scanned afresh, which gives the same values.
*/
static int64_t oldest_candidate(const int32_t *stk, int64_t top, int64_t s) {
  /* stk[top] >= s; find the smallest pos with stk[pos] >= s. */
  int64_t hi = top, step = 1;
  while (hi - step >= 0 && stk[hi - step] >= s) {
    hi -= step;
    step *= 2;
  }
  int64_t lo = hi - step; /* stk[lo] < s, or lo < 0 */
  if (lo < -1) lo = -1;
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (stk[mid] >= s)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

template <bool HIGH>
static void dyn_extreme_stack(const double *X, int n, const double *P, double *Y, int32_t *stk) {
  int32_t top = -1;
  for (int32_t i = 0; i < n; i++) {
    const double x = X[i];
    if (!is_nan(x)) {
      while (top >= 0 && beats<HIGH>(x, X[stk[top]])) top--;
      stk[++top] = i;
    }
    const int64_t s = dyn_extreme_start(P[i], i);
    if (s < 0 || top < 0 || stk[top] < s)
      Y[i] = kNaN;
    else
      Y[i] = X[stk[s == 0 ? 0 : oldest_candidate(stk, top, s)]];
  }
}

template <bool HIGH>
static void dyn_extreme_scan(const double *X, int n, const double *P, double *Y) {
  for (int64_t i = 0; i < n; i++) {
    const int64_t s = dyn_extreme_start(P[i], i);
    double v = kNaN;
    for (int64_t k = s; s >= 0 && k <= i; k++)
      if (!is_nan(X[k]) && (is_nan(v) || beats<HIGH>(X[k], v))) v = X[k];
    Y[i] = v;
  }
}

template <bool HIGH> static void dyn_extreme(const double *X, int n, const double *P, double *Y) {
  if (n <= 0) return;
  int32_t *stk = (int32_t *)oxel_malloc((size_t)n, sizeof(int32_t));
  if (stk) {
    dyn_extreme_stack<HIGH>(X, n, P, Y, stk);
    oxel_free(stk);
  } else {
    dyn_extreme_scan<HIGH>(X, n, P, Y);
  }
}

void tdx_hhv_dyn(const double *X, int n, const double *P, double *Y) {
  dyn_extreme<true>(X, n, P, Y);
}

void tdx_llv_dyn(const double *X, int n, const double *P, double *Y) {
  dyn_extreme<false>(X, n, P, Y);
}

/* ------------------------------------------------------------ references */

/* A negative shift would look at later bars; no bar gives a value then. */
void tdx_ref(const double *X, int n, int s, double *Y) {
  if (n <= 0) return;
  if (s < 0 || s >= n) {
    fill(Y, n, kNaN);
    return;
  }
  fill(Y, s, kNaN);
  for (int i = s; i < n; i++) Y[i] = quiet_of(X[i - s]);
}

/*
** Shift of bar i: NaN, 2^31 and above give NaN; a shift that truncates to -1
** or less would look at later bars and gives NaN too (the same choice as
** tdx_ref). Compared as a double before the conversion.
*/
void tdx_ref_dyn(const double *X, int n, const double *S, double *Y) {
  if (n <= 0) return;
  for (int64_t i = 0; i < n; i++) {
    const double sh = S[i];
    if (!(sh > -1.0 && sh < TWO31)) { /* NaN fails both */
      Y[i] = kNaN;
      continue;
    }
    const int64_t t = (int32_t)sh; /* -1 < sh < 2^31: 0 <= t < 2^31 */
    Y[i] = i - t < 0 ? kNaN : quiet_of(X[i - t]);
  }
}

/* ----------------------------------------------------------------- counts */

/* A running count: the bar entering the window is added, the one leaving it taken off. */
void tdx_count(const double *C, int n, int N, double *Y) {
  if (n <= 0) return;
  if (N <= 0) {
    fill(Y, n, 0.0);
    return;
  }
  int32_t cnt = 0;
  const int head = N < n ? N : n;
  for (int i = 0; i < head; i++) {
    cnt += truth(C[i]);
    Y[i] = (double)cnt;
  }
  for (int i = head; i < n; i++) {
    cnt += (int32_t)truth(C[i]) - (int32_t)truth(C[i - N]);
    Y[i] = (double)cnt;
  }
}

/*
** First index of the window of tdx_count_dyn at bar i (the t newest bars),
** or i+1 for an empty window (p <= 0, or 0 < p < 1).
*/
static inline int64_t dyn_count_start(double p, int64_t i) {
  if (is_nan(p) || p >= TWO31) return 0;
  if (!(p >= 1.0)) return i + 1;
  const int64_t t = (int32_t)p; /* 1 <= p < 2^31 */
  return i - t + 1 > 0 ? i - t + 1 : 0;
}

/*
** Prefix counts: Y first holds pre(i), the number of true bars in 0..i; then
** the bars are finished from the newest down, each from pre(i) - pre(a-1),
** a the window's first bar. Bar i reads only pre values at or before i,
** which are still in place because the pass runs downward. Counts are whole
** numbers below 2^31, exact in a double, so the difference is exact.
*/
void tdx_count_dyn(const double *C, int n, const double *P, double *Y) {
  if (n <= 0) return;
  int32_t cnt = 0;
  for (int i = 0; i < n; i++) {
    cnt += truth(C[i]);
    Y[i] = (double)cnt;
  }
  for (int64_t i = (int64_t)n - 1; i >= 0; i--) {
    const int64_t a = dyn_count_start(P[i], i);
    if (a > i)
      Y[i] = 0.0;
    else if (a > 0)
      Y[i] = Y[i] - Y[a - 1];
  }
}

void tdx_barslast(const double *C, int n, double *Y) {
  if (n <= 0) return;
  std::ptrdiff_t last = -1; /* the machine's width: a 32-bit build converts it in SSE2 */
  for (std::ptrdiff_t i = 0; i < n; i++) {
    last = truth(C[i]) ? i : last;
    Y[i] = last < 0 ? kNaN : (double)(i - last);
  }
}

/* ------------------------------------------------------------- conditions */

void tdx_cross(const double *A, const double *B, int n, double *Y) {
  if (n <= 0) return;
  Y[0] = 0.0;
  for (int i = 1; i < n; i++) {
    const double a0 = A[i - 1], b0 = B[i - 1], a1 = A[i], b1 = B[i];
    const bool numbers = (a0 == a0) & (b0 == b0) & (a1 == a1) & (b1 == b1);
    Y[i] = flag(numbers & (a0 <= b0 + cross_margin(b0)) & (a1 > b1 + cross_margin(b1)));
  }
}

void tdx_valuewhen(const double *C, const double *X, int n, double *Y) {
  if (n <= 0) return;
  double carried = kNaN;
  for (int i = 0; i < n; i++) {
    if (truth(C[i])) carried = quiet_of(X[i]);
    Y[i] = carried;
  }
}

/* Comparisons with NaN on either side are false, which gives 0 as required. */
void tdx_scalar_op(const double *X, int n, double x, int op, double *Y) {
  if (n <= 0) return;
  switch (op) {
  case 0:
    for (int i = 0; i < n; i++) Y[i] = flag(X[i] > x);
    break;
  case 1:
    for (int i = 0; i < n; i++) Y[i] = flag(X[i] < x);
    break;
  case 2:
    for (int i = 0; i < n; i++) Y[i] = flag(X[i] >= x);
    break;
  case 3:
    for (int i = 0; i < n; i++) Y[i] = flag(X[i] <= x);
    break;
  default:
    for (int i = 0; i < n; i++) Y[i] = flag(X[i] == x);
    break;
  }
}

void tdx_and(const double *A, const double *B, int n, double *Y) {
  for (int i = 0; i < n; i++) Y[i] = flag(truth(A[i]) & truth(B[i]));
}

void tdx_or(const double *A, const double *B, int n, double *Y) {
  for (int i = 0; i < n; i++) Y[i] = flag(truth(A[i]) | truth(B[i]));
}

void tdx_not(const double *A, int n, double *Y) {
  for (int i = 0; i < n; i++) Y[i] = flag(!truth(A[i]));
}

/*
** 10^d as a double: the double nearest to 10^d, from a table of decimal
** literals (which the compiler rounds correctly), so that no run-time
** library's power function can change a last bit between builds; beyond the
** table 10^d is below half the smallest double (0) or above the largest (inf).
*/
static const double POW10_FROM_M323[] = {
    1e-323, 1e-322, 1e-321, 1e-320, 1e-319, 1e-318, 1e-317, 1e-316, 1e-315, 1e-314, 1e-313, 1e-312,
    1e-311, 1e-310, 1e-309, 1e-308, 1e-307, 1e-306, 1e-305, 1e-304, 1e-303, 1e-302, 1e-301, 1e-300,
    1e-299, 1e-298, 1e-297, 1e-296, 1e-295, 1e-294, 1e-293, 1e-292, 1e-291, 1e-290, 1e-289, 1e-288,
    1e-287, 1e-286, 1e-285, 1e-284, 1e-283, 1e-282, 1e-281, 1e-280, 1e-279, 1e-278, 1e-277, 1e-276,
    1e-275, 1e-274, 1e-273, 1e-272, 1e-271, 1e-270, 1e-269, 1e-268, 1e-267, 1e-266, 1e-265, 1e-264,
    1e-263, 1e-262, 1e-261, 1e-260, 1e-259, 1e-258, 1e-257, 1e-256, 1e-255, 1e-254, 1e-253, 1e-252,
    1e-251, 1e-250, 1e-249, 1e-248, 1e-247, 1e-246, 1e-245, 1e-244, 1e-243, 1e-242, 1e-241, 1e-240,
    1e-239, 1e-238, 1e-237, 1e-236, 1e-235, 1e-234, 1e-233, 1e-232, 1e-231, 1e-230, 1e-229, 1e-228,
    1e-227, 1e-226, 1e-225, 1e-224, 1e-223, 1e-222, 1e-221, 1e-220, 1e-219, 1e-218, 1e-217, 1e-216,
    1e-215, 1e-214, 1e-213, 1e-212, 1e-211, 1e-210, 1e-209, 1e-208, 1e-207, 1e-206, 1e-205, 1e-204,
    1e-203, 1e-202, 1e-201, 1e-200, 1e-199, 1e-198, 1e-197, 1e-196, 1e-195, 1e-194, 1e-193, 1e-192,
    1e-191, 1e-190, 1e-189, 1e-188, 1e-187, 1e-186, 1e-185, 1e-184, 1e-183, 1e-182, 1e-181, 1e-180,
    1e-179, 1e-178, 1e-177, 1e-176, 1e-175, 1e-174, 1e-173, 1e-172, 1e-171, 1e-170, 1e-169, 1e-168,
    1e-167, 1e-166, 1e-165, 1e-164, 1e-163, 1e-162, 1e-161, 1e-160, 1e-159, 1e-158, 1e-157, 1e-156,
    1e-155, 1e-154, 1e-153, 1e-152, 1e-151, 1e-150, 1e-149, 1e-148, 1e-147, 1e-146, 1e-145, 1e-144,
    1e-143, 1e-142, 1e-141, 1e-140, 1e-139, 1e-138, 1e-137, 1e-136, 1e-135, 1e-134, 1e-133, 1e-132,
    1e-131, 1e-130, 1e-129, 1e-128, 1e-127, 1e-126, 1e-125, 1e-124, 1e-123, 1e-122, 1e-121, 1e-120,
    1e-119, 1e-118, 1e-117, 1e-116, 1e-115, 1e-114, 1e-113, 1e-112, 1e-111, 1e-110, 1e-109, 1e-108,
    1e-107, 1e-106, 1e-105, 1e-104, 1e-103, 1e-102, 1e-101, 1e-100, 1e-99,  1e-98,  1e-97,  1e-96,
    1e-95,  1e-94,  1e-93,  1e-92,  1e-91,  1e-90,  1e-89,  1e-88,  1e-87,  1e-86,  1e-85,  1e-84,
    1e-83,  1e-82,  1e-81,  1e-80,  1e-79,  1e-78,  1e-77,  1e-76,  1e-75,  1e-74,  1e-73,  1e-72,
    1e-71,  1e-70,  1e-69,  1e-68,  1e-67,  1e-66,  1e-65,  1e-64,  1e-63,  1e-62,  1e-61,  1e-60,
    1e-59,  1e-58,  1e-57,  1e-56,  1e-55,  1e-54,  1e-53,  1e-52,  1e-51,  1e-50,  1e-49,  1e-48,
    1e-47,  1e-46,  1e-45,  1e-44,  1e-43,  1e-42,  1e-41,  1e-40,  1e-39,  1e-38,  1e-37,  1e-36,
    1e-35,  1e-34,  1e-33,  1e-32,  1e-31,  1e-30,  1e-29,  1e-28,  1e-27,  1e-26,  1e-25,  1e-24,
    1e-23,  1e-22,  1e-21,  1e-20,  1e-19,  1e-18,  1e-17,  1e-16,  1e-15,  1e-14,  1e-13,  1e-12,
    1e-11,  1e-10,  1e-9,   1e-8,   1e-7,   1e-6,   1e-5,   1e-4,   1e-3,   1e-2,   1e-1,   1e0,
    1e1,    1e2,    1e3,    1e4,    1e5,    1e6,    1e7,    1e8,    1e9,    1e10,   1e11,   1e12,
    1e13,   1e14,   1e15,   1e16,   1e17,   1e18,   1e19,   1e20,   1e21,   1e22,   1e23,   1e24,
    1e25,   1e26,   1e27,   1e28,   1e29,   1e30,   1e31,   1e32,   1e33,   1e34,   1e35,   1e36,
    1e37,   1e38,   1e39,   1e40,   1e41,   1e42,   1e43,   1e44,   1e45,   1e46,   1e47,   1e48,
    1e49,   1e50,   1e51,   1e52,   1e53,   1e54,   1e55,   1e56,   1e57,   1e58,   1e59,   1e60,
    1e61,   1e62,   1e63,   1e64,   1e65,   1e66,   1e67,   1e68,   1e69,   1e70,   1e71,   1e72,
    1e73,   1e74,   1e75,   1e76,   1e77,   1e78,   1e79,   1e80,   1e81,   1e82,   1e83,   1e84,
    1e85,   1e86,   1e87,   1e88,   1e89,   1e90,   1e91,   1e92,   1e93,   1e94,   1e95,   1e96,
    1e97,   1e98,   1e99,   1e100,  1e101,  1e102,  1e103,  1e104,  1e105,  1e106,  1e107,  1e108,
    1e109,  1e110,  1e111,  1e112,  1e113,  1e114,  1e115,  1e116,  1e117,  1e118,  1e119,  1e120,
    1e121,  1e122,  1e123,  1e124,  1e125,  1e126,  1e127,  1e128,  1e129,  1e130,  1e131,  1e132,
    1e133,  1e134,  1e135,  1e136,  1e137,  1e138,  1e139,  1e140,  1e141,  1e142,  1e143,  1e144,
    1e145,  1e146,  1e147,  1e148,  1e149,  1e150,  1e151,  1e152,  1e153,  1e154,  1e155,  1e156,
    1e157,  1e158,  1e159,  1e160,  1e161,  1e162,  1e163,  1e164,  1e165,  1e166,  1e167,  1e168,
    1e169,  1e170,  1e171,  1e172,  1e173,  1e174,  1e175,  1e176,  1e177,  1e178,  1e179,  1e180,
    1e181,  1e182,  1e183,  1e184,  1e185,  1e186,  1e187,  1e188,  1e189,  1e190,  1e191,  1e192,
    1e193,  1e194,  1e195,  1e196,  1e197,  1e198,  1e199,  1e200,  1e201,  1e202,  1e203,  1e204,
    1e205,  1e206,  1e207,  1e208,  1e209,  1e210,  1e211,  1e212,  1e213,  1e214,  1e215,  1e216,
    1e217,  1e218,  1e219,  1e220,  1e221,  1e222,  1e223,  1e224,  1e225,  1e226,  1e227,  1e228,
    1e229,  1e230,  1e231,  1e232,  1e233,  1e234,  1e235,  1e236,  1e237,  1e238,  1e239,  1e240,
    1e241,  1e242,  1e243,  1e244,  1e245,  1e246,  1e247,  1e248,  1e249,  1e250,  1e251,  1e252,
    1e253,  1e254,  1e255,  1e256,  1e257,  1e258,  1e259,  1e260,  1e261,  1e262,  1e263,  1e264,
    1e265,  1e266,  1e267,  1e268,  1e269,  1e270,  1e271,  1e272,  1e273,  1e274,  1e275,  1e276,
    1e277,  1e278,  1e279,  1e280,  1e281,  1e282,  1e283,  1e284,  1e285,  1e286,  1e287,  1e288,
    1e289,  1e290,  1e291,  1e292,  1e293,  1e294,  1e295,  1e296,  1e297,  1e298,  1e299,  1e300,
    1e301,  1e302,  1e303,  1e304,  1e305,  1e306,  1e307,  1e308,
};

static double pow10_of(int d) {
  if (d < -323) return 0.0;
  if (d > 308) return INF;
  return POW10_FROM_M323[d + 323];
}

/* Halves away from zero. */
double tdx_round1(double v, int d) {
  const double s = pow10_of(d);
  const double y = v * s;
  if (is_nan(y)) return v;
  return quiet_of(round_half_away(y) / s);
}

/* ------------------------------------------------------------ MACD and KDJ */

/* The outputs and the scratch are distinct arrays (the callers' rule), so
   every value stays in a register from the step that makes it to the next. */
static void macd_side_by_side(const double *__restrict X, int n, int shortN, int longN, int signalN,
                              double *__restrict es, double *__restrict el, double *__restrict DIF,
                              double *__restrict DEA, double *__restrict BAR) {
  EmaStep s = ema_start(shortN), l = ema_start(longN), g = ema_start(signalN);
  for (int i = 0; i < n; i++) {
    const double x = X[i];
    es[i] = ema_next(&s, x);
    el[i] = ema_next(&l, x);
    const double dif = recur_diff(es[i], el[i]);
    DIF[i] = dif;
    DEA[i] = ema_next(&g, dif);
    BAR[i] = macd_bar_step(dif, DEA[i]);
  }
}

/*
** With valid periods the three averages run side by side in one loop, each
** bar taking the same steps in the same order as the separate calls below,
** so the three chains overlap. The scratch is obtained up front in either
** case: a call that cannot have it writes nothing.
*/
int32_t tdx_macd(const double *X, int n, int shortN, int longN, int signalN, double *DIF,
                 double *DEA, double *BAR) {
  if (n <= 0) return 1;
  double *es = (double *)oxel_malloc((size_t)n, sizeof(double));
  double *el = es ? (double *)oxel_malloc((size_t)n, sizeof(double)) : nullptr;
  if (!es || !el) {
    oxel_free(es);
    return 0;
  }
  if (shortN > 0 && longN > 0 && signalN > 0) {
    macd_side_by_side(X, n, shortN, longN, signalN, es, el, DIF, DEA, BAR);
  } else {
    tdx_ema(X, n, shortN, es);
    tdx_ema(X, n, longN, el);
    for (int i = 0; i < n; i++) DIF[i] = recur_diff(es[i], el[i]);
    tdx_ema(DIF, n, signalN, DEA);
    for (int i = 0; i < n; i++) BAR[i] = macd_bar_step(DIF[i], DEA[i]);
  }
  oxel_free(el);
  oxel_free(es);
  return 1;
}

static inline bool sma_valid(int N, int M) { return N > 0 && M > 0 && M <= N; }

static void kdj_side_by_side(const double *__restrict C, const double *__restrict hh,
                             const double *__restrict ll, int n, int M1, int M2,
                             double *__restrict rsv, double *__restrict K, double *__restrict D,
                             double *__restrict J) {
  SmaStep k = sma_start(M1, 1), d = sma_start(M2, 1);
  for (int i = 0; i < n; i++) {
    const double r = kdj_rsv_step(C[i], hh[i], ll[i]);
    rsv[i] = r;
    const double kv = sma_next(&k, r);
    K[i] = kv;
    const double dv = sma_next(&d, kv);
    D[i] = dv;
    J[i] = kdj_j_step(kv, dv);
  }
}

/* As tdx_macd: with valid weights K and D are smoothed in one loop, which
   overlaps their two chains of divisions. */
int32_t tdx_kdj(const double *H, const double *L, const double *C, int n, int N, int M1, int M2,
                double *K, double *D, double *J) {
  if (n <= 0) return 1;
  double *hh = (double *)oxel_malloc((size_t)n, sizeof(double));
  double *ll = hh ? (double *)oxel_malloc((size_t)n, sizeof(double)) : nullptr;
  double *rsv = ll ? (double *)oxel_malloc((size_t)n, sizeof(double)) : nullptr;
  if (!rsv) {
    oxel_free(ll);
    oxel_free(hh);
    return 0;
  }
  tdx_hhv_llv(H, L, n, N, hh, ll);
  if (sma_valid(M1, 1) && sma_valid(M2, 1)) {
    kdj_side_by_side(C, hh, ll, n, M1, M2, rsv, K, D, J);
  } else {
    for (int i = 0; i < n; i++) rsv[i] = kdj_rsv_step(C[i], hh[i], ll[i]);
    tdx_sma(rsv, n, M1, 1, K);
    tdx_sma(K, n, M2, 1, D);
    for (int i = 0; i < n; i++) J[i] = kdj_j_step(K[i], D[i]);
  }
  oxel_free(rsv);
  oxel_free(ll);
  oxel_free(hh);
  return 1;
}

#if defined(OXEL_AVX2_BUILD)
} // namespace oxel_prims_x4
#endif
