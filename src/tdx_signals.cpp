/*
** tdx_signals.cpp: the signal engine.
** Builds the engine's whole signal set from six input series in one go and
** answers requests for single series by signal id.
**
** Layout: an engine is one heap block holding the record, the six input
** copies and every computed series, `stride` doubles apart, in record order.
** Only zeroSeries is cleared: every other series is written in full by the
** step that defines it (the input copies by the copy), so clearing them
** first would cost page touches for nothing. A step reads only the input
** copies and series written by earlier steps.
**
** Temporaries come from one scratch area per build, handed out as a stack:
** a step takes what it needs and gives it back when it is done, so the same
** few series stay warm in the cache from step to step. Every temporary is
** written in full before it is read, except the one that must hold zeros.
**
** Failure: when any allocation of a build fails (the engine block, the
** scratch area, or the scratch that tdx_macd and tdx_kdj obtain on their
** own), the build stops at once, everything is freed and the caller gets
** null. No step runs after a failure, so nothing is written into a missing
** series.
*/
#include "oxel.h"

#include <cmath>
#include <cstring>
#include <limits>

#define OXEL_COUNT_(name) +1
enum {
  kInputCount = 6,
  kSeriesCount = 0 OXEL_ENGINE_SERIES(OXEL_COUNT_),
  kScratchSlots = 6, /* the deepest stack of temporaries any stage takes */
};
#undef OXEL_COUNT_

static const double kNaN = std::numeric_limits<double>::quiet_NaN();

typedef struct Build {
  Engine *e;
  int n;
  size_t stride;   /* doubles from one series to the next */
  double *scratch; /* kScratchSlots series, obtained on first use */
  int used;        /* temporaries handed out and not yet given back */
} Build;

/*
** Element formulas are written without short-circuit operators: every term
** is computed and the results combined with & and selections, so that the
** loops carry no branches and the compiler can vectorize them. NaN
** comparisons are false, as the formulas intend.
*/
static inline double flag(bool c) { return c ? 1.0 : 0.0; }
static inline bool num(double x) { return x == x; } /* not NaN */

/* ------------------------------------------------------------- the block */

/*
** Series start on 64-byte boundaries; a stride that is a whole number of
** pages would put every series on the same cache sets, so it is nudged.
*/
static size_t series_stride(int32_t n) {
  size_t stride = ((size_t)n + 7) & ~(size_t)7;
  if (stride % 512 == 0) stride += 8;
  return stride;
}

static size_t record_doubles(void) { return (sizeof(Engine) + 63) / sizeof(double) + 8; }

/* The engine block, the record filled in, the series not cleared; null when
   it cannot be had (a bar count whose block size overflows included). */
static Engine *engine_block(int32_t n, bool zero) {
  size_t stride = series_stride(n);
  size_t series = (size_t)(kInputCount + kSeriesCount);
  size_t head = record_doubles();
  if (stride > (((size_t)-1) / sizeof(double) - head) / series) return nullptr;
  size_t doubles = head + series * stride;
  Engine *e = (Engine *)(zero ? oxel_calloc(doubles, sizeof(double))
                              : oxel_malloc(doubles, sizeof(double)));
  if (!e) return nullptr;
  std::memset((void *)e, 0, sizeof *e);
  uintptr_t first = ((uintptr_t)(e + 1) + 63) & ~(uintptr_t)63;
  double *p = (double *)first;
  e->count = n;
  e->C = p, p += stride;
  e->H = p, p += stride;
  e->L = p, p += stride;
  e->O = p, p += stride;
  e->V = p, p += stride;
  e->A = p, p += stride;
#define OXEL_PLACE_(name) e->name = p, p += stride;
  OXEL_ENGINE_SERIES(OXEL_PLACE_)
#undef OXEL_PLACE_
  return e;
}

static void copy_input(double *dst, const double *src, int32_t n) {
  if (src)
    std::memcpy(dst, src, (size_t)n * sizeof(double));
  else
    std::memset(dst, 0, (size_t)n * sizeof(double));
}

double *duparr(const double *src, int32_t n) {
  if (n <= 0) return nullptr;
  double *p = (double *)oxel_calloc((size_t)n, sizeof(double));
  if (p && src) std::memcpy(p, src, (size_t)n * sizeof(double));
  return p;
}

/* ------------------------------------------------------ temporaries */

/* This step's k temporaries, n doubles each, from the build's scratch area,
   which is obtained on first use; false when it cannot be had. */
static bool step_temps(Build *b, int k, double **t) {
  if (b->used + k > kScratchSlots) return false; /* a stage asking too much is a bug */
  if (!b->scratch) {
    /* cannot overflow: the engine block, far larger, was sized already */
    b->scratch = (double *)oxel_malloc((size_t)kScratchSlots * b->stride, sizeof(double));
    if (!b->scratch) return false;
  }
  for (int j = 0; j < k; j++) t[j] = b->scratch + (size_t)(b->used + j) * b->stride;
  b->used += k;
  return true;
}

