/*
** reference_test.cpp: the reference fields of the position table against
** what the plug-in computes. The warm-ups were worked out by hand from the
** windows and averages of each signal; here the engine and the direct set
** run on stretches of the bundled daily and 1-minute bars that start at
** many different bars, and no series may be nonzero before its warm-up.
** The kinds are held against the values the series take.
*/
#include "io/read.h"
#include "io/feed.h"
#include "oxel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Columns {
  std::vector<double> C, H, L, O, V, A;
};

/* The doubles the dispatcher would hand the engine for the file (volume in lots). */
Columns load(const std::string &file) {
  InstrumentBars bars;
  std::string err;
  EXPECT_TRUE(oxel_read_bars(std::string(OXEL_DATA_DIR) + "/" + file, &bars, &err)) << err;
  HostFeed feed;
  EXPECT_TRUE(oxel_host_feed(bars, VolumeUnit::Shares, BarColumn::Volume, &feed, &err)) << err;
  auto widen = [](const std::vector<float> &f) { return std::vector<double>(f.begin(), f.end()); };
  return {widen(feed.close), widen(feed.high),   widen(feed.low),
          widen(feed.open),  widen(feed.volume), widen(feed.amount)};
}

/* Every live position's series over bars [from, from + n). */
std::map<int32_t, std::vector<double>> series_at(const Columns &c, size_t from, int32_t n) {
  std::map<int32_t, std::vector<double>> out;
  const double *C = &c.C[from], *H = &c.H[from], *L = &c.L[from], *O = &c.O[from], *V = &c.V[from],
               *A = &c.A[from];
  EngineInput in = {n, C, H, L, O, V, A};
  Engine *engine = oxelEngineCreate(&in);
  EXPECT_NE(engine, nullptr);
  for (const OxelPosition *e = oxelPositions(); e->name; e++) {
    std::vector<double> s(static_cast<size_t>(n), 0.0);
    if (e->route == OXEL_ROUTE_DIRECT) {
      EXPECT_EQ(oxelDirectCompute(e->position, n, V, C, H, L, s.data()), 1);
    } else if (const double *x = oxelEngineSignal(engine, static_cast<uint32_t>(e->position))) {
      s.assign(x, x + n);
    }
    out[e->position] = s;
  }
  oxelEngineDestroy(engine);
  return out;
}

bool nonzero(double v) { return v != 0 && !std::isnan(v); }

TEST(Reference, NoSeriesIsNonzeroBeforeItsWarmUp) {
  const int32_t n = 120;
  std::map<int32_t, size_t> earliest; /* the earliest nonzero bar seen, per position */
  for (const char *file : {"600000.SH.day.csv", "000151.SZ.day.csv", "600000.SH.1min.csv"}) {
    Columns c = load(file);
    for (size_t from = 0; from + n <= c.C.size(); from += 7) {
      for (const auto &[position, s] : series_at(c, from, n)) {
        const OxelPosition *e = oxelPositionAt(position);
        for (size_t i = 0; i < s.size(); i++) {
          if (!nonzero(s[i])) continue;
          ASSERT_GE(i, static_cast<size_t>(e->warmup))
              << e->name << " is " << s[i] << " on bar " << i << " of " << file << " from bar "
              << from;
          if (!earliest.count(position) || i < earliest[position]) earliest[position] = i;
          break;
        }
      }
    }
  }
  /* Reserved positions never fire; every live one does somewhere. */
  for (const OxelPosition *e = oxelPositions(); e->name; e++) {
    if (e->value == OXEL_VALUE_ZERO)
      EXPECT_EQ(earliest.count(e->position), 0u) << e->name;
    else
      EXPECT_EQ(earliest.count(e->position), 1u) << e->name;
  }
  /*
  ** The data reach most warm-ups exactly, so those bounds are tight. The
  ** others: three are reached by the hand-made bars of the next test; for
  ** the last three the bound stands unshown (the data fire them first on
  ** bars 34, 6 and 4).
  */
  const std::set<std::string> byHand = {"emaOverheat", "quiet3", "quiet3First",
                                        "overheatOrUpCount5"};
  const std::set<std::string> unshown = {"repeatedHighTurnSignal", "highTurnConfirmed",
                                         "pullbackRiseFirst"};
  for (const auto &[position, bar] : earliest) {
    const OxelPosition *e = oxelPositionAt(position);
    if (!byHand.count(e->name) && !unshown.count(e->name)) {
      EXPECT_EQ(bar, static_cast<size_t>(e->warmup)) << e->name;
    }
  }
}

