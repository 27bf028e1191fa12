/*
** Each stage of the build on small hand-made fixtures: the test fills the
** series a stage reads, runs that stage alone, and checks the series it
** writes on the bars that matter. Expected values are worked out by hand
** from the signal definitions (comments give the reasoning).
*/
#include "engine_test_util.h"

#include <gtest/gtest.h>

namespace {

typedef std::vector<int> Bars_;

Engine *blank(int n) {
  Engine *e = oxel_engine_blank(n);
  EXPECT_NE(e, nullptr);
  return e;
}

/* The stage by the build of the stages preferred here (wide where the
   processor allows), and by the narrow build on a copy: both must write the
   same bits into every series. */
void run(Engine *e, int stage) {
  const int n = e->count;
  Engine *twin = oxel_engine_blank(n);
  ASSERT_NE(twin, nullptr);
#define OXEL_COPY_(name) std::memcpy(twin->name, e->name, (size_t)n * sizeof(double));
  OXEL_COPY_(C)
  OXEL_COPY_(H)
      OXEL_COPY_(L) OXEL_COPY_(O) OXEL_COPY_(V) OXEL_COPY_(A) OXEL_ENGINE_SERIES(OXEL_COPY_)
#undef OXEL_COPY_
          EXPECT_EQ(oxel_engine_run_stage_variant(twin, stage, 0), 1)
      << "stage " << stage << ", narrow";
  EXPECT_EQ(oxel_engine_run_stage(e, stage), 1) << "stage " << stage;
#define OXEL_CMP_(name)                                                                            \
  EXPECT_TRUE(same_bits(#name, e->name, twin->name, (size_t)n))                                    \
      << "the builds of stage " << stage << " differ";
  OXEL_ENGINE_SERIES(OXEL_CMP_)
#undef OXEL_CMP_
  oxelEngineDestroy(twin);
}

std::vector<double> constant(int n, double v) { return std::vector<double>((size_t)n, v); }

/* A flag series with 1 on the given bars. */
std::vector<double> at(int n, const Bars_ &bars) {
  std::vector<double> v((size_t)n, 0.0);
  for (int i : bars) v[(size_t)i] = 1.0;
  return v;
}

Bars_ range(int from, int to) { /* from..to inclusive */
  Bars_ r;
  for (int i = from; i <= to; i++) r.push_back(i);
  return r;
}

Bars_ join(Bars_ a, const Bars_ &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/* ------------------------------------------------------------ momentum */

TEST(MomentumLines, StartOnTheFirstBar) {
  EnginePtr e(blank(3));
  /* KDJ(9, 3, 3) over three bars, worked in the KDJ definition's own
     example: K 50, 50, 55.556; J 50, 50, 62.963 */
  fill(e->H, {2, 3, 4});
  fill(e->L, {1, 1, 1});
  fill(e->C, {1.5, 2, 3});
  run(e.e, STAGE_MOMENTUM);
  EXPECT_EQ(e->dif[0], 0.0);
  EXPECT_EQ(e->dea[0], 0.0);
  EXPECT_EQ(e->macdBar[0], 0.0);
  /* EMA factors 2/12, 2/26 and 2/9 */
  double es = 1.5 * (1 - 2.0 / 12) + 2 * (2.0 / 12), el = 1.5 * (1 - 2.0 / 26) + 2 * (2.0 / 26);
  EXPECT_NEAR(e->dif[1], es - el, 1e-15);
  EXPECT_NEAR(e->dea[1], (es - el) * (2.0 / 9), 1e-15);
  EXPECT_NEAR(e->macdBar[1], 2 * ((es - el) - (es - el) * (2.0 / 9)), 1e-15);
  EXPECT_NEAR(e->kdjK[2], 55.5556, 1e-4);
  EXPECT_NEAR(e->kdjJ[2], 62.9630, 1e-4);
  for (double *f : {e->kCrossJ, e->deaCrossZero, e->macdCrossZero}) EXPECT_EQ(f[0], 0.0);
}

TEST(MomentumLines, NaNFirstClose) {
  EnginePtr e(blank(4));
  fill(e->C, {NaN, 10, 11, 12});
  fill(e->H, {NaN, 11, 12, 13});
  fill(e->L, {NaN, 9, 10, 11});
  run(e.e, STAGE_MOMENTUM);
  EXPECT_TRUE(std::isnan(e->dea[0]));
  EXPECT_EQ(e->dea[1], 0.0); /* both averages restart at the next close */
  for (double *f : {e->kCrossJ, e->deaCrossZero, e->macdCrossZero})
    for (int i = 0; i < 4; i++) EXPECT_TRUE(f[i] == 0.0 || f[i] == 1.0);
}

/* The crossings are of K over J and of dea and the MACD bar over zero;
   away from near-ties the crossing is plain. Checked on real bars. */
TEST(MomentumLines, CrossingsOnRealBars) {
  PriceBars b = bundled_bars("600000.SH.day.csv");
  int n = b.n();
  EnginePtr e(blank(n));
  fill(e->C, b.close);
  fill(e->H, b.high);
  fill(e->L, b.low);
  run(e.e, STAGE_MOMENTUM);
  struct Pair {
    const double *a, *b, *flag;
    const char *name;
  } pairs[] = {{e->kdjK, e->kdjJ, e->kCrossJ, "kCrossJ"},
               {e->dea, e->zeroSeries, e->deaCrossZero, "deaCrossZero"},
               {e->macdBar, e->zeroSeries, e->macdCrossZero, "macdCrossZero"}};
  for (const Pair &p : pairs) {
    int crossings = 0;
    for (int i = 1; i < n; i++) {
      double before = p.a[i - 1] - p.b[i - 1], now = p.a[i] - p.b[i];
      if (std::fabs(before) < 1e-6 || std::fabs(now) < 1e-6) continue;
      ASSERT_EQ(p.flag[i], before < 0 && now > 0 ? 1.0 : 0.0) << p.name << " bar " << i;
      crossings += p.flag[i] == 1.0;
    }
    EXPECT_GT(crossings, 10) << p.name;
  }
}

/* -------------------------------------------------------------- regime */

TEST(TrendRegime, ActiveUpAndDown) {
  /* 130 falling closes: a 250-bar closing high only on bar 0 (its window
     holds itself alone), a closing low on every bar. Constant volume makes
     the 5- and 120-bar averages equal (which counts) from bar 119, the
     first bar with 120 values. dea is above zero to bar 124, 0 on 125,
     below zero after. */
  const int n = 130;
  EnginePtr e(blank(n));
  for (int i = 0; i < n; i++) {
    e->C[i] = 100 - 0.1 * i;
    e->H[i] = e->C[i] + 1;
    e->L[i] = e->C[i] - 1;
    e->V[i] = 100;
    e->dea[i] = i <= 124 ? 1.0 : i == 125 ? 0.0 : -1.0;
  }
  run(e.e, STAGE_REGIME);
  EXPECT_EQ(ones(e->closeIsHigh250, n), Bars_({0}));
  EXPECT_EQ(ones(e->closeIsLow250, n), range(0, n - 1));
  EXPECT_TRUE(std::isnan(e->volMa120[118]));
  EXPECT_EQ(e->volMa120[119], 100.0);
  EXPECT_EQ(ones(e->activeUp, n), join(range(0, 2), range(119, 124)));
  EXPECT_EQ(ones(e->activeDown, n), range(126, 129));
  EXPECT_EQ(ones(e->deaPositive, n), range(0, 124));
  /* the bands are EMAs of high and low with the factor 2/20 */
  EXPECT_EQ(e->highEma20[0], e->H[0]);
  EXPECT_EQ(e->highEma20[1], e->H[0] * (1 - 2.0 / 20) + e->H[1] * (2.0 / 20));
  EXPECT_EQ(e->lowEma20[1], e->L[0] * (1 - 2.0 / 20) + e->L[1] * (2.0 / 20));
}

TEST(TrendRegime, ClosingExtremesTiesAndNaN) {
  EnginePtr e(blank(5));
  fill(e->C, {5, 5, 4, NaN, 6});
  fill(e->dea, {NaN, NaN, NaN, NaN, NaN});
  run(e.e, STAGE_REGIME);
  EXPECT_EQ(series(e->closeIsHigh250, 5), std::vector<double>({1, 1, 0, 0, 1}));
  EXPECT_EQ(series(e->closeIsLow250, 5), std::vector<double>({1, 1, 1, 0, 0}));
  EXPECT_EQ(ones(e->deaPositive, 5), Bars_()); /* NaN dea counts as not above zero */
  EXPECT_EQ(ones(e->activeUp, 5), Bars_());
}

TEST(TrendRegime, ClosingHighWindowIs250Bars) {
  const int n = 260;
  EnginePtr e(blank(n));
  for (int i = 0; i < n; i++) e->C[i] = i == 0 ? 1000 : 10;
  run(e.e, STAGE_REGIME);
  EXPECT_EQ(e->closeIsHigh250[249], 0.0); /* bar 0 still in the window */
  EXPECT_EQ(e->closeIsHigh250[250], 1.0);
}

/* ----------------------------------------------------------- stochastic */

TEST(Stochastic47, RawValueOverA47BarWindow) {
  const int n = 60;
  EnginePtr e(blank(n));
  for (int i = 0; i < n; i++) {
    e->H[i] = i == 0 ? 200 : 110;
    e->L[i] = 90;
    e->C[i] = 100;
  }
  run(e.e, STAGE_STOCH47);
  double withSpike = (100.0 - 90.0) / (200.0 - 90.0) * 100.0;
  EXPECT_EQ(e->rsv47[0], withSpike);
  EXPECT_EQ(e->rsv47[46], withSpike); /* bar 0 is the oldest of 47 */
  EXPECT_EQ(e->rsv47[47], 50.0);
  EXPECT_EQ(e->k47[0], withSpike);
  EXPECT_EQ(e->d47[0], withSpike);
  EXPECT_EQ(e->k47[47], (e->k47[46] * 2 + 50.0) / 3);
  EXPECT_EQ(e->d47[47], (e->d47[46] * 2 + e->k47[47]) / 3);
}

TEST(Stochastic47, FlatMarketGivesNoValueAndNoFlags) {
  const int n = 10;
  EnginePtr e(blank(n));
  for (int i = 0; i < n; i++) e->H[i] = e->L[i] = e->C[i] = 10;
  run(e.e, STAGE_STOCH47);
  run(e.e, STAGE_TURNS);
  for (int i = 0; i < n; i++) {
    ASSERT_TRUE(std::isnan(e->rsv47[i]) && std::isnan(e->d47[i]) && std::isnan(e->d47r[i]));
    for (const double *f : {e->lowTurn, e->highTurn, e->d47Up, e->d47Down, e->upOrHighTurn,
                            e->downOrLowTurn, e->deaUpNoTurn})
      ASSERT_EQ(f[i], 0.0) << i;
  }
}

/* ---------------------------------------------------------------- turns */

TEST(Turns, HighTurnsAndDirections) {
  /* d47 and its changes:
       bar    0   1   2   3   4   5      6      7      8  9  10
       d47    70  76  80  82  83  83.04  83.04  90     95 97 98
       change -   6   4   2   1   0.04   0      6.96   5  2  1
       d47r change (rounded line): 6 4 2 1 0 0 7 5 2 1
     A rise slowing for two bars at or above 80: bars 3, 4, 5 (slopes on the
     unrounded line, so bar 5 counts although the rounded line is level),
     9 and 10. Bar 2 has no change two bars back. */
  const int n = 11;
  EnginePtr e(blank(n));
  fill(e->d47, {70, 76, 80, 82, 83, 83.04, 83.04, 90, 95, 97, 98});
  fill(e->dea, {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1});
  run(e.e, STAGE_TURNS);
  EXPECT_EQ(ones(e->highTurn, n), Bars_({3, 4, 5, 9, 10}));
  EXPECT_EQ(ones(e->lowTurn, n), Bars_());
  EXPECT_EQ(ones(e->anyTurn, n), Bars_({3, 4, 5, 9, 10}));
  EXPECT_EQ(ones(e->d47Up, n), Bars_({1, 2, 7, 8}));
  EXPECT_EQ(ones(e->d47Down, n), Bars_({6})); /* level: down; bar 5 is a turn */
  EXPECT_EQ(ones(e->upOrHighTurn, n), Bars_({1, 2, 3, 4, 5, 7, 8, 9, 10}));
  EXPECT_EQ(ones(e->downOrLowTurn, n), Bars_({6}));
  EXPECT_EQ(ones(e->deaUpNoTurn, n), Bars_({0, 1, 2, 6, 8})); /* dea 0 on bar 7 */
  EXPECT_TRUE(std::isnan(e->d47rChange[0]) && std::isnan(e->d47Change[0]));
  EXPECT_EQ(e->d47rChange[5], 0.0);
}

TEST(Turns, ZonesUseTheRoundedLine) {
  struct Case {
    double last;
    bool high;
    bool turn;
  } cases[] = {
      {80.0, true, true},   {79.96, true, true}, /* 799.6 rounds to 80.0 */
      {79.94, true, false}, {20.0, false, true},
      {20.04, false, true}, {20.06, false, false}, /* 200.6 rounds to 20.1 */
  };
  for (const Case &c : cases) {
    /* changes 6, 4, 2 (rise) or -6, -4, -2 (fall) into the last value */
    double s = c.high ? -1 : 1;
    EnginePtr e(blank(4));
    fill(e->d47, {c.last + s * 12, c.last + s * 6, c.last + s * 2, c.last});
    run(e.e, STAGE_TURNS);
    const double *turn = c.high ? e->highTurn : e->lowTurn;
    EXPECT_EQ(turn[3], c.turn ? 1.0 : 0.0) << c.last;
  }
}

TEST(Turns, LowTurnSlopes) {
  /* changes -6, -4, -2, -3, -1: a fall slowing for two bars on bar 3
     (-2 > -4 > -6); bar 5 has -1 > -3 but -3 < -2 */
  EnginePtr e(blank(6));
  fill(e->d47, {30, 24, 20, 18, 15, 14});
  run(e.e, STAGE_TURNS);
  EXPECT_EQ(ones(e->lowTurn, 6), Bars_({3}));
  EXPECT_EQ(ones(e->fallSlowing, 6), Bars_({2, 3, 5}));
  EXPECT_EQ(ones(e->d47Down, 6), Bars_({1, 2, 4, 5}));
}

TEST(Turns, OneDecimalRoundsHalvesAwayFromZero) {
  EnginePtr e(blank(5));
  fill(e->d47, {20.25, 0.25, 79.75, NaN, 33.333});
  run(e.e, STAGE_TURNS);
  EXPECT_EQ(e->d47r[0], 20.3);
  EXPECT_EQ(e->d47r[1], 0.3);
  EXPECT_EQ(e->d47r[2], 79.8);
  EXPECT_TRUE(std::isnan(e->d47r[3]));
  EXPECT_EQ(e->d47r[4], 33.3);
}

/* The one-decimal fix of both rounded lines against tdx_round1 itself, bit
   for bit, on values far outside a stochastic's range: negative halves (whose
   ceilings are -0.0 or a negative whole number), the edges of 2^31 and 2^52,
   infinities and NaN. The slow line restarts at each value after a NaN, so it
   rounds the value itself. Odd positions and an odd count run every path. */
TEST(Turns, OneDecimalEqualsRound1OnAwkwardValues) {
  std::vector<double> v = {0.0,
                           -0.0,
                           0.25,
                           -0.25,
                           -0.04,
                           -0.05,
                           -0.06,
                           1e-300,
                           -1e-300,
                           -33.35,
                           33.35,
                           214748364.75,
                           -214748364.75,
                           214748364.85,
                           450359962737049.55,
                           -450359962737049.55,
                           1e300,
                           -1e300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           NaN};
  for (int k = 0; k < 40; k++) v.push_back((k - 20) * 0.05 + (k % 3) * 1e-17);
  const int n = 2 * (int)v.size() + 1;
  EnginePtr e(blank(n));
  for (int i = 0; i < n; i++) e->d47[i] = i % 2 ? v[(size_t)i / 2] : NaN;
  run(e.e, STAGE_TURNS);
  run(e.e, STAGE_TURN_DOWN);
  for (int i = 0; i < n; i++) {
    const double d = e->d47[i];
    EXPECT_TRUE(same_bits("d47r", e->d47r[i], tdx_round1(10.0 * d, 0) / 10.0))
        << "bar " << i << " d47 " << d;
    EXPECT_TRUE(same_bits("d47Slow", e->d47Slow[i], tdx_round1((double)10.0f * d, 0) / 10.0))
        << "bar " << i << " d47 " << d;
  }
}

/* ------------------------------------------------------------- overheat */

/* Closes of 10 with one close of 12 on bar 20: the only bias above 85 per
   mille over the 13-bar EMA ((12 - 10.3077) / 10.3077 is 164). */
void overheat_fixture(Engine *e, int n) {
  for (int i = 0; i < n; i++) {
    e->C[i] = i == 20 ? 12 : 10;
    e->H[i] = e->C[i] + 0.3;
    e->dea[i] = 1;
  }
}

TEST(Overheat, EmaBiasHotForTenBarsNearTheHigh) {
  const int n = 40;
  EnginePtr e(blank(n));
  overheat_fixture(e.e, n);
  e->H[23] = 12 * 0.849999998;  /* below the near-high threshold */
  e->H[24] = 12 * 0.8499999995; /* above it, though below 0.85 */
  e->dea[25] = 0;
  run(e.e, STAGE_OVERHEAT);
  EXPECT_EQ(e->emaBias13[0], 0.0);
  EXPECT_GT(e->emaBias13[20], 85.0);
  EXPECT_EQ(ones(e->emaOverheat, n), Bars_({20, 21, 22, 24, 26, 27, 28, 29}));
  /* no volume: the close is the average price, so no average overheat */
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(e->avgPrice13[i], e->C[i]);
    ASSERT_EQ(e->avgBias13[i], 0.0);
  }
}

TEST(Overheat, AveragePriceScalesTheAmountBy001) {
  EnginePtr e(blank(3));
  fill(e->C, {0.35, 0, 1});
  fill(e->V, {1, 1, 1});
  fill(e->A, {35, 35, 35});
  run(e.e, STAGE_OVERHEAT);
  EXPECT_EQ(e->avgPrice13[0], 35 * 0.01); /* 0.35000000000000003, where 35 / 100 is 0.35 */
  EXPECT_NE(e->avgPrice13[0], 35.0 / 100);
  EXPECT_EQ(e->avgBias13[0], (0.35 - 35 * 0.01) / (35 * 0.01) * 1000);
  /* a zero close stands in when there is no volume: bias NaN */
  fill(e->V, {0, 0, 0});
  run(e.e, STAGE_OVERHEAT);
  EXPECT_TRUE(std::isnan(e->avgBias13[1]));
}

TEST(Overheat, AverageOverheatHasNoDeaCondition) {
  /* the amount stays at 1000 on a volume of 1 (average price 10) while the
     close jumps to 12 on bar 20: average bias 200, hot for bars 20..29.
     dea below zero everywhere: no EMA overheat at all. */
  const int n = 40;
  EnginePtr e(blank(n));
  overheat_fixture(e.e, n);
  for (int i = 0; i < n; i++) {
    e->V[i] = 1;
    e->A[i] = 1000;
    e->dea[i] = -1;
  }
  run(e.e, STAGE_OVERHEAT);
  EXPECT_EQ(ones(e->emaOverheat, n), Bars_());
  std::vector<double> want = constant(n, 0.0);
  double counts[] = {1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 4, 3, 2, 1};
  for (int k = 0; k < 14; k++) want[(size_t)(20 + k)] = counts[k];
  EXPECT_EQ(series(e->overheatOrUpCount5, n), want);
}

TEST(Overheat, RisingLineCountedOverFiveBars) {
  const int n = 12;
  EnginePtr e(blank(n));
  for (int i = 0; i < n; i++) e->C[i] = e->H[i] = 10;
  fill(e->d47Up, at(n, range(2, 8)));
  fill(e->deaUpNoTurn, at(n, range(0, 5)));
  run(e.e, STAGE_OVERHEAT);
  /* both on bars 2..5 */
  EXPECT_EQ(series(e->overheatOrUpCount5, n),
            std::vector<double>({0, 0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 0}));
}

/* ---------------------------------------------------- high-turn confirmation */

/* Flat closes of 10, opens of 10 (no weak bar), d47Down everywhere but on
   the turn bars. */
void confirm_fixture(Engine *e, int n, const Bars_ &highTurns) {
  for (int i = 0; i < n; i++) e->C[i] = e->O[i] = 10;
  fill(e->highTurn, at(n, highTurns));
  for (int i = 0; i < n; i++) e->d47Down[i] = e->highTurn[i] == 1.0 ? 0.0 : 1.0;
}

void make_weak(Engine *e, const Bars_ &bars) {
  for (int i : bars) e->O[i] = e->C[i] + 1;
}

TEST(HighTurnConfirmation, FirstWeakBarAfterATurn) {
  const int n = 12;
  EnginePtr e(blank(n));
  confirm_fixture(e.e, n, {5});
  make_weak(e.e, {8, 10});
  run(e.e, STAGE_CONFIRM);
  EXPECT_EQ(series(e->crossOrDownSinceHighTurn, n),
            std::vector<double>({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(ones(e->firstAfterHighTurn, n), Bars_({8}));
  EXPECT_EQ(ones(e->highTurnConfirm, n), Bars_({8}));
  EXPECT_EQ(ones(e->nextDayDrop, n), Bars_());
  EXPECT_EQ(ones(e->confirmNotNextDay, n), Bars_({8}));
  EXPECT_EQ(ones(e->highTurnConfirmed, n), Bars_({8}));
  EXPECT_EQ(ones(e->firstHighTurnSinceBarCross, n), Bars_({5}));
  EXPECT_EQ(ones(e->noRecentRepeat, n), range(0, n - 1));
}

TEST(HighTurnConfirmation, WeakBarsBeforeAnyTurnAreCountedFromBarZero) {
  const int n = 6;
  EnginePtr e(blank(n));
  confirm_fixture(e.e, n, {});
  make_weak(e.e, {1, 3});
  e->kCrossJ[4] = 1;
  run(e.e, STAGE_CONFIRM);
  EXPECT_EQ(series(e->crossOrDownCandle, n), std::vector<double>({0, 1, 0, 1, 1, 0}));
  EXPECT_EQ(series(e->crossOrDownSinceHighTurn, n), std::vector<double>({0, 1, 1, 2, 3, 3}));
  EXPECT_EQ(ones(e->firstAfterHighTurn, n), Bars_());
}

TEST(HighTurnConfirmation, TurnMustLieWithinTenBars) {
  for (int d : {9, 10}) {
    const int n = 16;
    EnginePtr e(blank(n));
    confirm_fixture(e.e, n, {2});
    make_weak(e.e, {2 + d});
    run(e.e, STAGE_CONFIRM);
    EXPECT_EQ(e->firstAfterHighTurn[2 + d], d == 9 ? 1.0 : 0.0) << d;
  }
}

TEST(HighTurnConfirmation, WeakTurnBarThenWeakBar) {
  const int n = 8;
  EnginePtr e(blank(n));
  confirm_fixture(e.e, n, {4});
  make_weak(e.e, {4, 5});
  run(e.e, STAGE_CONFIRM);
  EXPECT_EQ(ones(e->firstAfterHighTurn, n), Bars_({4, 5}));
  EXPECT_EQ(ones(e->highTurnConfirm, n), Bars_({4}));
  EXPECT_EQ(ones(e->highTurnConfirmed, n), Bars_()); /* no d47Down on the turn bar */
}

TEST(HighTurnConfirmation, LowerCloseRightAfterTheTurn) {
  struct Case {
    double turnClose, nextClose;
    double drop;
    const char *why;
  } cases[] = {
      {10, 9, 1, "lower close"},
      {10, 10, 0, "same close, weak through the open"},
      {0, -1, 0, "previous close 0"},
      {-10, -11, 0, "quotient 1.1 although the close is lower"},
  };
  for (const Case &c : cases) {
    const int n = 8;
    EnginePtr e(blank(n));
    confirm_fixture(e.e, n, {4});
    e->C[4] = e->O[4] = c.turnClose;
    e->C[5] = c.nextClose;
    e->O[5] = c.nextClose + 1;
    run(e.e, STAGE_CONFIRM);
    EXPECT_EQ(e->highTurnConfirm[5], 1.0) << c.why;
    EXPECT_EQ(e->nextDayDrop[5], c.drop) << c.why;
    EXPECT_EQ(e->confirmNotNextDay[5], 1 - c.drop) << c.why;
    EXPECT_EQ(e->nextDayDrop[0], 0.0);
  }
}

TEST(HighTurnConfirmation, RepeatedHighTurns) {
  /* MACD bar crossings on 2, 10, 20, 30; turns on 2 (the crossing bar: not a
     first), 5, 7 (second since 2), 12, 22, 32. Counted after the dea
     crossing on bar 1: 5 is the first, 12 the second, 22 the third. */
  const int n = 40;
  for (bool secondDeaCross : {false, true}) {
    EnginePtr e(blank(n));
    confirm_fixture(e.e, n, {2, 5, 7, 12, 22, 32});
    fill(e->macdCrossZero, at(n, {2, 10, 20, 30}));
    fill(e->deaCrossZero, at(n, secondDeaCross ? Bars_({1, 25}) : Bars_({1})));
    make_weak(e.e, {23});
    run(e.e, STAGE_CONFIRM);
    EXPECT_EQ(ones(e->firstHighTurnSinceBarCross, n), Bars_({5, 12, 22, 32}));
    Bars_ repeats = secondDeaCross ? Bars_({22}) : Bars_({22, 32});
    EXPECT_EQ(ones(e->repeatedHighTurn, n), repeats);
    EXPECT_EQ(series(e->repeatedHighTurnSignal, n), series(e->repeatedHighTurn, n));
    Bars_ quiet;
    for (int i = 0; i < n; i++) {
      bool near = false;
      for (int r : repeats) near = near || i == r || i == r + 1;
      if (!near) quiet.push_back(i);
    }
    EXPECT_EQ(ones(e->noRecentRepeat, n), quiet);
    /* the weak bar after the turn on 22 confirms it, but a repeat lies on
       the bar before */
    EXPECT_EQ(ones(e->highTurnConfirm, n), Bars_({23}));
    EXPECT_EQ(ones(e->confirmNotNextDay, n), Bars_({23}));
    EXPECT_EQ(ones(e->highTurnConfirmed, n), Bars_());
  }
}

TEST(HighTurnConfirmation, OnlyTheFirstTurnBeforeAnyBarCrossing) {
  const int n = 10;
  EnginePtr e(blank(n));
  confirm_fixture(e.e, n, {3, 6});
  run(e.e, STAGE_CONFIRM);
  EXPECT_EQ(ones(e->firstHighTurnSinceBarCross, n), Bars_({3}));
}

/* -------------------------------------------- turn-down after a confirmation */

/* d47rChange with turn-downs (at most 0 after a positive change) on 2, 6
   (exactly 0), 9, 14 and 17; none on 12 (NaN after positive) nor 13 (after
   NaN). Confirmations on 3 and 14. */
void turn_down_fixture(Engine *e, int n) {
  fill(e->d47rChange, {NaN, 1, -1, 1, 1, 1, 0, 1, 1, -1, 1, 1, NaN, 1, -1, 1, 1, -1, 1, 1});
  fill(e->highTurnConfirm, at(n, {3, 14}));
  for (int i = 0; i < n; i++) {
    e->d47[i] = 90; /* slow line 90: in the high zone */
    e->C[i] = 10;
  }
}

TEST(TurnDownAfterConfirm, FirstTurnDownAboveTheConfirmationClose) {
  struct Case {
    double c6, c17;
    Bars_ want;
  } cases[] = {
      {11, 10, {6}}, /* above the close of bar 3, then equal to that of 14 */
      {10, 10, {}},  /* equal is not above */
      {11, 10.5, {6, 17}},
  };
  for (const Case &c : cases) {
    const int n = 20;
    EnginePtr e(blank(n));
    turn_down_fixture(e.e, n);
    e->C[6] = c.c6;
    e->C[17] = c.c17;
    run(e.e, STAGE_TURN_DOWN);
    EXPECT_EQ(e->d47Slow[0], 90.0);
    EXPECT_EQ(ones(e->d47rTurnDown, n), Bars_({2, 6, 9, 14, 17}));
    EXPECT_EQ(ones(e->d47rTurnDownHigh, n), Bars_({2, 6, 9, 14, 17}));
    /* 2: before any confirmation, counted from bar 0; 9: the second since
       3; 14: on the confirmation bar itself */
    EXPECT_EQ(ones(e->firstTurnDownSinceConfirm, n), Bars_({2, 6, 17}));
    EXPECT_EQ(ones(e->turnDownAboveConfirm, n), c.want);
  }
}

TEST(TurnDownAfterConfirm, SlowLineZone) {
  /* The smoothing restarts after a NaN at the value itself: 10 x 80.05 and
     10 x 79.95 are exactly 800.5 and 799.5 as doubles, fixed to 801 and
     800. */
  const int n = 8;
  EnginePtr e(blank(n));
  fill(e->d47, {80, 80, NaN, 80.05, NaN, 79.95, NaN, 80.1});
  fill(e->d47rChange, {NaN, 1, 1, -1, 1, -1, 1, -1});
  run(e.e, STAGE_TURN_DOWN);
  EXPECT_EQ(e->d47Slow[1], 80.0);
  EXPECT_TRUE(std::isnan(e->d47Slow[2]));
  EXPECT_EQ(e->d47Slow[3], 80.1);
  EXPECT_EQ(e->d47Slow[5], 80.0);
  EXPECT_EQ(ones(e->d47rTurnDown, n), Bars_({3, 5, 7}));
  EXPECT_EQ(ones(e->d47rTurnDownHigh, n), Bars_({3, 7}));
}

/* ------------------------------------------------ amount and pullback rise */

/* Rising closes; amounts 100 -> 125 (mild), -> 100, -> 140 (jump), -> 100,
   -> 60 (a fall of 40 percent), -> 0, -> 50 (previous amount 0), -> NaN,
   -> 50, -> 50 (unchanged), -> 65 (exactly 30 percent), -> 70, -> 70. */
const std::vector<double> kAmounts = {100, 125, 100, 140, 100, 60, 0, 50, NaN, 50, 50, 65, 70, 70};

void amount_fixture(Engine *e, int n) {
  fill(e->A, kAmounts);
  for (int i = 0; i < n; i++) {
    e->C[i] = 10 + i;
    e->kdjK[i] = 25;
    e->d47Down[i] = 1;
    e->deaUpNoTurn[i] = 1;
  }
}

TEST(AmountAndPullback, AmountChange) {
  const int n = 14;
  EnginePtr e(blank(n));
  amount_fixture(e.e, n);
  run(e.e, STAGE_AMOUNT);
  EXPECT_TRUE(same_bits("amountCopy", e->amountCopy, kAmounts.data(), (size_t)n));
  std::vector<double> prev = {NaN, 100, 125, 100, 140, 100, 60, 0, 50, NaN, 50, 50, 65, 70};
  std::vector<double> change = {NaN, 25, -25, 40, -40, -40, -60, 50, NaN, NaN, 0, 15, 5, 0};
  std::vector<double> pct = {
      0, 25, 20, 40, std::fabs(-40.0 / 140 * 100), 40, 100, 0, 0, 0, 0, 30, 5.0 / 65 * 100, 0};
  EXPECT_TRUE(same_bits("amountPrev", e->amountPrev, prev.data(), (size_t)n));
  EXPECT_TRUE(same_bits("amountChange", e->amountChange, change.data(), (size_t)n));
  EXPECT_TRUE(same_bits("amountPctAbs", e->amountPctAbs, pct.data(), (size_t)n));
  EXPECT_EQ(ones(e->amountJump, n), Bars_({3, 5, 6})); /* exactly 30 is no jump */
  EXPECT_EQ(ones(e->amountPositive, n), Bars_({0, 1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13}));
  EXPECT_EQ(ones(e->closeUpTraded, n), Bars_({1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13}));
  EXPECT_EQ(ones(e->upOnMildAmount, n), Bars_({1, 7, 11, 12}));
  EXPECT_EQ(ones(e->pullbackRise, n), Bars_({1, 7, 11, 12}));
  /* 12 continues the rise of 11 on rising closes */
  EXPECT_EQ(ones(e->pullbackRiseFirst, n), Bars_({1, 7, 11}));
}

TEST(AmountAndPullback, LowKAndTheOtherConditions) {
  const int n = 14;
  EnginePtr e(blank(n));
  amount_fixture(e.e, n);
  e->kdjK[10] = e->kdjK[11] = 35; /* no low K on 11 nor the bar before */
  e->kdjK[0] = 30;                /* exactly 30 is not below */
  e->d47Down[7] = 0;
  e->deaUpNoTurn[1] = 0;
  run(e.e, STAGE_AMOUNT);
  EXPECT_EQ(series(e->kBelow30Count2, 4), std::vector<double>({0, 1, 2, 2}));
  EXPECT_EQ(series(e->kBelow30Count2, n)[11], 0.0);
  EXPECT_EQ(series(e->kBelow30Count2, n)[12], 1.0);
  EXPECT_EQ(ones(e->pullbackRise, n), Bars_({12}));
  EXPECT_EQ(ones(e->pullbackRiseFirst, n), Bars_({12}));
}

/* ----------------------------------------------------- down-on-amount alert */

/* Falling closes on an amount grown mildly on every bar; d47r 50; dea 0.
   A turn-down above a confirmation on 3, a rising line with dea below zero
   on 9, a high turn on 11, a confirmed high turn on 18 with d47r exactly 40
   there. */
void down_fixture(Engine *e, int n) {
  for (int i = 0; i < n; i++) {
    e->C[i] = 100 - i;
    e->amountChange[i] = 5;
    e->amountPositive[i] = 1;
    e->d47r[i] = 50;
  }
  e->turnDownAboveConfirm[3] = 1;
  e->d47Up[9] = 1;
  e->dea[9] = -1;
  e->highTurn[11] = 1;
  e->highTurnConfirmed[18] = 1;
  e->d47r[18] = 40;
}

TEST(DownOnAmount, AlertsAndTheirFirstBars) {
  const int n = 24;
  EnginePtr e(blank(n));
  down_fixture(e.e, n);
  run(e.e, STAGE_DOWN_ALERT);
  EXPECT_EQ(ones(e->closeDownTraded, n), range(1, n - 1));
  EXPECT_EQ(ones(e->downOnMildAmount, n), range(1, n - 1));
  /* a signal on bar i - 4 still counts, one on i - 5 no longer */
  EXPECT_EQ(ones(e->downNearFallSignal, n), join(join(range(3, 7), range(11, 15)), range(18, 22)));
  EXPECT_EQ(ones(e->downDeaNegative, n), Bars_({9}));
  EXPECT_EQ(ones(e->downOnAmountAlert, n),
            join(join(join(range(3, 7), {9}), range(11, 15)), range(18, 22)));
  /* 18 has d47r exactly 40, and 19 continues its alert */
  EXPECT_EQ(ones(e->downOnAmountFirst, n), Bars_({3, 9, 11}));
}

TEST(DownOnAmount, BrokenConditions) {
  struct Case {
    const char *why;
    int bar;
    Bars_ first;
  } cases[] = {
      {"amount unchanged", 4, {3, 5, 9, 11}}, {"amount jumped", 4, {3, 5, 9, 11}},
      {"close unchanged", 4, {3, 5, 9, 11}},  {"no amount", 4, {3, 5, 9, 11}},
      {"dea exactly 0", 9, {3, 11}},          {"d47r NaN", 3, {9, 11}},
  };
  for (const Case &c : cases) {
    const int n = 24;
    EnginePtr e(blank(n));
    down_fixture(e.e, n);
    std::string why = c.why;
    if (why == "amount unchanged") e->amountChange[c.bar] = 0;
    if (why == "amount jumped") e->amountJump[c.bar] = 1;
    if (why == "close unchanged") e->C[c.bar] = e->C[c.bar - 1];
    if (why == "no amount") e->amountPositive[c.bar] = 0;
    if (why == "dea exactly 0") e->dea[c.bar] = 0;
    if (why == "d47r NaN") e->d47r[c.bar] = NaN;
    run(e.e, STAGE_DOWN_ALERT);
    EXPECT_EQ(ones(e->downOnAmountFirst, n), c.first) << c.why;
    EXPECT_EQ(e->downOnAmountFirst[0], 0.0);
  }
}

} // namespace