static void release_temps(Build *b, int k) { b->used -= k; }

/* tdx_macd and tdx_kdj write nothing when their own scratch cannot be had;
   the seam's count of this thread's failed allocations tells. */
static bool no_new_failure(unsigned long before) { return oxel_mem_failures() == before; }

/* -------------------------------------------- momentum lines and trend regime */

static bool macd_lines(Build *b) {
  Engine *e = b->e;
  unsigned long before = oxel_mem_failures();
  tdx_macd(e->C, b->n, 12, 26, 9, e->dif, e->dea, e->macdBar);
  return no_new_failure(before);
}

static bool kdj_lines(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  unsigned long before = oxel_mem_failures();
  tdx_kdj(e->H, e->L, e->C, b->n, 9, 3, 3, e->kdjK, t[0], e->kdjJ);
  release_temps(b, 1);
  return no_new_failure(before);
}

static bool momentum_crossings(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  double *Z = t[0];
  std::memset(Z, 0, (size_t)b->n * sizeof(double));
  tdx_cross(e->kdjK, e->kdjJ, b->n, e->kCrossJ);
  tdx_cross(e->dea, Z, b->n, e->deaCrossZero);
  tdx_cross(e->macdBar, Z, b->n, e->macdCrossZero);
  release_temps(b, 1);
  return true;
}

static bool volume_averages(Build *b) {
  Engine *e = b->e;
  tdx_ma(e->V, b->n, 5, e->volMa5);
  tdx_ma(e->V, b->n, 120, e->volMa120);
  return true;
}

static bool closing_extremes_250(Build *b) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *HH = t[0], *LL = t[1];
  tdx_hhv(e->C, b->n, 250, HH);
  tdx_llv(e->C, b->n, 250, LL);
  for (int i = 0; i < b->n; i++) {
    e->closeIsHigh250[i] = flag(num(HH[i]) & (e->C[i] == HH[i]));
    e->closeIsLow250[i] = flag(num(LL[i]) & (e->C[i] == LL[i]));
  }
  release_temps(b, 2);
  return true;
}

/* One side of the regime: trading active (U, or a closing extreme among the
   last 3 bars) while dea is on that side of zero. */
static void active_side(Build *b, const double *U, const double *closeIsExtreme, int deaOp,
                        double **t, double *out) {
  double *W = t[0], *P = t[1], *X = t[2], *Y = t[3];
  tdx_count(closeIsExtreme, b->n, 3, W);
  tdx_scalar_op(W, b->n, 0.0, 0, P);
  tdx_or(U, P, b->n, X);
  tdx_scalar_op(b->e->dea, b->n, 0.0, deaOp, Y);
  tdx_and(X, Y, b->n, out);
}

static bool active_regime(Build *b) {
  Engine *e = b->e;
  double *t[5];
  if (!step_temps(b, 5, t)) return false;
  double *U = t[0];
  for (int i = 0; i < b->n; i++)
    U[i] = flag(num(e->volMa5[i]) & num(e->volMa120[i]) & (e->volMa5[i] >= e->volMa120[i]));
  active_side(b, U, e->closeIsHigh250, 0, t + 1, e->activeUp);
  active_side(b, U, e->closeIsLow250, 1, t + 1, e->activeDown);
  release_temps(b, 5);
  return true;
}

static bool ema_bands(Build *b) {
  Engine *e = b->e;
  tdx_ema(e->H, b->n, 20, e->highEma20);
  tdx_ema(e->L, b->n, 20, e->lowEma20);
  return true;
}

static bool dea_positive(Build *b) {
  tdx_scalar_op(b->e->dea, b->n, 0.0, 0, b->e->deaPositive);
  return true;
}

static bool momentum_lines(Build *b) { return macd_lines(b) && kdj_lines(b) && momentum_crossings(b); }

static bool trend_regime(Build *b) {
  return volume_averages(b) && closing_extremes_250(b) && active_regime(b) && ema_bands(b) &&
         dea_positive(b);
}

/* ------------------------------------------------- stochastic turn signals */

static bool raw_stochastic_47(Build *b) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *HH = t[0], *LL = t[1];
  tdx_hhv(e->H, b->n, 47, HH);
  tdx_llv(e->L, b->n, 47, LL);
  for (int i = 0; i < b->n; i++) {
    double v = (e->C[i] - LL[i]) / (HH[i] - LL[i]) * 100.0;
    bool none = !num(HH[i]) | !num(LL[i]) | (HH[i] - LL[i] == 0.0);
    e->rsv47[i] = none ? kNaN : v;
  }
  release_temps(b, 2);
  return true;
}

static bool smoothed_stochastic_47(Build *b) {
  Engine *e = b->e;
  tdx_sma(e->rsv47, b->n, 3, 1, e->k47);
  tdx_sma(e->k47, b->n, 3, 1, e->d47);
  return true;
}