/* Bars made so that a signal fires on its warm-up bar, worked out by hand. */
TEST(Reference, HandMadeBarsReachTheWarmUps) {
  struct Case {
    const char *name;
    std::vector<double> C, V, A; /* high and low 0.5 around the close, open = close */
  } cases[] = {
      /* The close doubles on bar 1: its 13-bar average (factor 2/13) is 11.54, a bias of
         733 per mille; the high 20.5 is above the 70-bar highest close; DEA > 0. */
      {"emaOverheat", {10, 20, 20}, {1000, 1000, 1000}, {1e6, 2e6, 2e6}},
      /* A constant request series (volume) is quiet on every bar: three in a row on bar 2. */
      {"quiet3", {10, 10, 10}, {100, 100, 100}, {1e5, 1e5, 1e5}},
      {"quiet3First", {10, 10, 10}, {100, 100, 100}, {1e5, 1e5, 1e5}},
      /* Volume in shares, not lots: the average price 10000 x 0.01 / 1000 = 0.1 lies far
         below the close 10, so bar 0 is already hot. */
      {"overheatOrUpCount5", {10, 10, 10}, {1000, 1000, 1000}, {1e4, 1e4, 1e4}},
  };
  for (const Case &c : cases) {
    Columns bars{c.C, c.C, c.C, c.C, c.V, c.A};
    for (size_t i = 0; i < c.C.size(); i++) bars.H[i] += 0.5, bars.L[i] -= 0.5;
    auto all = series_at(bars, 0, static_cast<int32_t>(c.C.size()));
    const OxelPosition *e = oxelPositions();
    while (e->name && std::string(e->name) != c.name) e++;
    ASSERT_NE(e->name, nullptr) << c.name;
    const std::vector<double> &s = all[e->position];
    EXPECT_TRUE(nonzero(s[static_cast<size_t>(e->warmup)])) << c.name << " on bar " << e->warmup;
  }
}

/* Flags hold 0 or 1, signs -1, 0 or 1, counts whole numbers up to their maximum. */
TEST(Reference, KindsMatchTheValues) {
  Columns c = load("600000.SH.day.csv");
  int32_t n = static_cast<int32_t>(c.C.size());
  for (const auto &[position, s] : series_at(c, 0, n)) {
    const OxelPosition *e = oxelPositionAt(position);
    SCOPED_TRACE(e->name);
    for (double v : s) {
      switch (e->value) {
      case OXEL_VALUE_ZERO: ASSERT_EQ(v, 0.0); break;
      case OXEL_VALUE_FLAG: ASSERT_TRUE(v == 0.0 || v == 1.0) << v; break;
      case OXEL_VALUE_SIGN: ASSERT_TRUE(v == 0.0 || v == 1.0 || v == -1.0) << v; break;
      case OXEL_VALUE_COUNT:
        ASSERT_TRUE(v >= 0 && v <= e->countMax && v == std::floor(v)) << v;
        break;
      case OXEL_VALUE_PRICE: /* a price level: within the file's range of prices */
        ASSERT_TRUE(v >= 4.0 && v <= 30.0) << v; /* 600000.SH traded between 5 and 25 */
        break;
      default: ASSERT_TRUE(std::isfinite(v) || std::isnan(v)); break;
      }
    }
  }
}

/*
** The one position said to depend on the unit of volume does, and no other:
** the same bars fed with volume in shares instead of lots.
*/
TEST(Reference, OnlyTheMarkedPositionsDependOnTheVolumeUnit) {
  Columns lots = load("600000.SH.day.csv"), shares = lots;
  for (double &v : shares.V) v *= 100;
  int32_t n = static_cast<int32_t>(lots.C.size());
  auto a = series_at(lots, 0, n), b = series_at(shares, 0, n);
  for (const OxelPosition *e = oxelPositions(); e->name; e++) {
    if (e->route == OXEL_ROUTE_DIRECT) continue; /* volume reaches them as the request series */
    size_t differ = 0;
    for (size_t i = 0; i < a[e->position].size(); i++)
      differ += a[e->position][i] != b[e->position][i];
    if (e->volumeUnit)
      EXPECT_GT(differ, 0u) << e->name;
    else
      EXPECT_EQ(differ, 0u) << e->name;
  }
}

} // namespace
