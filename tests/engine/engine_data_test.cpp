/*
** The whole engine on the bundled real bars (see data/README.md for their
** source) and on random bars with gaps: value invariants, the signal
** definitions restated bar by bar, and bit equality with the plain
** reference composition.
*/
#include "engine_test_util.h"
#include "reference_engine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <random>

namespace {

/* Random bars: a random walk of closes in cents (ties), with gaps (NaN in
   any column), a flat stretch, zero and missing amounts and volumes. */
PriceBars random_bars(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  PriceBars b;
  double c = 10;
  for (int i = 0; i < n; i++) {
    bool flat = i > n / 3 && i < n / 3 + 60;
    if (!flat) c = std::max(0.5, c + (u(rng) - 0.49) * 0.4);
    double close = std::round(c * 100) / 100;
    double high = flat ? close : std::round((close + u(rng) * 0.3) * 100) / 100;
    double low = flat ? close : std::round((close - u(rng) * 0.3) * 100) / 100;
    double open = flat ? close : std::round((low + u(rng) * (high - low)) * 100) / 100;
    double volume = u(rng) < 0.02 ? 0 : std::floor(1e5 * (0.5 + u(rng)));
    double amount =
        u(rng) < 0.02 ? (u(rng) < 0.5 ? 0.0 : -0.0) : volume * close * (0.9 + 0.2 * u(rng));
    double *cols[6] = {&open, &high, &low, &close, &volume, &amount};
    for (double *p : cols)
      if (u(rng) < 0.004) *p = NaN;
    b.open.push_back(open);
    b.high.push_back(high);
    b.low.push_back(low);
    b.close.push_back(close);
    b.volume.push_back(volume);
    b.amount.push_back(amount);
  }
  return b;
}

std::vector<PriceBars> real_and_random() {
  std::vector<PriceBars> all = {bundled_bars("600000.SH.day.csv"),
                                bundled_bars("000151.SZ.day.csv"),
                                bundled_bars("600000.SH.1min.csv")};
  for (unsigned seed = 1; seed <= 6; seed++)
    all.push_back(random_bars(seed, 400 + 500 * (int)seed));
  return all;
}

const std::vector<PriceBars> &cases() {
  static std::vector<PriceBars> all = real_and_random();
  return all;
}

bool is_flag(double v) { return v == 1.0 || v == 0.0; } /* excludes NaN */

TEST(EngineOnData, FlagsCountsAndCopies) {
  for (const PriceBars &b : cases()) {
    EngineInput in = engine_input(b);
    EnginePtr e(oxelEngineCreate(&in));
    ASSERT_NE(e.e, nullptr);
    int n = b.n();
    const double *flags[] = {e->kCrossJ,
                             e->deaCrossZero,
                             e->macdCrossZero,
                             e->fallSlowing,
                             e->fallSlowedLow,
                             e->lowTurn,
                             e->riseSlowing,
                             e->riseSlowedHigh,
                             e->highTurn,
                             e->closeIsHigh250,
                             e->closeIsLow250,
                             e->activeUp,
                             e->activeDown,
                             e->anyTurn,
                             e->d47Up,
                             e->d47Down,
                             e->deaUpNoTurn,
                             e->upOrHighTurn,
                             e->downOrLowTurn,
                             e->deaPositive,
                             e->emaOverheat,
                             e->crossOrDownCandle,
                             e->firstAfterHighTurn,
                             e->highTurnConfirm,
                             e->nextDayDrop,
                             e->confirmNotNextDay,
                             e->d47rTurnDown,
                             e->d47rTurnDownHigh,
                             e->firstTurnDownSinceConfirm,
                             e->firstHighTurnSinceBarCross,
                             e->repeatedHighTurn,
                             e->repeatedHighTurnSignal,
                             e->noRecentRepeat,
                             e->highTurnConfirmed,
                             e->turnDownAboveConfirm,
                             e->amountPositive,
                             e->amountJump,
                             e->closeUpTraded,
                             e->upOnMildAmount,
                             e->pullbackRise,
                             e->pullbackRiseFirst,
                             e->closeDownTraded,
                             e->downOnMildAmount,
                             e->downNearFallSignal,
                             e->downDeaNegative,
                             e->downOnAmountAlert,
                             e->downOnAmountFirst};
    for (int i = 0; i < n; i++) {
      for (const double *f : flags) ASSERT_TRUE(is_flag(f[i])) << "bar " << i;
      double k2 = e->kBelow30Count2[i], k5 = e->overheatOrUpCount5[i],
             w = e->crossOrDownSinceHighTurn[i];
      ASSERT_TRUE(k2 == 0 || k2 == 1 || k2 == 2) << i;
      ASSERT_TRUE(k5 >= 0 && k5 <= 5 && k5 == std::floor(k5)) << i;
      ASSERT_TRUE(w >= 0 && w <= i + 1 && w == std::floor(w)) << i;
      ASSERT_TRUE(e->amountPctAbs[i] >= 0) << i; /* and not NaN */
      ASSERT_TRUE(e->highTurn[i] == 0.0 || e->highTurnConfirmed[i] == 0.0) << i;
    }
    EXPECT_TRUE(same_bits("repeatedHighTurnSignal", e->repeatedHighTurnSignal, e->repeatedHighTurn,
                          (size_t)n));
    EXPECT_TRUE(
        same_bits("zeroSeries", e->zeroSeries, std::vector<double>((size_t)n).data(), (size_t)n));
    EXPECT_TRUE(same_bits("amountCopy", e->amountCopy, b.amount.data(), (size_t)n));
    EXPECT_TRUE(same_bits("C", e->C, b.close.data(), (size_t)n));
    EXPECT_TRUE(same_bits("O", e->O, b.open.data(), (size_t)n));
    EXPECT_TRUE(same_bits("V", e->V, b.volume.data(), (size_t)n));
  }
}

/* The real bars must exercise the signals, or the checks below prove little. */
TEST(EngineOnData, RealBarsReachTheSignals) {
  std::vector<size_t> hits(10, 0);
  for (size_t k = 0; k < 3; k++) { /* the three real files */
    const PriceBars &b = cases()[k];
    EngineInput in = engine_input(b);
    EnginePtr e(oxelEngineCreate(&in));
    ASSERT_NE(e.e, nullptr);
    const double *sel[] = {
        e->highTurn,         e->lowTurn,           e->highTurnConfirmed, e->turnDownAboveConfirm,
        e->repeatedHighTurn, e->pullbackRiseFirst, e->downOnAmountFirst, e->emaOverheat,
        e->activeUp,         e->activeDown};
    for (size_t j = 0; j < 10; j++) hits[j] += ones(sel[j], b.n()).size();
  }
  for (size_t j = 0; j < 10; j++) EXPECT_GT(hits[j], 0u) << "signal " << j;
}

/* PriceBars since the most recent bar at or before i where f holds, or -1. */
int last_true(const double *f, int i) {
  for (int k = i; k >= 0; k--)
    if (f[k] == 1.0) return k;
  return -1;
}

bool any_true(const double *f, int from, int to) {
  for (int k = std::max(from, 0); k <= to; k++)
    if (f[k] == 1.0) return true;
  return false;
}

int count_true(const double *f, int from, int to) {
  int c = 0;
  for (int k = std::max(from, 0); k <= to; k++) c += f[k] == 1.0;
  return c;
}

double prev(const double *x, int i, int s = 1) { return i >= s ? x[i - s] : NaN; }

/* The signals restated bar by bar, each in its own words, over the
   engine's own intermediate series. NaN comparisons are false. */
void check_definitions(const Engine *e, int n) {
  const double *C = e->C, *O = e->O, *H = e->H, *A = e->A;
  for (int i = 0; i < n; i++) {
    double dc = e->d47Change[i], dc1 = prev(e->d47Change, i), dc2 = prev(e->d47Change, i, 2);
    bool low = dc < 0 && dc > dc1 && dc1 > dc2 && e->d47r[i] <= 20;
    bool high = dc > 0 && dc < dc1 && dc1 < dc2 && e->d47r[i] >= 80;
    ASSERT_EQ(e->lowTurn[i], low ? 1.0 : 0.0) << i;
    ASSERT_EQ(e->highTurn[i], high ? 1.0 : 0.0) << i;
    bool turn = low || high;
    ASSERT_EQ(e->d47Up[i], !turn && e->d47rChange[i] > 0 ? 1.0 : 0.0) << i;
    ASSERT_EQ(e->d47Down[i], !turn && e->d47rChange[i] <= 0 ? 1.0 : 0.0) << i;

    bool volumeUp = e->volMa5[i] >= e->volMa120[i];
    bool activeUp = e->dea[i] > 0 && (volumeUp || any_true(e->closeIsHigh250, i - 2, i));
    bool activeDown = e->dea[i] < 0 && (volumeUp || any_true(e->closeIsLow250, i - 2, i));
    ASSERT_EQ(e->activeUp[i], activeUp ? 1.0 : 0.0) << i;
    ASSERT_EQ(e->activeDown[i], activeDown ? 1.0 : 0.0) << i;

    /* overheat: the near-high test against a plain 70-bar highest close */
    double hh = NaN;
    for (int k = std::max(0, i - 69); k <= i; k++)
      if (!std::isnan(C[k]) && (std::isnan(hh) || C[k] > hh)) hh = C[k];
    bool near = hh != 0 && H[i] / hh >= 0.849999999;
    bool hot = false;
    for (int k = std::max(0, i - 9); k <= i; k++) hot = hot || e->emaBias13[k] > 85;
    ASSERT_EQ(e->emaOverheat[i], hot && near && e->dea[i] > 0 ? 1.0 : 0.0) << i;

    /* high-turn confirmation */
    bool weak = e->kCrossJ[i] == 1.0 || C[i] < O[i];
    int t = last_true(e->highTurn, i);
    bool first = weak && t >= 0 && i - t <= 9 && count_true(e->crossOrDownCandle, t + 1, i) <= 1;
    ASSERT_EQ(e->firstAfterHighTurn[i], first ? 1.0 : 0.0) << i;
    bool confirm =
        first && prev(e->firstAfterHighTurn, i) != 1.0 && prev(e->firstAfterHighTurn, i, 2) != 1.0;
    ASSERT_EQ(e->highTurnConfirm[i], confirm ? 1.0 : 0.0) << i;
    bool drop = prev(e->highTurn, i) == 1.0 && prev(C, i) != 0 && C[i] / prev(C, i) < 1;
    ASSERT_EQ(e->nextDayDrop[i], drop ? 1.0 : 0.0) << i;
    int m = last_true(e->macdCrossZero, i);
    bool firstTurn = e->highTurn[i] == 1.0 && m != i && count_true(e->highTurn, m + 1, i) == 1;
    ASSERT_EQ(e->firstHighTurnSinceBarCross[i], firstTurn ? 1.0 : 0.0) << i;
    int d = last_true(e->deaCrossZero, i);
    bool repeated = firstTurn && d != i && count_true(e->firstHighTurnSinceBarCross, d + 1, i) >= 3;
    ASSERT_EQ(e->repeatedHighTurn[i], repeated ? 1.0 : 0.0) << i;
    bool recent = repeated || prev(e->repeatedHighTurn, i) == 1.0;
    bool confirmed = confirm && !drop && e->d47Down[i] == 1.0 && !recent;
    ASSERT_EQ(e->highTurnConfirmed[i], confirmed ? 1.0 : 0.0) << i;

    /* turn-down above the confirmation close */
    bool turnDown = e->d47rChange[i] <= 0 && prev(e->d47rChange, i) > 0 && e->d47Slow[i] > 80;
    ASSERT_EQ(e->d47rTurnDownHigh[i], turnDown ? 1.0 : 0.0) << i;
    int c = last_true(e->highTurnConfirm, i);
    bool firstDown = turnDown && c != i && count_true(e->d47rTurnDownHigh, c + 1, i) == 1;
    ASSERT_EQ(e->firstTurnDownSinceConfirm[i], firstDown ? 1.0 : 0.0) << i;
    ASSERT_EQ(e->turnDownAboveConfirm[i], firstDown && c >= 0 && C[i] > C[c] ? 1.0 : 0.0) << i;

    /* amounts: growth of at most 30 percent, or from an amount of 0 or less */
    double a1 = prev(A, i);
    bool mild = A[i] > 0 && A[i] > a1 && (a1 <= 0 || (A[i] - a1) / a1 * 100 <= 30);
    bool rise = C[i] > prev(C, i) && mild && e->d47Down[i] == 1.0 && e->deaUpNoTurn[i] == 1.0 &&
                (e->kdjK[i] < 30 || prev(e->kdjK, i) < 30);
    ASSERT_EQ(e->pullbackRise[i], rise ? 1.0 : 0.0) << i;
    bool continues =
        prev(e->pullbackRise, i) == 1.0 && C[i] > prev(C, i) && prev(C, i) > prev(C, i, 2);
    ASSERT_EQ(e->pullbackRiseFirst[i], rise && !continues ? 1.0 : 0.0) << i;

    bool fall = C[i] < prev(C, i) && mild;
    ASSERT_EQ(e->downOnMildAmount[i], fall ? 1.0 : 0.0) << i;
    bool signal = any_true(e->highTurn, i - 4, i) || any_true(e->turnDownAboveConfirm, i - 4, i) ||
                  any_true(e->highTurnConfirmed, i - 4, i);
    bool alert = fall && (signal || (e->d47Up[i] == 1.0 && e->dea[i] < 0));
    ASSERT_EQ(e->downOnAmountAlert[i], alert ? 1.0 : 0.0) << i;
    bool firstAlert = alert && prev(e->downOnAmountAlert, i) != 1.0 && e->d47r[i] > 40;
    ASSERT_EQ(e->downOnAmountFirst[i], firstAlert ? 1.0 : 0.0) << i;
  }
}

TEST(EngineOnData, SignalsMatchTheirDefinitions) {
  for (const PriceBars &b : cases()) {
    EngineInput in = engine_input(b);
    EnginePtr e(oxelEngineCreate(&in));
    ASSERT_NE(e.e, nullptr);
    check_definitions(e.e, b.n());
  }
}

/*
** The record list and the reference's series as two sets of names: the
** names each lacks, one line per side; empty when they are the same set.
*/
std::string name_differences(const RefSeries &ref) {
  std::set<std::string> record;
#define OXEL_NAME_(name) record.insert(#name);
  OXEL_ENGINE_SERIES(OXEL_NAME_)
#undef OXEL_NAME_
  std::string noRef, noRecord;
  for (const std::string &name : record)
    if (!ref.count(name)) noRef += " " + name;
  for (const auto &kv : ref)
    if (!record.count(kv.first)) noRecord += " " + kv.first;
  std::string out;
  if (!noRef.empty()) out += "in the record list, not in the reference:" + noRef + "\n";
  if (!noRecord.empty()) out += "in the reference, not in the record list:" + noRecord + "\n";
  return out;
}

/* Both builds of the stages, the narrow one (two bars a step) and, where it
   runs, the wide one (four) that oxelEngineCreate prefers there. */
void expect_equal_to_reference(const PriceBars &b) {
  EngineInput in = engine_input(b);
  RefSeries ref = reference_engine(in);
  /* The names first: a series the reference lacks is named, not read. */
  ASSERT_EQ(name_differences(ref), "");
  int n = b.n();
  for (int wide = 0; wide <= 1; wide++) {
    EnginePtr e(oxel_engine_create_variant(&in, wide));
    if (wide && !e.e) {
      std::printf("note: the wide build of the stages does not run on this processor\n");
      continue;
    }
    ASSERT_NE(e.e, nullptr);
#define OXEL_CMP_(name)                                                                            \
  EXPECT_TRUE(same_bits(#name, e->name, ref[#name].data(), (size_t)n))                             \
      << "over " << n << " bars, " << (wide ? "wide" : "narrow") << " build";
    OXEL_ENGINE_SERIES(OXEL_CMP_)
#undef OXEL_CMP_
  }
}

TEST(EngineOnData, BitEqualToThePlainComposition) {
  for (const PriceBars &b : cases()) expect_equal_to_reference(b);
}

TEST(EngineOnData, BitEqualOnShortAndOddInputs) {
  for (int n : {1, 2, 3, 7, 46, 47, 48, 119, 120, 249, 250, 251, 511, 512, 513}) {
    PriceBars b = random_bars(100u + (unsigned)n, n);
    expect_equal_to_reference(b);
  }
  PriceBars b = random_bars(7, 300);
  for (size_t i = 0; i < 300; i += 3) b.close[i] = std::numeric_limits<double>::infinity();
  b.high[5] = -std::numeric_limits<double>::infinity();
  expect_equal_to_reference(b);
  /* closes far outside their bars' ranges drive the stochastic lines beyond
     the 32-bit range, through the rounding's wide path and its borders */
  PriceBars w = random_bars(9, 600);
  const double far[] = {1e7, -3e7, 2.147483e8, -2.147484e8, 5e9, 1e300, -1e300, 4e15};
  for (size_t i = 50; i < 600; i += 7) w.close[i] = far[(i / 7) % 8] * (1 + (double)i * 1e-9);
  expect_equal_to_reference(w);
}

/* One gap (a NaN in one column, or a flat stretch that leaves the
   stochastics without a range) ending at every bar of a stretch longer than
   any block the build works in: an average stopped by the gap must restart
   afterwards, whichever block the gap's last bar falls in. */
TEST(EngineOnData, BitEqualAroundAGapEndingAtEachBar) {
  PriceBars base = random_bars(77, 260);
  for (std::vector<double> *col :
       {&base.open, &base.high, &base.low, &base.close, &base.volume, &base.amount})
    for (size_t i = 0; i < col->size(); i++)
      if (std::isnan((*col)[i])) (*col)[i] = i > 0 ? (*col)[i - 1] : 10.0; /* this one gap only */
  for (int end = 60; end < 200; end++) {
    for (int column = 0; column < 6; column++) {
      PriceBars b = base;
      std::vector<double> *cols[5] = {&b.close, &b.high, &b.low, &b.amount, &b.volume};
      if (column < 5) {
        (*cols[column])[(size_t)end] = NaN;
      } else {
        for (int i = end - 50; i <= end; i++)
          b.high[(size_t)i] = b.low[(size_t)i] = b.open[(size_t)i] = b.close[(size_t)i] = 10.0;
      }
      SCOPED_TRACE("gap ending at bar " + std::to_string(end) + ", kind " + std::to_string(column));
      expect_equal_to_reference(b);
      if (HasFailure()) return;
    }
  }
}

} // namespace