/* Fixes a line to one decimal, halves away from zero. The tenfold value is
   a double before the rounding; a NaN comes back NaN. */
static double one_decimal(double tenfold) { return tdx_round1(tenfold, 0) / 10.0; }

static bool rounded_line(Build *b) {
  Engine *e = b->e;
  for (int i = 0; i < b->n; i++) e->d47r[i] = one_decimal(10.0 * e->d47[i]);
  return true;
}

/* Y = X minus its previous value P, NaN where either is NaN. */
static void change_from(const double *X, const double *P, int n, double *Y) {
  for (int i = 0; i < n; i++) {
    double d = X[i] - P[i];
    Y[i] = num(X[i]) & num(P[i]) ? d : kNaN;
  }
}

static bool rounded_line_change(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  tdx_ref(e->d47r, b->n, 1, t[0]);
  change_from(e->d47r, t[0], b->n, e->d47rChange);
  release_temps(b, 1);
  return true;
}

static bool smoothed_line_change(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  tdx_ref(e->d47, b->n, 1, t[0]);
  change_from(e->d47, t[0], b->n, e->d47Change);
  release_temps(b, 1);
  return true;
}

/* A fall slowing for two bars in the low zone; R1, R2 are d47Change one and
   two bars back. */
static bool low_turn(Build *b, const double *R1, const double *R2) {
  Engine *e = b->e;
  const double *dc = e->d47Change;
  double *t[4];
  if (!step_temps(b, 4, t)) return false;
  double *T1 = t[0], *T2 = t[1], *T3 = t[2], *T4 = t[3];
  tdx_scalar_op(dc, b->n, 0.0, 1, T1);
  for (int i = 0; i < b->n; i++) T2[i] = flag(num(dc[i]) & num(R1[i]) & (dc[i] > R1[i]));
  tdx_and(T1, T2, b->n, e->fallSlowing);
  for (int i = 0; i < b->n; i++) T3[i] = flag(num(R1[i]) & num(R2[i]) & (R1[i] > R2[i]));
  tdx_scalar_op(e->d47r, b->n, 20.0, 3, T4);
  tdx_and(T3, T4, b->n, e->fallSlowedLow);
  tdx_and(e->fallSlowing, e->fallSlowedLow, b->n, e->lowTurn);
  release_temps(b, 4);
  return true;
}

/* A rise slowing for two bars in the high zone. */
static bool high_turn(Build *b, const double *R1, const double *R2) {
  Engine *e = b->e;
  const double *dc = e->d47Change;
  double *t[4];
  if (!step_temps(b, 4, t)) return false;
  double *T1 = t[0], *T2 = t[1], *T3 = t[2], *T4 = t[3];
  tdx_scalar_op(dc, b->n, 0.0, 0, T1);
  for (int i = 0; i < b->n; i++) T2[i] = flag(num(dc[i]) & num(R1[i]) & (dc[i] < R1[i]));
  tdx_and(T1, T2, b->n, e->riseSlowing);
  for (int i = 0; i < b->n; i++) T3[i] = flag(num(R1[i]) & num(R2[i]) & (R1[i] < R2[i]));
  tdx_scalar_op(e->d47r, b->n, 80.0, 2, T4);
  tdx_and(T3, T4, b->n, e->riseSlowedHigh);
  tdx_and(e->riseSlowing, e->riseSlowedHigh, b->n, e->highTurn);
  release_temps(b, 4);
  return true;
}

static bool turns(Build *b) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  tdx_ref(e->d47Change, b->n, 1, t[0]);
  tdx_ref(e->d47Change, b->n, 2, t[1]);
  bool ok = low_turn(b, t[0], t[1]) && high_turn(b, t[0], t[1]);
  release_temps(b, 2);
  return ok;
}

static bool any_turn(Build *b) {
  tdx_or(b->e->lowTurn, b->e->highTurn, b->n, b->e->anyTurn);
  return true;
}

/* Directions of the rounded line, and dea above zero, on bars without a turn. */
static bool directions_between_turns(Build *b) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *N = t[0], *T = t[1];
  tdx_not(e->anyTurn, b->n, N);
  tdx_scalar_op(e->d47rChange, b->n, 0.0, 0, T);
  tdx_and(T, N, b->n, e->d47Up);
  tdx_scalar_op(e->d47rChange, b->n, 0.0, 3, T);
  tdx_and(T, N, b->n, e->d47Down);
  tdx_scalar_op(e->dea, b->n, 0.0, 0, T);
  tdx_and(T, N, b->n, e->deaUpNoTurn);
  release_temps(b, 2);
  return true;
}

static bool turn_states(Build *b) {
  Engine *e = b->e;
  tdx_or(e->d47Up, e->highTurn, b->n, e->upOrHighTurn);
  tdx_or(e->d47Down, e->lowTurn, b->n, e->downOrLowTurn);
  return true;
}

