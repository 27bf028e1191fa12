/*
** direct_reference.cpp: the direct set written the slow, obvious way. Every
** window is scanned afresh with an explicit index loop; every flag is an
** explicit if. Nothing here is shared with the code under test.
*/
#include "direct_reference.h"

#include <cmath>
#include <cstddef>
#include <limits>

// Derives per-bar changes of req and C first, then turns them into 0/1 flags, and last reduces
// three of the flags to their first bars. Missing history travels as NaN: a comparison with NaN is
// false, so early bars fall to the 0 branch without special cases. The window helpers keep no
// state between bars, so a NaN affects a result only while it lies inside that window. C, H and L
// are indexed up to the length of req and must be at least that long.
static const double kNaN = std::numeric_limits<double>::quiet_NaN();

static bool isNaN(double x) { return x != x; }
static bool truth(double x) { return !isNaN(x) && x != 0.0; }

/* Value one bar ago; NaN on bar 0. */
static Series previous(const Series &x) {
  Series y(x.size());
  for (size_t i = 0; i < x.size(); i++) y[i] = i == 0 ? kNaN : x[i - 1];
  return y;
}

/* 20-bar simple average: NaN before bar 19 or when a value is NaN; summed newest first. */
static Series average20(const Series &x) {
  Series y(x.size());
  for (size_t i = 0; i < x.size(); i++) {
    if (i < 19) {
      y[i] = kNaN;
      continue;
    }
    // A NaN at bar 5 blanks bars 19 to 24; bar 25 is the first whose window (6..25) no longer
    // holds it. The order of addition decides the rounding of the last bits.
    double sum = 0.0;
    bool missing = false;
    for (size_t k = 0; k < 20; k++) {
      if (isNaN(x[i - k])) missing = true;
      sum += x[i - k];
    }
    y[i] = missing ? kNaN : sum / 20.0;
  }
  return y;
}

/* Highest (or lowest) number of bars max(0, i-19)..i, NaN skipped; NaN when there is none. */
static Series extreme20(const Series &x, bool highest) {
  Series y(x.size());
  for (size_t i = 0; i < x.size(); i++) {
    size_t start = i >= 19 ? i - 19 : 0;
    bool have = false;
    double best = kNaN;
    for (size_t j = start; j <= i; j++) {
      if (isNaN(x[j])) continue;
      // The have test admits the first number, since nothing compares greater or less than the
      // initial NaN. Strict comparison keeps the oldest of equal values, which matters for the
      // sign of a zero.
      if (!have || (highest ? x[j] > best : x[j] < best)) best = x[j];
      have = true;
    }
    y[i] = best;
  }
  return y;
}

/* True bars among the last three (fewer at the start). */
static Series count3(const Series &x) {
  Series y(x.size());
  for (size_t i = 0; i < x.size(); i++) {
    size_t start = i >= 2 ? i - 2 : 0;
    double c = 0.0;
    for (size_t j = start; j <= i; j++)
      if (truth(x[j])) c += 1.0;
    y[i] = c;
  }
  return y;
}

// Marks the bar where a flag turns on: 0,1,1,0,1 gives 0,1,0,0,1. The negated test lets a NaN
// predecessor count as off.
static Series firstOf(const Series &f) {
  Series y(f.size());
  for (size_t i = 0; i < f.size(); i++) {
    if (i == 0)
      y[i] = f[0] > 0 ? 1.0 : 0.0;
    else
      y[i] = (f[i] > 0 && !(f[i - 1] > 0)) ? 1.0 : 0.0;
  }
  return y;
}

