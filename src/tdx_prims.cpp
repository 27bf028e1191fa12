/*
** tdx_prims.cpp: the series primitives.
** Stateless per-bar series operations named after the host's formula
** functions. Each result is bit-identical to the plain definition of its
** primitive (every window summed or scanned afresh), computed in double
** only, and every missing value written is the one quiet NaN, whatever NaN
** the arithmetic or the input produced. The window primitives reach the
** fresh-scan result in linear time; each says at its head why they agree.
**
** The window and shift primitives use their output array as scratch, so the
** output must not be one of the inputs (no caller passes one).
*/
#include "oxel.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

static const double QNAN = std::numeric_limits<double>::quiet_NaN();
static const double INF = std::numeric_limits<double>::infinity();

/* Per-bar parameters at or above this are "every bar from bar 0" (or NaN). */
static const double TWO31 = 2147483648.0;

static inline bool is_nan(double v) { return v != v; }

/* Any NaN becomes the quiet NaN; every other value passes unchanged. */
static inline double quiet(double v) { return v != v ? QNAN : v; }

/* A condition reads true when neither NaN nor zero (-0.0 is zero). */
static inline bool truth(double v) { return v == v && v != 0.0; }

static inline double flag(bool b) { return b ? 1.0 : 0.0; }

static void fill(double *Y, int n, double v) {
  for (int i = 0; i < n; i++) Y[i] = v;
}

/* ------------------------------------------------------- moving averages */

/*
** tdx_ma sums each bar's window afresh from +0.0, newest value first; that
** order fixes the last bit, so no running sum is carried. Speed comes from
** summing MA_LANES neighbouring bars at once: step k adds X[i-k] to the sum
** of every bar i of the block, so each bar still sees X[i], X[i-1], ...,
** X[i-N+1] in that order, while the block's sums are independent chains
** that the processor overlaps. A NaN anywhere in a window leaves the sum
** NaN (NaN + x is NaN), which is exactly when the definition gives NaN, or
** when infinities of both signs meet and the sum itself becomes NaN.
*/
enum { MA_LANES = 16 };

#if defined(__GNUC__)
typedef double v2d __attribute__((vector_size(16)));