static bool stochastic_47(Build *b) { return raw_stochastic_47(b) && smoothed_stochastic_47(b); }

static bool stochastic_turns(Build *b) {
  return rounded_line(b) && rounded_line_change(b) && smoothed_line_change(b) && turns(b) &&
         any_turn(b) && directions_between_turns(b) && turn_states(b);
}

/* ------------------------------------------------------------- overheat */

static bool close_ema_13(Build *b) {
  tdx_ema(b->e->C, b->n, 13, b->e->closeEma13);
  return true;
}

/* Per mille of the close above a reference price; NaN for a missing or zero
   reference. */
static void bias_per_mille(const double *C, const double *ref, int n, double *out) {
  for (int i = 0; i < n; i++) {
    double v = (C[i] - ref[i]) / ref[i] * 1000.0;
    out[i] = !num(ref[i]) | (ref[i] == 0.0) ? kNaN : v;
  }
}

static bool ema_bias_13(Build *b) {
  bias_per_mille(b->e->C, b->e->closeEma13, b->n, b->e->emaBias13);
  return true;
}

/* hot = a bias above 85 on one of the last 10 bars. */
static bool hot_within_10(Build *b, const double *bias, double *hot) {
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *T = t[0], *hot10 = t[1];
  tdx_scalar_op(bias, b->n, 85.0, 0, T);
  tdx_count(T, b->n, 10, hot10);
  tdx_scalar_op(hot10, b->n, 0.0, 0, hot);
  release_temps(b, 2);
  return true;
}

/* The high near the 70-bar highest close. 0.849999999 is deliberate: it is
   the threshold the signal has always used, not 0.85. */
static bool near_high_70(Build *b, double *nearHigh70) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  double *HH = t[0];
  tdx_hhv(e->C, b->n, 70, HH);
  for (int i = 0; i < b->n; i++) {
    double ratio = e->H[i] / HH[i];
    nearHigh70[i] = !num(HH[i]) | (HH[i] == 0.0) ? 0.0 : flag(ratio >= 0.849999999);
  }
  release_temps(b, 1);
  return true;
}

static bool ema_overheat(Build *b, const double *emaHot, const double *nearHigh70) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *X = t[0], *Y = t[1];
  tdx_and(emaHot, nearHigh70, b->n, X);
  tdx_scalar_op(e->dea, b->n, 0.0, 0, Y);
  tdx_and(X, Y, b->n, e->emaOverheat);
  release_temps(b, 2);
  return true;
}

/* Average traded price from the smoothed amount and volume; the amount is
   scaled by the double nearest 0.01, as it always has been, not divided by
   100. Without a usable average the close stands in. */
static bool avg_price_13(Build *b) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *EA = t[0], *EV = t[1];
  tdx_ema(e->A, b->n, 13, EA);
  tdx_ema(e->V, b->n, 13, EV);
  for (int i = 0; i < b->n; i++) {
    double avg = EA[i] * 0.01 / EV[i];
    e->avgPrice13[i] = !num(EA[i]) | !num(EV[i]) | (EV[i] == 0.0) ? e->C[i] : avg;
  }
  release_temps(b, 2);
  return true;
}

static bool avg_bias_13(Build *b) {
  bias_per_mille(b->e->C, b->e->avgPrice13, b->n, b->e->avgBias13);
  return true;
}

/* An average-price overheat, or a rising line with dea up and no turn,
   counted over the last 5 bars. */
static bool overheat_or_up_count(Build *b, const double *avgHot, const double *nearHigh70) {
  Engine *e = b->e;
  double *t[3];
  if (!step_temps(b, 3, t)) return false;
  double *avgOverheat = t[0], *d47UpDeaUp = t[1], *overheatOrUp = t[2];
  tdx_and(avgHot, nearHigh70, b->n, avgOverheat);
  tdx_and(e->d47Up, e->deaUpNoTurn, b->n, d47UpDeaUp);
  tdx_or(avgOverheat, d47UpDeaUp, b->n, overheatOrUp);
  tdx_count(overheatOrUp, b->n, 5, e->overheatOrUpCount5);
  release_temps(b, 3);
  return true;
}

static bool overheat(Build *b) {
  double *t[3];
  if (!step_temps(b, 3, t)) return false;
  double *emaHot = t[0], *nearHigh70 = t[1], *avgHot = t[2];
  bool ok = close_ema_13(b) && ema_bias_13(b) && hot_within_10(b, b->e->emaBias13, emaHot) &&
            near_high_70(b, nearHigh70) && ema_overheat(b, emaHot, nearHigh70) &&
            avg_price_13(b) && avg_bias_13(b) && hot_within_10(b, b->e->avgBias13, avgHot) &&
            overheat_or_up_count(b, avgHot, nearHigh70);
  release_temps(b, 3);
  return ok;
}

