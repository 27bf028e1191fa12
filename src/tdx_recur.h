/*
** tdx_recur.h: the one-bar steps of the recurrences and of the rounding,
** shared by the primitives and by the engine's fused loops, the one-bar
** helpers both read conditions and write flags with, and a window helper
** that runs two primitives in one pass.
**
** tdx_ema, tdx_sma and tdx_round1 are defined by these steps; the engine
** runs several of the same steps side by side in one loop, so that the
** processor overlaps their chains of dependent operations. Because both use
** the very same step, every value has the same operations in the same order
** and so the same bits. Internal to the core; not part of the plug-in's
** interface.
*/
#ifndef TDX_RECUR_H
#define TDX_RECUR_H

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* The one missing value every series writes. */
static const double kNaN = std::numeric_limits<double>::quiet_NaN();

/* |v|: v with its sign bit cleared. With SSE2 written as that bitwise and,
   so that no build takes the x87 unit for it (a 32-bit build did, through
   memory, in the hottest loops); the bits are std::fabs's. */
static inline double abs_of(double v) {
#if defined(__SSE2__)
  /* both lanes v, so that no instruction is spent clearing the upper one */
  return _mm_cvtsd_f64(_mm_andnot_pd(_mm_set1_pd(-0.0), _mm_set1_pd(v)));
#else
  return std::fabs(v);
#endif
}

/* v, any NaN written as the quiet NaN (kNaN), whatever NaN came in. */
static inline double quiet_of(double v) { return v != v ? kNaN : v; }

/* A condition reads true when neither NaN nor zero (-0.0 is zero): one
   comparison, since NaN compares false. Loops combine conditions with &
   rather than &&, so that they carry no branches and vectorize; every term
   is a plain comparison, so evaluating all of them changes no result. */
static inline bool truth(double v) { return abs_of(v) > 0.0; }

/* A condition written as a series value: 1 or 0. */
static inline double flag(bool c) { return c ? 1.0 : 0.0; }

/* The margin of a crossing above b: 1e-9 absolute up to |b| = 1, relative
   above (tdx_cross). */
static inline double cross_margin(double b) {
  const double m = abs_of(b);
  return 1e-9 * (m > 1.0 ? m : 1.0);
}

/* A running average; NaN in v means "no average running", so the next
   number starts it afresh (whether v became NaN by a missing input or by the
   arithmetic, such as infinities of both signs). */
typedef struct EmaStep {
  double keep, alpha; /* 1 - 2/N and 2/N: the host's factor is 2/N, not 2/(N+1) */
  double v;
} EmaStep;

typedef struct SmaStep {
  double rest, m, n; /* N - M formed as an integer, M, N */
  double v;
} SmaStep;

static inline EmaStep ema_start(int N) {
  const double alpha = 2.0 / (double)N;
  EmaStep s = {1.0 - alpha, alpha, kNaN};
  return s;
}

static inline SmaStep sma_start(int N, int M) {
  SmaStep s = {(double)(N - M), (double)M, (double)N, kNaN};
  return s;
}

static inline double ema_next(EmaStep *s, double x) {
  if (x != x)
    s->v = kNaN;
  else if (s->v != s->v)
    s->v = x;
  else
    s->v = s->v * s->keep + x * s->alpha;
  return quiet_of(s->v);
}

static inline double sma_next(SmaStep *s, double x) {
  if (x != x)
    s->v = kNaN;
  else if (s->v != s->v)
    s->v = x;
  else
    s->v = (s->v * s->rest + x * s->m) / s->n;
  return quiet_of(s->v);
}

/* The per-bar formulas of tdx_macd and tdx_kdj, shared with the engine's
   pass that computes the same lines side by side. */
static inline double recur_diff(double a, double b) {
  return a != a || b != b ? kNaN : quiet_of(a - b);
}

static inline double macd_bar_step(double dif, double dea) {
  const double d = recur_diff(dif, dea);
  return quiet_of(d + d); /* exactly twice the distance */
}

static inline double kdj_rsv_step(double c, double hh, double ll) {
  if (hh != hh || ll != ll) return kNaN;
  const double range = hh - ll;
  if (range == 0.0) return kNaN;
  return quiet_of((c - ll) / range * 100.0);
}

static inline double kdj_j_step(double k, double d) {
  return k != k || d != d ? kNaN : quiet_of(3.0 * k - 2.0 * d);
}

/*
** Halves away from zero: trunc(y + 0.5) for y >= 0, ceil(y - 0.5) below
** (NaN takes the second branch and stays NaN). Inside the range of a 32-bit
** integer the conversion truncates exactly, and that is the common case, so
** the library's trunc and ceil are called only outside it; the ceiling of a
** negative value keeps its minus sign, -0.0 included.
*/
static inline double round_half_away(double y) {
  const double lim = 2147483647.0;
  if (y >= 0.0) {
    const double u = y + 0.5;
    return u < lim ? (double)(int32_t)u : std::trunc(u);
  }
  const double w = y - 0.5;
  return w > -lim ? -abs_of((double)(int32_t)w) : std::ceil(w);
}

/* tdx_hhv(H, n, N, HH) and tdx_llv(L, n, N, LL) in one pass, with the same
   values; HH and LL must be distinct from H and L and from each other. */
void tdx_hhv_llv(const double *H, const double *L, int n, int N, double *HH, double *LL);

/* tdx_hhv_llv(H, L, n, N, HH, LL) and tdx_hhv_llv(X, X, n, N, XH, XL) in one
   pass, with the same values; no output may be an input or another output. */
void tdx_hhv_llv_pair(const double *H, const double *L, const double *X, int n, int N, double *HH,
                      double *LL, double *XH, double *XL);

#endif
