/*
** tdx_direct.cpp: the direct signal set's computation, a pure function of
** the request series and the close, high and low. Its request frame (cache
** checks, keeping the last set, output conversion) is the host interface's,
** in tdx_main.cpp.
**
** One computation gives all eleven series of the set and keeps nothing: the
** scratch series live in one block taken before the first step (so that a
** shortage is seen before any work, and out stays untouched) and released
** before returning.
**
** Flags are exactly 1.0 or 0.0, never NaN: every comparison with a NaN is
** false. Constants: 30 and 100 are the single-precision literals the set was
** defined with, widened (both exact); 0.3 and 0.1 are doubles.
*/
#include "oxel.h"

#include <cmath>

static const double kPercent = (double)100.0f;
static const double kJumpPct = (double)30.0f;
static const double kQuietFactor = 0.3;
static const double kQuietFloor = 0.1;

/*
** The eleven answers, in position order (24 first), written straight into
** the caller's out; then the scratch series, in block order.
*/
#define DIRECT_ANSWERS(X)                                                      \
  X(upReqUp) X(upReqDown) X(downReqUp) X(downReqDown) X(flatClose)             \
  X(reqChangePct) X(quiet3) X(biasSign) X(quiet3First) X(highNoReqFirst)       \
  X(lowNoReqFirst)
#define DIRECT_SCRATCH(X)                                                      \
  X(reqPrev) X(reqChange) X(reqPctAbs) X(reqMa20) X(reqBias20) X(closePrev)    \
  X(reqJump) X(jumpAvg20) X(quietLimit) X(quietBar) X(reqPositive)             \
  X(positive3) X(highHigh20) X(reqHigh20) X(lowLow20) X(reqLow20) X(highNoReq) \
  X(lowNoReq)

#define DIRECT_FIELD_(name) double *name;
#define DIRECT_ONE_(name) +1
typedef struct DirectSet {
  int n;
  const double *req, *C, *H, *L;
  DIRECT_ANSWERS(DIRECT_FIELD_)
  DIRECT_SCRATCH(DIRECT_FIELD_)
} DirectSet;
static const size_t kScratchCount = 0 DIRECT_SCRATCH(DIRECT_ONE_);
static_assert(0 DIRECT_ANSWERS(DIRECT_ONE_) == OXEL_DIRECT_COUNT, "one answer per position");
#undef DIRECT_ONE_
#undef DIRECT_FIELD_

static double flag(bool b) { return b ? 1.0 : 0.0; }

/* Points the answers into out and carves the scratch out of one block,
   whose first series is reqPrev. */
static bool direct_alloc(DirectSet *s, double *out) {
  double *p = (double *)oxel_malloc((size_t)s->n, kScratchCount * sizeof(double));
  if (!p) return false;
#define DIRECT_CARVE_(name) s->name = p; p += s->n;
  DIRECT_SCRATCH(DIRECT_CARVE_)
  p = out;
  DIRECT_ANSWERS(DIRECT_CARVE_)
#undef DIRECT_CARVE_
  return true;
}

/* Previous values, percent change of req and its deviation from the 20-bar average. */
static void direct_base(DirectSet *s) {
  int n = s->n;
  tdx_ref(s->req, n, 1, s->reqPrev);
  tdx_ma(s->req, n, 20, s->reqMa20);
  tdx_ref(s->C, n, 1, s->closePrev);
  for (int i = 0; i < n; i++) {
    double prev = s->reqPrev[i];
    s->reqChange[i] = s->req[i] - prev;
    if (prev > 0) { /* a previous value that is not positive gives no percent */
      s->reqChangePct[i] = (s->reqChange[i] / prev) * kPercent;
      s->reqPctAbs[i] = std::fabs(s->reqChangePct[i]);
    } else {
      s->reqChangePct[i] = 0.0;
      s->reqPctAbs[i] = 0.0;
    }
    double ma = s->reqMa20[i];
    s->reqBias20[i] = ma > 0 ? ((s->req[i] - ma) / ma) * kPercent : 0.0;
  }
}