/* ------------------------------------------------ high-turn confirmation */

/* A weak bar: K crossing above J, or a close below the open. */
static bool weak_bar(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  double *D = t[0];
  for (int i = 0; i < b->n; i++)
    D[i] = flag(num(e->C[i]) & num(e->O[i]) & (e->C[i] < e->O[i]));
  tdx_or(e->kCrossJ, D, b->n, e->crossOrDownCandle);
  release_temps(b, 1);
  return true;
}

static bool weak_bars_since_high_turn(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  tdx_barslast(e->highTurn, b->n, t[0]);
  tdx_count_dyn(e->crossOrDownCandle, b->n, t[0], e->crossOrDownSinceHighTurn);
  release_temps(b, 1);
  return true;
}

static bool first_weak_after_high_turn(Build *b) {
  Engine *e = b->e;
  double *t[4];
  if (!step_temps(b, 4, t)) return false;
  double *T1 = t[0], *T2 = t[1], *T3 = t[2], *T4 = t[3];
  tdx_count(e->highTurn, b->n, 10, T1);
  tdx_scalar_op(T1, b->n, 0.0, 0, T2);
  tdx_scalar_op(e->crossOrDownSinceHighTurn, b->n, 1.0, 3, T3);
  tdx_and(T2, T3, b->n, T4);
  tdx_and(e->crossOrDownCandle, T4, b->n, e->firstAfterHighTurn);
  release_temps(b, 4);
  return true;
}

/* Y = 1 where X is exactly 1. */
static void equals_one(const double *X, int n, double *Y) {
  for (int i = 0; i < n; i++) Y[i] = flag(X[i] == 1.0);
}

static bool high_turn_confirm(Build *b) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *T5 = t[0], *T6 = t[1];
  tdx_count(e->firstAfterHighTurn, b->n, 3, T5);
  equals_one(T5, b->n, T6);
  tdx_and(e->firstAfterHighTurn, T6, b->n, e->highTurnConfirm);
  release_temps(b, 2);
  return true;
}

/* The previous bar turned high and the close fell; tested on the quotient
   of the two closes. */
static bool next_day_drop(Build *b) {
  Engine *e = b->e;
  double *t[4];
  if (!step_temps(b, 4, t)) return false;
  double *R1 = t[0], *RC = t[1], *U = t[2], *W = t[3];
  tdx_ref(e->highTurn, b->n, 1, R1);
  tdx_ref(e->C, b->n, 1, RC);
  for (int i = 0; i < b->n; i++) {
    double q = e->C[i] / RC[i];
    U[i] = flag(num(R1[i]) & (R1[i] != 0.0));
    W[i] = !num(RC[i]) | (RC[i] == 0.0) ? 0.0 : flag(q < 1.0);
  }
  tdx_and(U, W, b->n, e->nextDayDrop);
  release_temps(b, 4);
  return true;
}

static bool confirm_not_next_day(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  tdx_not(e->nextDayDrop, b->n, t[0]);
  tdx_and(e->highTurnConfirm, t[0], b->n, e->confirmNotNextDay);
  release_temps(b, 1);
  return true;
}

static bool first_high_turn_since_bar_cross(Build *b) {
  Engine *e = b->e;
  double *t[3];
  if (!step_temps(b, 3, t)) return false;
  double *P = t[0], *T7 = t[1], *T8 = t[2];
  tdx_barslast(e->macdCrossZero, b->n, P);
  tdx_count_dyn(e->highTurn, b->n, P, T7);
  equals_one(T7, b->n, T8);
  tdx_and(e->highTurn, T8, b->n, e->firstHighTurnSinceBarCross);
  release_temps(b, 3);
  return true;
}

static bool repeated_high_turn(Build *b) {
  Engine *e = b->e;
  double *t[3];
  if (!step_temps(b, 3, t)) return false;
  double *P = t[0], *T9 = t[1], *T10 = t[2];
  tdx_barslast(e->deaCrossZero, b->n, P);
  tdx_count_dyn(e->firstHighTurnSinceBarCross, b->n, P, T9);
  tdx_scalar_op(T9, b->n, 3.0, 2, T10);
  tdx_and(e->firstHighTurnSinceBarCross, T10, b->n, e->repeatedHighTurn);
  release_temps(b, 3);
  return true;
}

static bool repeated_high_turn_signal(Build *b) {
  std::memcpy(b->e->repeatedHighTurnSignal, b->e->repeatedHighTurn, (size_t)b->n * sizeof(double));
  return true;
}

static bool no_recent_repeat(Build *b) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *T11 = t[0], *T12 = t[1];
  tdx_count(e->repeatedHighTurn, b->n, 2, T11);
  tdx_scalar_op(T11, b->n, 0.0, 0, T12);
  tdx_not(T12, b->n, e->noRecentRepeat);
  release_temps(b, 2);
  return true;
}

