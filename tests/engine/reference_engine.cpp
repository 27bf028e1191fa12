/*
** reference_engine.cpp: the engine's steps written out one by one, each
** series and temporary its own zero-filled vector.
*/
#include "reference_engine.h"

#include <cmath>
#include <limits>

namespace {

// Derives a named set of per-bar series and 0/1 conditions from six price and volume inputs,
// keeping results in a map so that later steps read earlier ones by name. Control runs through
// momentum, stochastic, overheat, confirmation, turn_down, amount and down_alert in that order.
// They share one Ref, and a stage run too early would read zeros without any error, because
// looking up an unknown name creates it. NaN marks a value that cannot be computed, and the
// conditions written out as loops here turn it into 0.
typedef std::vector<double> S;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Shared state of the stages. n must be set before the first lookup, temp or input, since they
// take their length from it.
struct Ref {
  int n;
  RefSeries s;
  // The first use of a name creates its series with n zeros; later uses return the same vector.
  // Map nodes do not move on insertion, so several r[...] pointers can be taken within one call
  // and stay valid.
  S &operator[](const char *name) {
    S &v = s[name];
    if (v.empty()) v.assign((size_t)n, 0.0);
    return v;
  }
  S temp() const { return S((size_t)n, 0.0); }
  // A null input becomes n zeros rather than NaN; otherwise n values are copied from p, which must
  // hold that many.
  S input(const double *p) const { return p ? S(p, p + n) : temp(); }
};

void momentum(Ref &r, const S &C, const S &H, const S &L, const S &V) {
  int n = r.n;
  tdx_macd(C.data(), n, 12, 26, 9, r["dif"].data(), r["dea"].data(), r["macdBar"].data());
  // tdx_kdj needs a place for its middle output, but no later step reads it, so it stays a
  // temporary and gets no name.
  S D = r.temp();
  tdx_kdj(H.data(), L.data(), C.data(), n, 9, 3, 3, r["kdjK"].data(), D.data(), r["kdjJ"].data());
  S Z = r.temp();
  tdx_cross(r["kdjK"].data(), r["kdjJ"].data(), n, r["kCrossJ"].data());
  tdx_cross(r["dea"].data(), Z.data(), n, r["deaCrossZero"].data());
  tdx_cross(r["macdBar"].data(), Z.data(), n, r["macdCrossZero"].data());
  tdx_ma(V.data(), n, 5, r["volMa5"].data());
  tdx_ma(V.data(), n, 120, r["volMa120"].data());
  S HH = r.temp(), LL = r.temp();
  tdx_hhv(C.data(), n, 250, HH.data());
  tdx_llv(C.data(), n, 250, LL.data());
  // Exact equality works because the highest or lowest close of a window is itself one of the
  // closes, not a computed value.
  for (int i = 0; i < n; i++) {
    r["closeIsHigh250"][i] = (!std::isnan(HH[i]) && C[i] == HH[i]) ? 1 : 0;
    r["closeIsLow250"][i] = (!std::isnan(LL[i]) && C[i] == LL[i]) ? 1 : 0;
  }
  // The volume condition is shared by activeUp and activeDown below. A bar where either average is
  // NaN gets 0.
  S U = r.temp();
  for (int i = 0; i < n; i++) {
    double a = r["volMa5"][i], b = r["volMa120"][i];
    U[i] = (!std::isnan(a) && !std::isnan(b) && a >= b) ? 1 : 0;
  }
  {
    // activeUp joins the volume condition with a recent 250-bar high by OR, then requires the dea
    // condition as well. A new high can therefore stand in for volume, but nothing stands in for
    // dea.
    S W = r.temp(), P = r.temp(), X = r.temp(), Y = r.temp();
    tdx_count(r["closeIsHigh250"].data(), n, 3, W.data());
    tdx_scalar_op(W.data(), n, 0.0, 0, P.data());
    tdx_or(U.data(), P.data(), n, X.data());
    tdx_scalar_op(r["dea"].data(), n, 0.0, 0, Y.data());
    tdx_and(X.data(), Y.data(), n, r["activeUp"].data());
  }
  {
    // Mirror of the block above with 250-bar lows. The volume condition is unchanged; the dea
    // comparison uses code 1 instead of 0.
    S W = r.temp(), P = r.temp(), X = r.temp(), Y = r.temp();
    tdx_count(r["closeIsLow250"].data(), n, 3, W.data());
    tdx_scalar_op(W.data(), n, 0.0, 0, P.data());
    tdx_or(U.data(), P.data(), n, X.data());
    tdx_scalar_op(r["dea"].data(), n, 0.0, 1, Y.data());
    tdx_and(X.data(), Y.data(), n, r["activeDown"].data());
  }
  tdx_ema(H.data(), n, 20, r["highEma20"].data());
  tdx_ema(L.data(), n, 20, r["lowEma20"].data());
  tdx_scalar_op(r["dea"].data(), n, 0.0, 0, r["deaPositive"].data());
}

void stochastic(Ref &r, const S &C, const S &H, const S &L) {
  int n = r.n;
  S HH = r.temp(), LL = r.temp();
  tdx_hhv(H.data(), n, 47, HH.data());
  tdx_llv(L.data(), n, 47, LL.data());
  for (int i = 0; i < n; i++) {
    // A flat window has no range to divide by and yields NaN. Otherwise, a low of 10, a high of 12
    // and a close of 11 give (11 - 10) / 2 * 100 = 50.
    bool none = std::isnan(HH[i]) || std::isnan(LL[i]) || HH[i] - LL[i] == 0;
    r["rsv47"][i] = none ? kNaN : (C[i] - LL[i]) / (HH[i] - LL[i]) * 100;
  }
  tdx_sma(r["rsv47"].data(), n, 3, 1, r["k47"].data());
  tdx_sma(r["k47"].data(), n, 3, 1, r["d47"].data());
  for (int i = 0; i < n; i++) {
    // Scaling by ten before the call and back afterwards makes one unit of the scaled value a
    // tenth in d47r: a result of 457 is stored as 45.7.
    double tenfold = 10 * r["d47"][i];
    r["d47r"][i] = tdx_round1(tenfold, 0) / 10;
  }
  {
    // Change of the tenth-scaled series, used later for direction. The guard stores kNaN itself
    // instead of a NaN carried over from an operand.
    S P = r.temp();
    tdx_ref(r["d47r"].data(), n, 1, P.data());
    for (int i = 0; i < n; i++)
      r["d47rChange"][i] =
          (std::isnan(r["d47r"][i]) || std::isnan(P[i])) ? kNaN : r["d47r"][i] - P[i];
  }
  {
    // Change of the unscaled series, kept apart from d47rChange because the slowing tests below
    // compare its small differences.
    S P = r.temp();
    tdx_ref(r["d47"].data(), n, 1, P.data());
    for (int i = 0; i < n; i++)
      r["d47Change"][i] = (std::isnan(r["d47"][i]) || std::isnan(P[i])) ? kNaN : r["d47"][i] - P[i];
  }
  // This reference stays valid while the r[...] lookups below add new names to the map.
  S &dc = r["d47Change"];
  S R1 = r.temp(), R2 = r.temp();
  tdx_ref(dc.data(), n, 1, R1.data());
  tdx_ref(dc.data(), n, 2, R2.data());
  {
    // Looks for a fall that loses speed on two successive bars. With changes of -5, -3 and -1, T2
    // sees -1 > -3 and T3 sees -3 > -5, so both are 1. fallSlowedLow also needs d47r to pass its
    // test against 20, and lowTurn needs both halves.
    S T1 = r.temp(), T2 = r.temp(), T3 = r.temp(), T4 = r.temp();
    tdx_scalar_op(dc.data(), n, 0.0, 1, T1.data());
    for (int i = 0; i < n; i++)
      T2[i] = (!std::isnan(dc[i]) && !std::isnan(R1[i]) && dc[i] > R1[i]) ? 1 : 0;
    tdx_and(T1.data(), T2.data(), n, r["fallSlowing"].data());
    for (int i = 0; i < n; i++)
      T3[i] = (!std::isnan(R1[i]) && !std::isnan(R2[i]) && R1[i] > R2[i]) ? 1 : 0;
    tdx_scalar_op(r["d47r"].data(), n, 20.0, 3, T4.data());
    tdx_and(T3.data(), T4.data(), n, r["fallSlowedLow"].data());
    tdx_and(r["fallSlowing"].data(), r["fallSlowedLow"].data(), n, r["lowTurn"].data());
  }
  {
    // The same pattern for a rise: changes of 5, 3 and 1 satisfy 1 < 3 and 3 < 5. The level test
    // here is against 80.
    S T1 = r.temp(), T2 = r.temp(), T3 = r.temp(), T4 = r.temp();
    tdx_scalar_op(dc.data(), n, 0.0, 0, T1.data());
    for (int i = 0; i < n; i++)
      T2[i] = (!std::isnan(dc[i]) && !std::isnan(R1[i]) && dc[i] < R1[i]) ? 1 : 0;
    tdx_and(T1.data(), T2.data(), n, r["riseSlowing"].data());
    for (int i = 0; i < n; i++)
      T3[i] = (!std::isnan(R1[i]) && !std::isnan(R2[i]) && R1[i] < R2[i]) ? 1 : 0;
    tdx_scalar_op(r["d47r"].data(), n, 80.0, 2, T4.data());
    tdx_and(T3.data(), T4.data(), n, r["riseSlowedHigh"].data());
    tdx_and(r["riseSlowing"].data(), r["riseSlowedHigh"].data(), n, r["highTurn"].data());
  }
  tdx_or(r["lowTurn"].data(), r["highTurn"].data(), n, r["anyTurn"].data());
  S N = r.temp(), T = r.temp();
  // N masks out turn bars, so d47Up, d47Down and deaUpNoTurn are 0 wherever anyTurn is set. The
  // last two series of this stage add the matching turn back by OR.
  tdx_not(r["anyTurn"].data(), n, N.data());
  // T is reused for three conditions, so each comparison must be followed by its tdx_and before
  // the next one overwrites it.
  tdx_scalar_op(r["d47rChange"].data(), n, 0.0, 0, T.data());
  tdx_and(T.data(), N.data(), n, r["d47Up"].data());
  tdx_scalar_op(r["d47rChange"].data(), n, 0.0, 3, T.data());
  tdx_and(T.data(), N.data(), n, r["d47Down"].data());
  tdx_scalar_op(r["dea"].data(), n, 0.0, 0, T.data());
  tdx_and(T.data(), N.data(), n, r["deaUpNoTurn"].data());
  tdx_or(r["d47Up"].data(), r["highTurn"].data(), n, r["upOrHighTurn"].data());
  tdx_or(r["d47Down"].data(), r["lowTurn"].data(), n, r["downOrLowTurn"].data());
}

void overheat(Ref &r, const S &C, const S &H, const S &V, const S &A) {
  int n = r.n;
  tdx_ema(C.data(), n, 13, r["closeEma13"].data());
  for (int i = 0; i < n; i++) {
    double e = r["closeEma13"][i];
    // Distance from the average in thousandths: a close of 11 over an average of 10 gives 100,
    // which is then compared with 85. A zero average gives NaN instead of a division by zero.
    r["emaBias13"][i] = (std::isnan(e) || e == 0) ? kNaN : (C[i] - e) / e * 1000;
  }
  S T1 = r.temp(), emaBiasHot10 = r.temp(), T2 = r.temp();
  tdx_scalar_op(r["emaBias13"].data(), n, 85.0, 0, T1.data());
  tdx_count(T1.data(), n, 10, emaBiasHot10.data());
  tdx_scalar_op(emaBiasHot10.data(), n, 0.0, 0, T2.data());
  // Compares the bar's high, not its close, with the highest close of 70 bars. A ratio meant to be
  // 0.85 still passes if division leaves it a hair lower, while 8.4 / 10 does not. Both overheat
  // conditions use the result.
  S HH = r.temp(), nearHigh70 = r.temp();
  tdx_hhv(C.data(), n, 70, HH.data());
  for (int i = 0; i < n; i++)
    nearHigh70[i] = (std::isnan(HH[i]) || HH[i] == 0) ? 0 : (H[i] / HH[i] >= 0.849999999 ? 1 : 0);
  S X = r.temp(), Y = r.temp();
  tdx_and(T2.data(), nearHigh70.data(), n, X.data());
  tdx_scalar_op(r["dea"].data(), n, 0.0, 0, Y.data());
  tdx_and(X.data(), Y.data(), n, r["emaOverheat"].data());
  S EA = r.temp(), EV = r.temp();
  tdx_ema(A.data(), n, 13, EA.data());
  tdx_ema(V.data(), n, 13, EV.data());
  // Smoothed amount over smoothed volume, scaled by 0.01: 100000 and 100 give 10. Without usable
  // volume the close stands in, which makes the bias below 0 for any non-zero finite close.
  for (int i = 0; i < n; i++)
    r["avgPrice13"][i] =
        (std::isnan(EA[i]) || std::isnan(EV[i]) || EV[i] == 0) ? C[i] : EA[i] * 0.01 / EV[i];
  for (int i = 0; i < n; i++) {
    double p = r["avgPrice13"][i];
    r["avgBias13"][i] = (std::isnan(p) || p == 0) ? kNaN : (C[i] - p) / p * 1000;
  }
  S T3 = r.temp(), avgBiasHot10 = r.temp(), T4 = r.temp();
  tdx_scalar_op(r["avgBias13"].data(), n, 85.0, 0, T3.data());
  tdx_count(T3.data(), n, 10, avgBiasHot10.data());
  tdx_scalar_op(avgBiasHot10.data(), n, 0.0, 0, T4.data());
  // Unlike emaOverheat, this variant skips the separate dea test. It is joined by OR with the
  // rising condition from stochastic before the five-bar count.
  S avgOverheat = r.temp(), d47UpDeaUp = r.temp(), overheatOrUp = r.temp();
  tdx_and(T4.data(), nearHigh70.data(), n, avgOverheat.data());
  tdx_and(r["d47Up"].data(), r["deaUpNoTurn"].data(), n, d47UpDeaUp.data());
  tdx_or(avgOverheat.data(), d47UpDeaUp.data(), n, overheatOrUp.data());
  tdx_count(overheatOrUp.data(), n, 5, r["overheatOrUpCount5"].data());
}

void confirmation(Ref &r, const S &C, const S &O) {
  int n = r.n;
  {
    // A candle that closes below its open counts the same as a K and J cross in crossOrDownCandle;
    // a missing price gives 0.
    S D = r.temp();
    for (int i = 0; i < n; i++)
      D[i] = (!std::isnan(C[i]) && !std::isnan(O[i]) && C[i] < O[i]) ? 1 : 0;
    tdx_or(r["kCrossJ"].data(), D.data(), n, r["crossOrDownCandle"].data());
  }
  {
    // P holds, for each bar, the distance to the latest highTurn and serves as that bar's own
    // counting window, so the count restarts with every new turn.
    S P = r.temp();
    tdx_barslast(r["highTurn"].data(), n, P.data());
    tdx_count_dyn(r["crossOrDownCandle"].data(), n, P.data(), r["crossOrDownSinceHighTurn"].data());
  }
  {
    // Three conditions must meet: the bar is a cross or down candle, a highTurn lies within ten
    // bars, and the count since that turn passes its test against 1.
    S T1 = r.temp(), T2 = r.temp(), T3 = r.temp(), T4 = r.temp();
    tdx_count(r["highTurn"].data(), n, 10, T1.data());
    tdx_scalar_op(T1.data(), n, 0.0, 0, T2.data());
    tdx_scalar_op(r["crossOrDownSinceHighTurn"].data(), n, 1.0, 3, T3.data());
    tdx_and(T2.data(), T3.data(), n, T4.data());
    tdx_and(r["crossOrDownCandle"].data(), T4.data(), n, r["firstAfterHighTurn"].data());
  }
  {
    // Exactly one hit in three bars is required. If firstAfterHighTurn is set on two neighbouring
    // bars after a quiet spell, the first sees a count of 1 and is kept, the second sees 2 and is
    // dropped.
    S T5 = r.temp(), T6 = r.temp();
    tdx_count(r["firstAfterHighTurn"].data(), n, 3, T5.data());
    for (int i = 0; i < n; i++) T6[i] = T5[i] == 1.0 ? 1 : 0;
    tdx_and(r["firstAfterHighTurn"].data(), T6.data(), n, r["highTurnConfirm"].data());
  }
  {
    // Marks a lower close on the bar right after a highTurn: 9.9 after 10 gives 0.99, which is
    // below 1. A missing or zero previous close gives 0.
    S R1 = r.temp(), RC = r.temp(), U = r.temp(), W = r.temp();
    tdx_ref(r["highTurn"].data(), n, 1, R1.data());
    tdx_ref(C.data(), n, 1, RC.data());
    for (int i = 0; i < n; i++) {
      U[i] = (!std::isnan(R1[i]) && R1[i] != 0) ? 1 : 0;
      W[i] = (std::isnan(RC[i]) || RC[i] == 0) ? 0 : (C[i] / RC[i] < 1 ? 1 : 0);
    }
    tdx_and(U.data(), W.data(), n, r["nextDayDrop"].data());
  }
  {
    S N = r.temp();
    tdx_not(r["nextDayDrop"].data(), n, N.data());
    tdx_and(r["highTurnConfirm"].data(), N.data(), n, r["confirmNotNextDay"].data());
  }
  {
    // Keeps a highTurn if it is the single one counted since macdBar last crossed zero; further
    // turns in the same stretch count 2 or more and are dropped.
    S P = r.temp(), T7 = r.temp(), T8 = r.temp();
    tdx_barslast(r["macdCrossZero"].data(), n, P.data());
    tdx_count_dyn(r["highTurn"].data(), n, P.data(), T7.data());
    for (int i = 0; i < n; i++) T8[i] = T7[i] == 1.0 ? 1 : 0;
    tdx_and(r["highTurn"].data(), T8.data(), n, r["firstHighTurnSinceBarCross"].data());
  }
  {
    // Counts the previous block's result over the longer stretch since dea crossed zero, so
    // firstHighTurnSinceBarCross must be complete first.
    S P = r.temp(), T9 = r.temp(), T10 = r.temp();
    tdx_barslast(r["deaCrossZero"].data(), n, P.data());
    tdx_count_dyn(r["firstHighTurnSinceBarCross"].data(), n, P.data(), T9.data());
    tdx_scalar_op(T9.data(), n, 3.0, 2, T10.data());
    tdx_and(r["firstHighTurnSinceBarCross"].data(), T10.data(), n, r["repeatedHighTurn"].data());
  }
  r["repeatedHighTurnSignal"] = r["repeatedHighTurn"];
  {
    S T11 = r.temp(), T12 = r.temp();
    tdx_count(r["repeatedHighTurn"].data(), n, 2, T11.data());
    tdx_scalar_op(T11.data(), n, 0.0, 0, T12.data());
    tdx_not(T12.data(), n, r["noRecentRepeat"].data());
  }
  {
    // The final confirmation also needs d47Down, which is masked on turn bars, so it cannot fall
    // on a turn bar itself.
    S T13 = r.temp();
    tdx_and(r["confirmNotNextDay"].data(), r["noRecentRepeat"].data(), n, T13.data());
    tdx_and(r["d47Down"].data(), T13.data(), n, r["highTurnConfirmed"].data());
  }
}

void turn_down(Ref &r, const S &C) {
  int n = r.n;
  {
    // Smooths the unscaled d47 and applies the tenth scaling afterwards, so d47r's coarser steps
    // do not enter the average.
    S Sm = r.temp();
    tdx_sma(r["d47"].data(), n, 5, 1, Sm.data());
    for (int i = 0; i < n; i++) {
      double tenfold = (double)10.0f * Sm[i];
      r["d47Slow"][i] = tdx_round1(tenfold, 0) / 10.0;
    }
  }
  {
    // The previous change must be strictly positive and the current one must pass its test against
    // 0, so a change of 2 followed by -1 is a turn.
    S R = r.temp(), T1 = r.temp(), T2 = r.temp();
    tdx_ref(r["d47rChange"].data(), n, 1, R.data());
    tdx_scalar_op(r["d47rChange"].data(), n, 0.0, 3, T1.data());
    for (int i = 0; i < n; i++) T2[i] = (!std::isnan(R[i]) && R[i] > 0) ? 1 : 0;
    tdx_and(T1.data(), T2.data(), n, r["d47rTurnDown"].data());
  }
  {
    S T3 = r.temp();
    tdx_scalar_op(r["d47Slow"].data(), n, 80.0, 0, T3.data());
    tdx_and(r["d47rTurnDown"].data(), T3.data(), n, r["d47rTurnDownHigh"].data());
  }
  // Declared outside the blocks because both use it: first as the counting window since
  // highTurnConfirm, then as the distance back to that bar's close.
  S P = r.temp();
  {
    S T4 = r.temp(), T5 = r.temp();
    tdx_barslast(r["highTurnConfirm"].data(), n, P.data());
    tdx_count_dyn(r["d47rTurnDownHigh"].data(), n, P.data(), T4.data());
    for (int i = 0; i < n; i++) T5[i] = T4[i] == 1.0 ? 1 : 0;
    tdx_and(r["d47rTurnDownHigh"].data(), T5.data(), n, r["firstTurnDownSinceConfirm"].data());
  }
  {
    // Compares today's close with the close on the confirming bar. With P at 3 the reference is
    // C[i - 3]; 10.4 now against 10 then passes.
    S RC = r.temp(), T6 = r.temp();
    tdx_ref_dyn(C.data(), n, P.data(), RC.data());
    for (int i = 0; i < n; i++) T6[i] = (!std::isnan(RC[i]) && C[i] > RC[i]) ? 1 : 0;
    tdx_and(r["firstTurnDownSinceConfirm"].data(), T6.data(), n, r["turnDownAboveConfirm"].data());
  }
}

void amount(Ref &r, const S &C, const S &A) {
  int n = r.n;
  // Replaces the zero-filled vector with a copy of the input, which must be done before amountPrev
  // is derived from it.
  r["amountCopy"] = A;
  tdx_ref(r["amountCopy"].data(), n, 1, r["amountPrev"].data());
  for (int i = 0; i < n; i++) {
    double a = r["amountCopy"][i], p = r["amountPrev"][i];
    r["amountChange"][i] = (std::isnan(a) || std::isnan(p)) ? kNaN : a - p;
  }
  for (int i = 0; i < n; i++) {
    // The sign is dropped: 70 less than a previous 200 gives 35, just as 70 more does. An unusable
    // previous amount gives 0, not NaN, so it reads as no change.
    double p = r["amountPrev"][i], c = r["amountChange"][i];
    r["amountPctAbs"][i] =
        (std::isnan(p) || p <= 0 || std::isnan(c)) ? 0 : std::fabs(c / p * (double)100.0f);
  }
  for (int i = 0; i < n; i++) {
    double a = r["amountCopy"][i];
    r["amountPositive"][i] = (!std::isnan(a) && a > 0) ? 1 : 0;
  }
  tdx_scalar_op(r["amountPctAbs"].data(), n, (double)30.0f, 0, r["amountJump"].data());
  // Shared by closeUpTraded and the two-bar rise in the last block.
  S RC1 = r.temp();
  tdx_ref(C.data(), n, 1, RC1.data());
  {
    S U = r.temp();
    for (int i = 0; i < n; i++) U[i] = (!std::isnan(RC1[i]) && C[i] > RC1[i]) ? 1 : 0;
    tdx_and(U.data(), r["amountPositive"].data(), n, r["closeUpTraded"].data());
  }
  {
    // Combines the sign of the amount change with the absence of a jump. Both are needed because
    // amountPctAbs has lost the direction.
    S G = r.temp(), J = r.temp(), M = r.temp();
    tdx_scalar_op(r["amountChange"].data(), n, 0.0, 0, G.data());
    tdx_not(r["amountJump"].data(), n, J.data());
    tdx_and(G.data(), J.data(), n, M.data());
    tdx_and(r["closeUpTraded"].data(), M.data(), n, r["upOnMildAmount"].data());
  }
  {
    S K = r.temp();
    tdx_scalar_op(r["kdjK"].data(), n, (double)30.0f, 1, K.data());
    tdx_count(K.data(), n, 2, r["kBelow30Count2"].data());
  }
  {
    S X1 = r.temp(), X2 = r.temp(), X3 = r.temp();
    tdx_and(r["upOnMildAmount"].data(), r["d47Down"].data(), n, X1.data());
    tdx_and(X1.data(), r["deaUpNoTurn"].data(), n, X2.data());
    tdx_scalar_op(r["kBelow30Count2"].data(), n, 0.0, 0, X3.data());
    tdx_and(X2.data(), X3.data(), n, r["pullbackRise"].data());
  }
  {
    // Drops a repeat: if pullbackRise held on the previous bar as well and closes ran 10, 11, 12,
    // then Y is 1 and the later bar is removed.
    S RP = r.temp(), RC2 = r.temp(), Q = r.temp(), Y = r.temp(), Z = r.temp();
    tdx_ref(r["pullbackRise"].data(), n, 1, RP.data());
    tdx_ref(C.data(), n, 2, RC2.data());
    for (int i = 0; i < n; i++)
      Q[i] = (!std::isnan(C[i]) && !std::isnan(RC1[i]) && !std::isnan(RC2[i]) && C[i] > RC1[i] &&
              RC1[i] > RC2[i])
                 ? 1
                 : 0;
    tdx_and(RP.data(), Q.data(), n, Y.data());
    tdx_not(Y.data(), n, Z.data());
    tdx_and(r["pullbackRise"].data(), Z.data(), n, r["pullbackRiseFirst"].data());
  }
}

void down_alert(Ref &r, const S &C) {
  int n = r.n;
  {
    S RC1 = r.temp(), U = r.temp();
    tdx_ref(C.data(), n, 1, RC1.data());
    for (int i = 0; i < n; i++) U[i] = (!std::isnan(RC1[i]) && C[i] < RC1[i]) ? 1 : 0;
    tdx_and(U.data(), r["amountPositive"].data(), n, r["closeDownTraded"].data());
  }
  {
    // Same mild-amount test as in amount, whose amountChange and amountJump it reads, now paired
    // with a falling close.
    S G = r.temp(), J = r.temp(), M = r.temp();
    tdx_scalar_op(r["amountChange"].data(), n, 0.0, 0, G.data());
    tdx_not(r["amountJump"].data(), n, J.data());
    tdx_and(G.data(), J.data(), n, M.data());
    tdx_and(r["closeDownTraded"].data(), M.data(), n, r["downOnMildAmount"].data());
  }
  {
    // Any of three fall signals within five bars qualifies the bar, so the signal may precede the
    // drop in price.
    S F1 = r.temp(), fallSignalAny = r.temp(), F2 = r.temp(), F3 = r.temp();
    tdx_or(r["highTurn"].data(), r["turnDownAboveConfirm"].data(), n, F1.data());
    tdx_or(F1.data(), r["highTurnConfirmed"].data(), n, fallSignalAny.data());
    tdx_count(fallSignalAny.data(), n, 5, F2.data());
    tdx_scalar_op(F2.data(), n, 0.0, 0, F3.data());
    tdx_and(r["downOnMildAmount"].data(), F3.data(), n, r["downNearFallSignal"].data());
  }
  {
    S E1 = r.temp(), E2 = r.temp();
    tdx_scalar_op(r["dea"].data(), n, 0.0, 1, E1.data());
    tdx_and(r["d47Up"].data(), E1.data(), n, E2.data());
    tdx_and(r["downOnMildAmount"].data(), E2.data(), n, r["downDeaNegative"].data());
  }
  tdx_or(r["downNearFallSignal"].data(), r["downDeaNegative"].data(), n,
         r["downOnAmountAlert"].data());
  {
    // The block looks at the previous bar's alert, not at downOnAmountFirst. With alerts on bars 7
    // and 8, bar 7 blocks bar 8 even if bar 7 itself failed the level test against 40.
    S RA = r.temp(), NA = r.temp(), H1 = r.temp(), H2 = r.temp();
    tdx_ref(r["downOnAmountAlert"].data(), n, 1, RA.data());
    tdx_not(RA.data(), n, NA.data());
    tdx_scalar_op(r["d47r"].data(), n, (double)40.0f, 0, H1.data());
    tdx_and(NA.data(), H1.data(), n, H2.data());
    tdx_and(r["downOnAmountAlert"].data(), H2.data(), n, r["downOnAmountFirst"].data());
  }
}

} // namespace

RefSeries reference_engine(const EngineInput &in) {
  Ref r;
  // Must precede the inputs below, which copy n values each.
  r.n = in.count;
  S C = r.input(in.C), H = r.input(in.H), L = r.input(in.L);
  S O = r.input(in.O), V = r.input(in.V), A = r.input(in.A);
  // The order follows the data: for example, stochastic reads dea, turn_down reads
  // highTurnConfirm, and down_alert reads amountJump and turnDownAboveConfirm.
  momentum(r, C, H, L, V);
  stochastic(r, C, H, L);
  overheat(r, C, H, V, A);
  confirmation(r, C, O);
  turn_down(r, C);
  amount(r, C, A);
  down_alert(r, C);
  // The lookup alone adds an all-zero series under this name to the result.
  r["zeroSeries"];
  return r.s;
}