static inline v2d load2(const double *p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/* x points at the oldest bar of the block; out gets its MA_LANES window sums. */
static void ma_block_sums(const double *x, int N, double *out) {
  v2d s0 = {0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  for (int k = 0; k < N; k++) {
    const double *p = x - k;
    s0 += load2(p);
    s1 += load2(p + 2);
    s2 += load2(p + 4);
    s3 += load2(p + 6);
    s4 += load2(p + 8);
    s5 += load2(p + 10);
    s6 += load2(p + 12);
    s7 += load2(p + 14);
  }
  const v2d s[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  std::memcpy(out, s, sizeof s);
}
#else
static void ma_block_sums(const double *x, int N, double *out) {
  double s[MA_LANES] = {0.0};
  for (int k = 0; k < N; k++)
    for (int j = 0; j < MA_LANES; j++) s[j] += x[j - k];
  std::memcpy(out, s, sizeof s);
}
#endif

static double ma_one(const double *X, int i, int N) {
  double sum = 0.0;
  for (int k = 0; k < N; k++) sum += X[i - k];
  return sum;
}

void tdx_ma(const double *X, int n, int N, double *Y) {
  if (n <= 0) return;
  if (N <= 0 || N > n) {
    fill(Y, n, QNAN);
    return;
  }
  const double dN = (double)N;
  fill(Y, N - 1, QNAN);
  int i = N - 1;
  double sums[MA_LANES];
  for (; n - i >= MA_LANES; i += MA_LANES) {
    ma_block_sums(X + i, N, sums);
    for (int j = 0; j < MA_LANES; j++) Y[i + j] = quiet(sums[j] / dN);
  }
  for (; i < n; i++) Y[i] = quiet(ma_one(X, i, N) / dN);
}

/*
** E is the running value; NaN in E means "no average running", so the next
** number starts it afresh, whether E became NaN by a missing input or by
** the arithmetic (infinities of both signs).
*/
void tdx_ema(const double *X, int n, int N, double *Y) {
  if (n <= 0) return;
  if (N <= 0) {
    fill(Y, n, QNAN);
    return;
  }
  const double alpha = 2.0 / (double)N; /* 2/N, not 2/(N+1): the host's convention */
  const double keep = 1.0 - alpha;
  double E = QNAN;
  for (int i = 0; i < n; i++) {
    const double x = X[i];
    if (is_nan(x))
      E = QNAN;
    else if (is_nan(E))
      E = x;
    else
      E = E * keep + x * alpha;
    Y[i] = quiet(E);
  }
}

void tdx_sma(const double *X, int n, int N, int M, double *Y) {
  if (n <= 0) return;
  if (N <= 0 || M <= 0 || M > N) {
    fill(Y, n, QNAN);
    return;
  }
  const double dN = (double)N, dM = (double)M, dRest = (double)(N - M);
  double S = QNAN;
  for (int i = 0; i < n; i++) {
    const double x = X[i];
    if (is_nan(x))
      S = QNAN;
    else if (is_nan(S))
      S = x;
    else
      S = (S * dRest + x * dM) / dN;
    Y[i] = quiet(S);
  }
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
template <bool HIGH>
static inline bool beats(double a, double b) {
  return HIGH ? a > b : a < b;
}

/* The fold step; NaN in newer keeps older. */
template <bool HIGH>
static inline double keep_newer_if_better(double older, double newer) {
  return beats<HIGH>(newer, older) ? newer : older;
}

/* The same step written so that NaN in older keeps newer. */
template <bool HIGH>
static inline double keep_older_unless_beaten(double older, double newer) {
  return HIGH ? (older >= newer ? older : newer) : (older <= newer ? older : newer);
}

/*
** Windows of w bars, van Herk/Gil-Werman: the bars are cut into blocks of w;
** a window ending in block b is the tail of block b-1 plus the head of block
** b. The tails of block b-1 are folded backwards and parked in Y at the bars
** whose windows start there; a forward pass folds the heads and combines.
** Two folds per bar whatever w and whatever the data.
*/
template <bool HIGH>
static void window_extreme(const double *X, int n, int N, double *Y) {
  assert(X != Y);
  const double none = HIGH ? -INF : INF;
  const int64_t nn = n, w = N;
  int64_t last = -1; /* newest bar so far holding a number */

  const int64_t head = w < nn ? w : nn; /* block 0: windows cut at bar 0 */
  double run = none;
  for (int64_t i = 0; i < head; i++) {
    const double x = X[i];
    last = is_nan(x) ? last : i;
    run = keep_newer_if_better<HIGH>(run, x);
    Y[i] = last >= 0 ? run : QNAN;
  }

  for (int64_t start = w; start < nn; start += w) {
    const int64_t end = start + w < nn ? start + w : nn;
    /* Tail folds: tail(j) = X[j..start-1], parked at Y[j+w-1]. */
    if (start + w - 1 < nn) Y[start + w - 1] = none; /* the empty tail */
    double tail = none;
    const int64_t lowest = start - w + 1;
    const int64_t parkFrom = nn - w < start - 1 ? nn - w : start - 1;
    int64_t j = start - 1;
    for (; j > parkFrom; j--) tail = keep_older_unless_beaten<HIGH>(X[j], tail);
    for (; j >= lowest; j--) {
      tail = keep_older_unless_beaten<HIGH>(X[j], tail);
      Y[j + w - 1] = tail;
    }
    /* Head folds, combined with the parked tails. */
    double headv = none;
    for (int64_t i = start; i < end; i++) {
      const double x = X[i];
      last = is_nan(x) ? last : i;
      headv = keep_newer_if_better<HIGH>(headv, x);
      const double v = keep_newer_if_better<HIGH>(Y[i], headv);
      Y[i] = last > i - w ? v : QNAN;
    }
  }
}

void tdx_hhv(const double *X, int n, int N, double *Y) {
  if (n <= 0) return;
  if (N <= 0) {
    fill(Y, n, QNAN);
    return;
  }
  window_extreme<true>(X, n, N, Y);
}

void tdx_llv(const double *X, int n, int N, double *Y) {
  if (n <= 0) return;
  if (N <= 0) {
    fill(Y, n, QNAN);
    return;
  }
  window_extreme<false>(X, n, N, Y);
}

/*
** Start bar of the per-bar window of tdx_hhv_dyn/tdx_llv_dyn at bar i
** (t+1 bars, t = P truncated), or -1 when the bar gives NaN (P NaN or
** negative). P is compared as a double before any conversion.
*/
static inline int64_t dyn_extreme_start(double p, int64_t i) {
  if (!(p >= 0.0)) return -1;
  if (p >= TWO31) return 0;
  const int64_t t = (int64_t)p; /* 0 <= p < 2^31: an exact truncation */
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
      Y[i] = QNAN;
    else
      Y[i] = X[stk[s == 0 ? 0 : oldest_candidate(stk, top, s)]];
  }
}

template <bool HIGH>
static void dyn_extreme_scan(const double *X, int n, const double *P, double *Y) {
  for (int64_t i = 0; i < n; i++) {
    const int64_t s = dyn_extreme_start(P[i], i);
    double v = QNAN;
    for (int64_t k = s; s >= 0 && k <= i; k++)
      if (!is_nan(X[k]) && (is_nan(v) || beats<HIGH>(X[k], v))) v = X[k];
    Y[i] = v;
  }
}

template <bool HIGH>
static void dyn_extreme(const double *X, int n, const double *P, double *Y) {
  if (n <= 0) return;
  int32_t *stk = (int32_t *)oxel_malloc((size_t)n, sizeof(int32_t));
  if (stk) {
    dyn_extreme_stack<HIGH>(X, n, P, Y, stk);
    oxel_free(stk);
  } else {
    dyn_extreme_scan<HIGH>(X, n, P, Y);
  }
}

void tdx_hhv_dyn(const double *X, int n, const double *P, double *Y) { dyn_extreme<true>(X, n, P, Y); }

void tdx_llv_dyn(const double *X, int n, const double *P, double *Y) { dyn_extreme<false>(X, n, P, Y); }

/* ------------------------------------------------------------ references */

/* A negative shift would look at later bars; no bar gives a value then. */
void tdx_ref(const double *X, int n, int s, double *Y) {
  if (n <= 0) return;
  if (s < 0 || s >= n) {
    fill(Y, n, QNAN);
    return;
  }
  fill(Y, s, QNAN);
  for (int i = s; i < n; i++) Y[i] = quiet(X[i - s]);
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
      Y[i] = QNAN;
      continue;
    }
    const int64_t t = (int64_t)sh; /* -1 < sh < 2^31: 0 <= t < 2^31 */
    Y[i] = i - t < 0 ? QNAN : quiet(X[i - t]);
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
  const int64_t t = (int64_t)p; /* 1 <= p < 2^31 */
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
  int64_t last = -1;
  for (int64_t i = 0; i < n; i++) {
    if (truth(C[i])) last = i;
    Y[i] = last < 0 ? QNAN : (double)(i - last);
  }
}

/* ------------------------------------------------------------- conditions */

/* The crossing margin: 1e-9 absolute up to |b| = 1, relative above. */
static inline double cross_margin(double b) {
  const double m = std::fabs(b);
  return 1e-9 * (m > 1.0 ? m : 1.0);
}

void tdx_cross(const double *A, const double *B, int n, double *Y) {
  if (n <= 0) return;
  Y[0] = 0.0;
  for (int i = 1; i < n; i++) {
    const double a0 = A[i - 1], b0 = B[i - 1], a1 = A[i], b1 = B[i];
    const bool numbers = !is_nan(a0) && !is_nan(b0) && !is_nan(a1) && !is_nan(b1);
    Y[i] = flag(numbers && a0 <= b0 + cross_margin(b0) && a1 > b1 + cross_margin(b1));
  }
}

void tdx_valuewhen(const double *C, const double *X, int n, double *Y) {
  if (n <= 0) return;
  double carried = QNAN;
  for (int i = 0; i < n; i++) {
    if (truth(C[i])) carried = quiet(X[i]);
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
  for (int i = 0; i < n; i++) Y[i] = flag(truth(A[i]) && truth(B[i]));
}

void tdx_or(const double *A, const double *B, int n, double *Y) {
  for (int i = 0; i < n; i++) Y[i] = flag(truth(A[i]) || truth(B[i]));
}

void tdx_not(const double *A, int n, double *Y) {
  for (int i = 0; i < n; i++) Y[i] = flag(!truth(A[i]));
}

/*
** 10^d as a double. Within |d| <= 22 from a table (exact above 1, the
** correctly rounded literal below), so that no run-time library's power
** function can change a last bit between builds; beyond, the library's.
*/
static double pow10_of(int d) {
  static const double up[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static const double down[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
  if (d >= 0 && d <= 22) return up[d];
  if (d < 0 && d >= -22) return down[-d];
  return std::pow(10.0, (double)d);
}

/* Halves away from zero. */
double tdx_round1(double v, int d) {
  const double s = pow10_of(d);
  const double y = v * s;
  if (is_nan(y)) return v;
  return quiet(y >= 0.0 ? std::trunc(y + 0.5) / s : std::ceil(y - 0.5) / s);
}

/* ------------------------------------------------------------ MACD and KDJ */

static inline double diff_or_nan(double a, double b) {
  return is_nan(a) || is_nan(b) ? QNAN : quiet(a - b);
}

void tdx_macd(const double *X, int n, int shortN, int longN, int signalN, double *DIF,
              double *DEA, double *BAR) {
  if (n <= 0) return;
  double *es = (double *)oxel_malloc((size_t)n, sizeof(double));
  double *el = es ? (double *)oxel_malloc((size_t)n, sizeof(double)) : nullptr;
  if (!es || !el) {
    oxel_free(es);
    return;
  }
  tdx_ema(X, n, shortN, es);
  tdx_ema(X, n, longN, el);
  for (int i = 0; i < n; i++) DIF[i] = diff_or_nan(es[i], el[i]);
  tdx_ema(DIF, n, signalN, DEA);
  for (int i = 0; i < n; i++) {
    const double d = diff_or_nan(DIF[i], DEA[i]);
    BAR[i] = quiet(d + d); /* exactly twice the distance */
  }
  oxel_free(el);
  oxel_free(es);
}

static inline double rsv_of(double c, double hh, double ll) {
  if (is_nan(hh) || is_nan(ll)) return QNAN;
  const double range = hh - ll;
  if (range == 0.0) return QNAN;
  return quiet((c - ll) / range * 100.0);
}

void tdx_kdj(const double *H, const double *L, const double *C, int n, int N, int M1, int M2,
             double *K, double *D, double *J) {
  if (n <= 0) return;
  double *hh = (double *)oxel_malloc((size_t)n, sizeof(double));
  double *ll = hh ? (double *)oxel_malloc((size_t)n, sizeof(double)) : nullptr;
  double *rsv = ll ? (double *)oxel_malloc((size_t)n, sizeof(double)) : nullptr;
  if (!rsv) {
    oxel_free(ll);
    oxel_free(hh);
    return;
  }
  tdx_hhv(H, n, N, hh);
  tdx_llv(L, n, N, ll);
  for (int i = 0; i < n; i++) rsv[i] = rsv_of(C[i], hh[i], ll[i]);
  tdx_sma(rsv, n, M1, 1, K);
  tdx_sma(K, n, M2, 1, D);
  for (int i = 0; i < n; i++)
    J[i] = is_nan(K[i]) || is_nan(D[i]) ? QNAN : quiet(3.0 * K[i] - 2.0 * D[i]);
  oxel_free(rsv);
  oxel_free(ll);
  oxel_free(hh);
}