static bool high_turn_confirmed(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  tdx_and(e->confirmNotNextDay, e->noRecentRepeat, b->n, t[0]);
  tdx_and(e->d47Down, t[0], b->n, e->highTurnConfirmed);
  release_temps(b, 1);
  return true;
}

static bool high_turn_confirmation(Build *b) {
  return weak_bar(b) && weak_bars_since_high_turn(b) && first_weak_after_high_turn(b) &&
         high_turn_confirm(b) && next_day_drop(b) && confirm_not_next_day(b) &&
         first_high_turn_since_bar_cross(b) && repeated_high_turn(b) &&
         repeated_high_turn_signal(b) && no_recent_repeat(b) && high_turn_confirmed(b);
}

/* ----------------------------------------- turn-down after a confirmation */

static bool slow_line(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  double *S = t[0];
  tdx_sma(e->d47, b->n, 5, 1, S);
  for (int i = 0; i < b->n; i++) e->d47Slow[i] = one_decimal((double)10.0f * S[i]);
  release_temps(b, 1);
  return true;
}

static bool rounded_line_turn_down(Build *b) {
  Engine *e = b->e;
  double *t[3];
  if (!step_temps(b, 3, t)) return false;
  double *R = t[0], *T1 = t[1], *T2 = t[2];
  tdx_ref(e->d47rChange, b->n, 1, R);
  tdx_scalar_op(e->d47rChange, b->n, 0.0, 3, T1);
  for (int i = 0; i < b->n; i++) T2[i] = flag(num(R[i]) & (R[i] > 0.0));
  tdx_and(T1, T2, b->n, e->d47rTurnDown);
  release_temps(b, 3);
  return true;
}

static bool turn_down_high(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  tdx_scalar_op(e->d47Slow, b->n, 80.0, 0, t[0]);
  tdx_and(e->d47rTurnDown, t[0], b->n, e->d47rTurnDownHigh);
  release_temps(b, 1);
  return true;
}

/* P: bars since the most recent highTurnConfirm, kept for the next step. */
static bool first_turn_down_since_confirm(Build *b, double *P) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *T4 = t[0], *T5 = t[1];
  tdx_barslast(e->highTurnConfirm, b->n, P);
  tdx_count_dyn(e->d47rTurnDownHigh, b->n, P, T4);
  equals_one(T4, b->n, T5);
  tdx_and(e->d47rTurnDownHigh, T5, b->n, e->firstTurnDownSinceConfirm);
  release_temps(b, 2);
  return true;
}

static bool turn_down_above_confirm(Build *b, const double *P) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *RC = t[0], *T6 = t[1];
  tdx_ref_dyn(e->C, b->n, P, RC);
  for (int i = 0; i < b->n; i++) T6[i] = flag(num(RC[i]) & (e->C[i] > RC[i]));
  tdx_and(e->firstTurnDownSinceConfirm, T6, b->n, e->turnDownAboveConfirm);
  release_temps(b, 2);
  return true;
}

static bool turn_down_after_confirm(Build *b) {
  if (!(slow_line(b) && rounded_line_turn_down(b) && turn_down_high(b))) return false;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  bool ok = first_turn_down_since_confirm(b, t[0]) && turn_down_above_confirm(b, t[0]);
  release_temps(b, 1);
  return ok;
}

/* -------------------------------------------- amount change and pullback rise */

static bool amount_copy(Build *b) {
  std::memcpy(b->e->amountCopy, b->e->A, (size_t)b->n * sizeof(double));
  return true;
}

static bool amount_prev(Build *b) {
  tdx_ref(b->e->amountCopy, b->n, 1, b->e->amountPrev);
  return true;
}

static bool amount_change(Build *b) {
  change_from(b->e->amountCopy, b->e->amountPrev, b->n, b->e->amountChange);
  return true;
}

/* Size of the change in percent of the previous amount; the quotient is
   scaled before the sign goes. 0 where it cannot be computed. */
static bool amount_pct_abs(Build *b) {
  Engine *e = b->e;
  for (int i = 0; i < b->n; i++) {
    double prev = e->amountPrev[i], change = e->amountChange[i];
    double pct = std::fabs(change / prev * (double)100.0f);
    e->amountPctAbs[i] = !num(prev) | (prev <= 0.0) | !num(change) ? 0.0 : pct;
  }
  return true;
}

static bool amount_positive(Build *b) {
  Engine *e = b->e;
  for (int i = 0; i < b->n; i++)
    e->amountPositive[i] = flag(num(e->amountCopy[i]) & (e->amountCopy[i] > 0.0));
  return true;
}

static bool amount_jump(Build *b) {
  tdx_scalar_op(b->e->amountPctAbs, b->n, (double)30.0f, 0, b->e->amountJump);
  return true;
}

/* The close above (dir 0) or below (dir 1) the previous close RC1, on an
   amount above 0. */