std::vector<Series> directReference(const Series &req, const Series &C, const Series &H,
                                    const Series &L) {
  const size_t n = req.size();
  const double hundred = (double)100.0f, thirty = (double)30.0f;

  Series reqPrev = previous(req), closePrev = previous(C);
  Series reqChange(n), reqChangePct(n), reqPctAbs(n), reqBias20(n);
  Series reqMa20 = average20(req);
  for (size_t i = 0; i < n; i++) {
    reqChange[i] = req[i] - reqPrev[i];
    // A zero, negative or NaN predecessor gives 0 percent, so bar 0 is 0 and never a jump. From
    // 1000 to 1400 is 40, past the limit of 30.
    if (reqPrev[i] > 0) {
      reqChangePct[i] = (reqChange[i] / reqPrev[i]) * hundred;
      reqPctAbs[i] = std::fabs(reqChangePct[i]);
    } else {
      reqChangePct[i] = 0.0;
      reqPctAbs[i] = 0.0;
    }
    // The average is NaN through bar 18, so the bias, and with it biasSign, stays 0 until bar 19.
    if (reqMa20[i] > 0)
      reqBias20[i] = ((req[i] - reqMa20[i]) / reqMa20[i]) * hundred;
    else
      reqBias20[i] = 0.0;
  }

  Series reqJump(n), upReqUp(n), upReqDown(n), downReqUp(n), downReqDown(n), flatClose(n),
      biasSign(n);
  for (size_t i = 0; i < n; i++) {
    reqJump[i] = reqPctAbs[i] > thirty ? 1.0 : 0.0;
    bool closeUp = req[i] > 0 && C[i] > closePrev[i];
    bool closeDown = req[i] > 0 && C[i] < closePrev[i];
    bool closeSame = req[i] > 0 && C[i] == closePrev[i];
    bool reqUp = reqChange[i] > 0, reqDown = reqChange[i] < 0;
    bool noJump = reqJump[i] == 0.0;
    upReqUp[i] = (closeUp && noJump && reqUp) ? 1.0 : 0.0;
    upReqDown[i] = (closeUp && noJump && reqDown) ? 1.0 : 0.0;
    downReqUp[i] = (closeDown && noJump && reqUp) ? 1.0 : 0.0;
    downReqDown[i] = (closeDown && noJump && reqDown) ? 1.0 : 0.0;
    flatClose[i] = (closeSame && noJump) ? 1.0 : 0.0;
    if (upReqUp[i] == 1.0 && reqBias20[i] > 0)
      biasSign[i] = 1.0;
    else if (downReqUp[i] == 1.0 && reqBias20[i] < 0)
      biasSign[i] = -1.0;
    else
      biasSign[i] = 0.0;
  }

  Series jumpAvg20 = average20(reqPctAbs), quietLimit(n), quietBar(n), reqPositive(n), quiet3(n);
  for (size_t i = 0; i < n; i++) {
    // The limit is 0.3 of the average move but at least 0.1: an average of 2.0 gives 0.6, while
    // 0.2 gives 0.06 and is raised to 0.1.
    if (isNaN(jumpAvg20[i]))
      quietLimit[i] = 0.1;
    else
      quietLimit[i] = 0.3 * jumpAvg20[i] > 0.1 ? 0.3 * jumpAvg20[i] : 0.1;
    quietBar[i] = quietLimit[i] > reqPctAbs[i] ? 1.0 : 0.0;
    reqPositive[i] = req[i] > 0 ? 1.0 : 0.0;
  }
  Series q1 = count3(quietBar), q2 = count3(reqPositive);
  // A count of 3 needs three bars, so bar 2 is the earliest that can be set.
  for (size_t i = 0; i < n; i++) quiet3[i] = (q1[i] == 3.0 && q2[i] == 3.0) ? 1.0 : 0.0;

  Series highHigh20 = extreme20(H, true), reqHigh20 = extreme20(req, true);
  Series lowLow20 = extreme20(L, false), reqLow20 = extreme20(req, false);
  Series highNoReq(n), lowNoReq(n);
  for (size_t i = 0; i < n; i++) {
    // The window includes the current bar, so >= means this bar ties or sets the high, while req
    // must be strictly below its own.
    highNoReq[i] =
        (H[i] >= highHigh20[i] && reqHigh20[i] > req[i] && reqJump[i] == 0.0) ? 1.0 : 0.0;
    lowNoReq[i] = (lowLow20[i] >= L[i] && req[i] > reqLow20[i] && reqJump[i] == 0.0) ? 1.0 : 0.0;
  }

  // Keep this order in step with directReferenceNames(): directReferenceBySlot pairs the two by
  // index.
  return {upReqUp, upReqDown, downReqUp,       downReqDown,        flatClose,        reqChangePct,
          quiet3,  biasSign,  firstOf(quiet3), firstOf(highNoReq), firstOf(lowNoReq)};
}

const std::vector<std::string> &directReferenceNames() {
  static const std::vector<std::string> names = {
      "upReqUp", "upReqDown", "downReqUp",   "downReqDown",    "flatClose",    "reqChangePct",
      "quiet3",  "biasSign",  "quiet3First", "highNoReqFirst", "lowNoReqFirst"};
  return names;
}