/*
** Close direction against req direction on bars without a jump. The close
** counts as moved only while req is positive.
*/
static void direct_directions(DirectSet *s) {
  for (int i = 0; i < s->n; i++) {
    s->reqJump[i] = flag(s->reqPctAbs[i] > kJumpPct);
    bool counted = s->req[i] > 0 && s->reqJump[i] == 0.0;
    double c = s->C[i], cp = s->closePrev[i];
    bool closeUp = counted && c > cp, closeDown = counted && c < cp;
    bool closeSame = counted && c == cp;
    bool reqUp = s->reqChange[i] > 0, reqDown = s->reqChange[i] < 0;
    s->upReqUp[i] = flag(closeUp && reqUp);
    s->upReqDown[i] = flag(closeUp && reqDown);
    s->downReqUp[i] = flag(closeDown && reqUp);
    s->downReqDown[i] = flag(closeDown && reqDown);
    s->flatClose[i] = flag(closeSame);
    double bias = s->reqBias20[i];
    s->biasSign[i] = (s->upReqUp[i] == 1.0 && bias > 0)     ? 1.0
                     : (s->downReqUp[i] == 1.0 && bias < 0) ? -1.0
                                                            : 0.0;
  }
}

/* first[i]: flag on bar i but not on bar i - 1; bar 0 takes the flag itself. */
static void first_bars(const double *f, int n, double *first) {
  first[0] = flag(f[0] > 0);
  for (int i = 1; i < n; i++) first[i] = flag(f[i] > 0 && !(f[i - 1] > 0));
}

/* quiet3 = three quiet bars in a row with req positive. */
static void quiet_count(DirectSet *s) {
  int n = s->n;
  for (int i = 0; i < n; i++) {
    s->quietBar[i] = flag(s->quietLimit[i] > s->reqPctAbs[i]);
    s->reqPositive[i] = flag(s->req[i] > 0);
  }
  tdx_count(s->quietBar, n, 3, s->quiet3);
  tdx_count(s->reqPositive, n, 3, s->positive3);
  for (int i = 0; i < n; i++) s->quiet3[i] = flag(s->quiet3[i] == 3.0 && s->positive3[i] == 3.0);
}

/* A bar is quiet when its percent change stays below a limit from its 20-bar average change. */
static void direct_quiet_runs(DirectSet *s) {
  int n = s->n;
  tdx_ma(s->reqPctAbs, n, 20, s->jumpAvg20);
  for (int i = 0; i < n; i++) {
    double limit = kQuietFactor * s->jumpAvg20[i]; /* NaN before bar 19: the floor */
    s->quietLimit[i] = limit > kQuietFloor ? limit : kQuietFloor;
  }
  quiet_count(s);
  first_bars(s->quiet3, n, s->quiet3First);
}

/* The high (low) at its 20-bar extreme while req stays off its own, on bars without a jump. */
static void direct_extremes(DirectSet *s) {
  int n = s->n;
  tdx_hhv(s->H, n, 20, s->highHigh20);
  tdx_hhv(s->req, n, 20, s->reqHigh20);
  tdx_llv(s->L, n, 20, s->lowLow20);
  tdx_llv(s->req, n, 20, s->reqLow20);
  for (int i = 0; i < n; i++) {
    bool calm = s->reqJump[i] == 0.0;
    s->highNoReq[i] = flag(s->H[i] >= s->highHigh20[i] && s->reqHigh20[i] > s->req[i] && calm);
    s->lowNoReq[i] = flag(s->lowLow20[i] >= s->L[i] && s->req[i] > s->reqLow20[i] && calm);
  }
  first_bars(s->highNoReq, n, s->highNoReqFirst);
  first_bars(s->lowNoReq, n, s->lowNoReqFirst);
}

int32_t oxelDirectComputeAll(int32_t n, const double *req, const double *C, const double *H,
                             const double *L, double *out) {
  if (n < 1 || !req || !C || !H || !L || !out) return 0;
  DirectSet s = {};
  s.n = n;
  s.req = req;
  s.C = C;
  s.H = H;
  s.L = L;
  if (!direct_alloc(&s, out)) return 0;
  direct_base(&s);
  direct_directions(&s);
  direct_quiet_runs(&s);
  direct_extremes(&s);
  oxel_free(s.reqPrev);
  return 1;
}

int32_t oxelDirectCompute(int32_t position, int32_t n, const double *req, const double *C,
                          const double *H, const double *L, double *out) {
  if (position < OXEL_DIRECT_FIRST || position >= OXEL_DIRECT_FIRST + OXEL_DIRECT_COUNT || n < 1 ||
      !req || !C || !H || !L || !out)
    return 0;
  double *all = (double *)oxel_malloc((size_t)n, OXEL_DIRECT_COUNT * sizeof(double));
  if (!all) return 0;
  int32_t ok = oxelDirectComputeAll(n, req, C, H, L, all);
  if (ok) {
    const double *src = all + (size_t)(position - OXEL_DIRECT_FIRST) * (size_t)n;
    for (int i = 0; i < n; i++) out[i] = src[i];
  }
  oxel_free(all);
  return ok;
}