static bool close_moved_traded(Build *b, const double *RC1, int dir, double *out) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  double *U = t[0];
  if (dir == 0)
    for (int i = 0; i < b->n; i++) U[i] = flag(num(RC1[i]) & (e->C[i] > RC1[i]));
  else
    for (int i = 0; i < b->n; i++) U[i] = flag(num(RC1[i]) & (e->C[i] < RC1[i]));
  tdx_and(U, e->amountPositive, b->n, out);
  release_temps(b, 1);
  return true;
}

/* out = moved, with the amount grown by no more than 30 percent. */
static bool on_mild_amount(Build *b, const double *moved, double *out) {
  Engine *e = b->e;
  double *t[3];
  if (!step_temps(b, 3, t)) return false;
  double *G = t[0], *J = t[1], *M = t[2];
  tdx_scalar_op(e->amountChange, b->n, 0.0, 0, G);
  tdx_not(e->amountJump, b->n, J);
  tdx_and(G, J, b->n, M);
  tdx_and(moved, M, b->n, out);
  release_temps(b, 3);
  return true;
}

static bool k_below_30_count(Build *b) {
  Engine *e = b->e;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  tdx_scalar_op(e->kdjK, b->n, (double)30.0f, 1, t[0]);
  tdx_count(t[0], b->n, 2, e->kBelow30Count2);
  release_temps(b, 1);
  return true;
}

static bool pullback_rise(Build *b) {
  Engine *e = b->e;
  double *t[3];
  if (!step_temps(b, 3, t)) return false;
  double *X1 = t[0], *X2 = t[1], *X3 = t[2];
  tdx_and(e->upOnMildAmount, e->d47Down, b->n, X1);
  tdx_and(X1, e->deaUpNoTurn, b->n, X2);
  tdx_scalar_op(e->kBelow30Count2, b->n, 0.0, 0, X3);
  tdx_and(X2, X3, b->n, e->pullbackRise);
  release_temps(b, 3);
  return true;
}

/* A pullback rise, unless it continues one of the previous bar on rising
   closes. RC1 is the previous close. */
static bool pullback_rise_first(Build *b, const double *RC1) {
  Engine *e = b->e;
  double *t[5];
  if (!step_temps(b, 5, t)) return false;
  double *RP = t[0], *RC2 = t[1], *Q = t[2], *Y = t[3], *Z = t[4];
  tdx_ref(e->pullbackRise, b->n, 1, RP);
  tdx_ref(e->C, b->n, 2, RC2);
  for (int i = 0; i < b->n; i++)
    Q[i] = flag(num(e->C[i]) & num(RC1[i]) & num(RC2[i]) & (e->C[i] > RC1[i]) &
                (RC1[i] > RC2[i]));
  tdx_and(RP, Q, b->n, Y);
  tdx_not(Y, b->n, Z);
  tdx_and(e->pullbackRise, Z, b->n, e->pullbackRiseFirst);
  release_temps(b, 5);
  return true;
}

static bool amount_and_pullback(Build *b) {
  Engine *e = b->e;
  if (!(amount_copy(b) && amount_prev(b) && amount_change(b) && amount_pct_abs(b) &&
        amount_positive(b) && amount_jump(b)))
    return false;
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  double *RC1 = t[0];
  tdx_ref(e->C, b->n, 1, RC1);
  bool ok = close_moved_traded(b, RC1, 0, e->closeUpTraded) &&
            on_mild_amount(b, e->closeUpTraded, e->upOnMildAmount) && k_below_30_count(b) &&
            pullback_rise(b) && pullback_rise_first(b, RC1);
  release_temps(b, 1);
  return ok;
}

/* ---------------------------------------------------- down-on-amount alert */

static bool close_down_traded(Build *b) {
  double *t[1];
  if (!step_temps(b, 1, t)) return false;
  tdx_ref(b->e->C, b->n, 1, t[0]);
  bool ok = close_moved_traded(b, t[0], 1, b->e->closeDownTraded);
  release_temps(b, 1);
  return ok;
}

static bool down_near_fall_signal(Build *b) {
  Engine *e = b->e;
  double *t[4];
  if (!step_temps(b, 4, t)) return false;
  double *F1 = t[0], *fallSignalAny = t[1], *F2 = t[2], *F3 = t[3];
  tdx_or(e->highTurn, e->turnDownAboveConfirm, b->n, F1);
  tdx_or(F1, e->highTurnConfirmed, b->n, fallSignalAny);
  tdx_count(fallSignalAny, b->n, 5, F2);
  tdx_scalar_op(F2, b->n, 0.0, 0, F3);
  tdx_and(e->downOnMildAmount, F3, b->n, e->downNearFallSignal);
  release_temps(b, 4);
  return true;
}

