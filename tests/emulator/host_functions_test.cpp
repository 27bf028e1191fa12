/*
** host_functions_test.cpp: the figures the README states about the plug-in's
** series against the host's built-in formula functions of the same names.
** The host's EMA(X, N) uses the factor 2/(N+1) and starts at the first value;
** the plug-in's averages use 2/N. These tests compute the host's form here and
** hold it against what the plug-in's engine gives on the bundled daily data,
** fed the same floats the host would pass.
*/
#include "io/read.h"
#include "io/feed.h"
#include "oxel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

/* The host's EMA: Y[0] = X[0], Y[i] = (2·X[i] + (N−1)·Y[i−1]) / (N+1). */
std::vector<double> host_ema(const std::vector<double> &x, int N) {
  std::vector<double> y(x.size());
  for (size_t i = 0; i < x.size(); i++)
    y[i] = i == 0 ? x[0] : (2.0 * x[i] + (N - 1) * y[i - 1]) / (N + 1);
  return y;
}

struct Sample {
  std::vector<double> C, H, L, O, V, A;
  Engine *engine = nullptr;
};

Sample load_sample() {
  Sample s;
  InstrumentBars bars;
  std::string err;
  EXPECT_TRUE(oxel_read_bars(std::string(OXEL_DATA_DIR) + "/600000.SH.day.csv", &bars, &err))
      << err;
  HostFeed feed;
  EXPECT_TRUE(oxel_host_feed(bars, VolumeUnit::Shares, BarColumn::Volume, &feed, &err)) << err;
  auto widen = [](const std::vector<float> &f) { return std::vector<double>(f.begin(), f.end()); };
  s.C = widen(feed.close), s.H = widen(feed.high), s.L = widen(feed.low);
  s.O = widen(feed.open), s.V = widen(feed.volume), s.A = widen(feed.amount);
  EngineInput in = {feed.n, s.C.data(), s.H.data(), s.L.data(), s.O.data(), s.V.data(), s.A.data()};
  s.engine = oxelEngineCreate(&in);
  EXPECT_NE(s.engine, nullptr);
  return s;
}

double max_rel_diff(const double *a, const std::vector<double> &b) {
  double worst = 0;
  for (size_t i = 0; i < b.size(); i++)
    worst = std::fmax(worst, std::fabs(a[i] - b[i]) / std::fabs(b[i]));
  return worst;
}

/* highEma20 is the host's EMA(H, 19) up to rounding, and not its EMA(H, 20). */
TEST(HostFunctions, HighEma20IsTheHostsEma19) {
  Sample s = load_sample();
  ASSERT_NE(s.engine, nullptr);
  const double *band = oxelEngineSignal(s.engine, 1);
  EXPECT_LT(max_rel_diff(band, host_ema(s.H, 19)), 1e-12);
  EXPECT_GT(max_rel_diff(band, host_ema(s.H, 20)), 1e-3);
  const double *low = oxelEngineSignal(s.engine, 4);
  EXPECT_LT(max_rel_diff(low, host_ema(s.L, 19)), 1e-12);
  oxelEngineDestroy(s.engine);
}

/*
** The plug-in's MACD(12, 26, 9) is the host's MACD(11, 25, 8): deaPositive
** (DEA above zero) follows the sign of the host's DEA with those periods on
** every bar where that DEA is clearly away from zero, and the host's
** MACD(12, 26, 9) disagrees on some bars.
*/
TEST(HostFunctions, MacdIsTheHostsMacd11_25_8) {
  Sample s = load_sample();
  ASSERT_NE(s.engine, nullptr);
  const double *deaPositive = oxelEngineSignal(s.engine, 22);
  auto host_dea = [&](int fast, int slow, int signal) {
    std::vector<double> es = host_ema(s.C, fast), el = host_ema(s.C, slow), dif(s.C.size());
    for (size_t i = 0; i < dif.size(); i++) dif[i] = es[i] - el[i];
    return host_ema(dif, signal);
  };
  std::vector<double> same = host_dea(11, 25, 8), named = host_dea(12, 26, 9);
  int checked = 0, namedDiffers = 0;
  for (size_t i = 0; i < same.size(); i++) {
    if (std::fabs(same[i]) > 1e-9) {
      EXPECT_EQ(deaPositive[i], same[i] > 0 ? 1.0 : 0.0) << "bar " << i;
      checked++;
    }
    if ((named[i] > 0) != (deaPositive[i] == 1.0)) namedDiffers++;
  }
  EXPECT_GT(checked, 2900);
  EXPECT_GT(namedDiffers, 0);
  oxelEngineDestroy(s.engine);
}

} // namespace