static bool down_dea_negative(Build *b) {
  Engine *e = b->e;
  double *t[2];
  if (!step_temps(b, 2, t)) return false;
  double *E1 = t[0], *E2 = t[1];
  tdx_scalar_op(e->dea, b->n, 0.0, 1, E1);
  tdx_and(e->d47Up, E1, b->n, E2);
  tdx_and(e->downOnMildAmount, E2, b->n, e->downDeaNegative);
  release_temps(b, 2);
  return true;
}

static bool down_on_amount_alert(Build *b) {
  tdx_or(b->e->downNearFallSignal, b->e->downDeaNegative, b->n, b->e->downOnAmountAlert);
  return true;
}

static bool down_on_amount_first(Build *b) {
  Engine *e = b->e;
  double *t[4];
  if (!step_temps(b, 4, t)) return false;
  double *RA = t[0], *NA = t[1], *H1 = t[2], *H2 = t[3];
  tdx_ref(e->downOnAmountAlert, b->n, 1, RA);
  tdx_not(RA, b->n, NA);
  tdx_scalar_op(e->d47r, b->n, (double)40.0f, 0, H1);
  tdx_and(NA, H1, b->n, H2);
  tdx_and(e->downOnAmountAlert, H2, b->n, e->downOnAmountFirst);
  release_temps(b, 4);
  return true;
}

static bool down_on_amount(Build *b) {
  return close_down_traded(b) && on_mild_amount(b, b->e->closeDownTraded, b->e->downOnMildAmount) &&
         down_near_fall_signal(b) && down_dea_negative(b) && down_on_amount_alert(b) &&
         down_on_amount_first(b);
}

/* ------------------------------------------------------------ construction */

/* The build in stages, in the order they must run. */
enum { kStageCount = 9 };

static bool run_stage(Build *b, int stage) {
  switch (stage) {
  case 1: return momentum_lines(b);
  case 2: return trend_regime(b);
  case 3: return stochastic_47(b);
  case 4: return stochastic_turns(b);
  case 5: return overheat(b);
  case 6: return high_turn_confirmation(b);
  case 7: return turn_down_after_confirm(b);
  case 8: return amount_and_pullback(b);
  case 9: return down_on_amount(b);
  default: return false;
  }
}

static bool run_stages(Engine *e, int first, int last) {
  Build b = {e, e->count, series_stride(e->count), nullptr, 0};
  bool ok = true;
  for (int stage = first; ok && stage <= last; stage++) ok = run_stage(&b, stage);
  oxel_free(b.scratch);
  return ok;
}

Engine *oxelEngineCreate(const EngineInput *input) {
  if (!input || input->count <= 0) return nullptr;
  int32_t n = input->count;
  Engine *e = engine_block(n, false);
  if (!e) return nullptr;
  copy_input(e->C, input->C, n);
  copy_input(e->H, input->H, n);
  copy_input(e->L, input->L, n);
  copy_input(e->O, input->O, n);
  copy_input(e->V, input->V, n);
  copy_input(e->A, input->A, n);
  std::memset(e->zeroSeries, 0, (size_t)n * sizeof(double));
  if (!run_stages(e, 1, kStageCount)) {
    oxel_free(e);
    return nullptr;
  }
  return e;
}

const double *oxelEngineSignal(const Engine *engine, uint32_t id) {
  if (!engine) return nullptr;
  switch (id) {
  case 1: return engine->highEma20;
  case 2: return engine->upOrHighTurn;
  case 3: return engine->downOrLowTurn;
  case 4: return engine->lowEma20;
  case 5: return engine->activeUp;
  case 6: return engine->activeDown;
  case 7: return engine->emaOverheat;
  case 8: return engine->highTurn;
  case 9: return engine->lowTurn;
  case 10: case 11: case 12: case 13: case 14: case 15: case 17: case 20: case 21:
    return engine->zeroSeries;
  case 16: return engine->repeatedHighTurnSignal;
  case 18: return engine->turnDownAboveConfirm;
  case 19: return engine->highTurnConfirmed;
  case 22: return engine->deaPositive;
  case 23: return engine->pullbackRiseFirst;
  case 35: return engine->downOnAmountFirst;
  case 36: return engine->overheatOrUpCount5;
  default: return nullptr;
  }
}

int32_t oxelEngineLen(const Engine *engine) { return engine ? engine->count : 0; }

int32_t oxelEngineDebug(void) { return 0; }

/* The record, the input copies and every series are one block. */
void oxelEngineDestroy(Engine *engine) { oxel_free(engine); }

/* ------------------------------------------------------------ test seam */

/*
** For the engine's own tests only (declared in their header): an engine of
** n bars with every series zero-filled, to be filled by the test, and a run
** of one stage of the build over it (numbers as in run_stage).
*/
extern "C" Engine *oxel_engine_blank(int32_t n) { return n > 0 ? engine_block(n, true) : nullptr; }

extern "C" int oxel_engine_run_stage(Engine *e, int stage) {
  return e && stage >= 1 && stage <= kStageCount && run_stages(e, stage, stage) ? 1 : 0;
}
