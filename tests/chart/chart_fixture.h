/*
** chart_fixture.h: synthetic chart input for the chart tests, and what the
** chart must show for it, counted here from the input alone (never from the
** page or the writer).
*/
#ifndef OXEL_CHART_FIXTURE_H
#define OXEL_CHART_FIXTURE_H

#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "chart/chart.h"

static const double NaN = std::numeric_limits<double>::quiet_NaN();
static const double Inf = std::numeric_limits<double>::infinity();

/* The names the chart must draw on the price pane, as the chart's users know them. */
static const char *const BAND_NAMES[] = {"highEma20", "lowEma20"};
static const char *const MARKER_NAMES[] = {"highTurn",          "lowTurn",
                                           "highTurnConfirmed", "turnDownAboveConfirm",
                                           "pullbackRiseFirst", "downOnAmountFirst"};

struct ChartExpect {
  int bars = 0;   /* candles with four finite prices */
  int volume = 0; /* finite volumes */
  int markers = 0;
  std::map<std::string, int> markersByName;
  std::map<std::string, int> lines; /* finite points of each band and panel */
  std::map<std::string, int> rows;  /* bars where each flag of the strip holds */
  int panes = 2; /* the prices and the volume, then the strip and a pane per panel */
};

/* Day i after 2024-01-02, as YYYY-MM-DD. */
inline std::string day_text(int i) {
  time_t t = static_cast<time_t>(1704153600LL + 86400LL * i);
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[16];
  strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

inline bool is_marker(const std::string &name) {
  for (const char *m : MARKER_NAMES)
    if (name == m) return true;
  return false;
}

/* Extra signals that are 0/1 flags, as the plug-in's users know them: a row of the strip. */
static const char *const STRIP_ROW_NAMES[] = {
    "upOrHighTurn", "downOrLowTurn", "activeUp", "activeDown", "emaOverheat",
    "repeatedHighTurnSignal", "deaPositive", "upReqUp", "upReqDown", "downReqUp", "downReqDown",
    "flatClose", "quiet3", "quiet3First", "highNoReqFirst", "lowNoReqFirst"};

inline bool is_row(const std::string &name) {
  for (const char *f : STRIP_ROW_NAMES)
    if (name == f) return true;
  return false;
}

/* The kind of value of each name as the plug-in's users know it; ZERO for names it lacks. */
inline int32_t kind_of(const std::string &name) {
  if (name == BAND_NAMES[0] || name == BAND_NAMES[1]) return OXEL_VALUE_PRICE;
  if (is_marker(name) || is_row(name)) return OXEL_VALUE_FLAG;
  if (name == "reqChangePct") return OXEL_VALUE_PERCENT;
  if (name == "overheatOrUpCount5") return OXEL_VALUE_COUNT;
  if (name == "biasSign") return OXEL_VALUE_SIGN;
  return OXEL_VALUE_ZERO;
}

inline void add_series(ChartInput *in, const std::string &name, std::vector<double> v,
                       const std::string &reading = "") {
  in->series.push_back(ChartSeries{name, std::move(v), kind_of(name), reading});
}

/*
** n daily bars of a wavy price, with a bar whose open is missing (bar 40,
** not drawn) and a missing volume (bar 41); the plug-in's outputs as floats
** widened to double, the bands missing over their warm-up; every flag fires
** now and then, one on the undrawn bar, one with an infinity (true), NaN and
** 2.0 standing for "not fired" and "fired". Two extra series for panels.
*/
inline ChartInput sample_chart(int n) {
  ChartInput in;
  in.code = "600000";
  in.name = "Sample Bank";
  double prev = 10;
  for (int i = 0; i < n; ++i) {
    double c = 10 + 2 * std::sin(i / 9.0) + 0.01 * i;
    in.dates.push_back(day_text(i));
    in.open.push_back(prev);
    in.close.push_back(c);
    in.high.push_back(std::fmax(prev, c) + 0.15);
    in.low.push_back(std::fmin(prev, c) - 0.15);
    in.volume.push_back(1e6 + 3e5 * std::cos(i / 5.0));
    prev = c;
  }
  if (n > 41) {
    in.open[40] = NaN;
    in.volume[41] = NaN;
  }
  std::vector<double> hi(n), lo(n), flags[6], pct(n), quiet(n);
  for (auto &f : flags) f.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    hi[i] = i < 19 ? NaN : static_cast<double>(static_cast<float>(in.high[i] + 0.3));
    lo[i] = i < 19 ? NaN : static_cast<double>(static_cast<float>(in.low[i] - 0.3));
    flags[0][i] = i % 23 == 7;
    flags[1][i] = i % 19 == 3;
    flags[2][i] = i % 20 == 0; /* bar 40 has no candle */
    flags[3][i] = i % 31 == 12;
    flags[4][i] = i % 29 == 15 ? 1.0 : NaN;
    flags[5][i] = i % 37 == 20 ? 2.0 : 0.0;
    double change = i == 0 ? NaN : 100 * (in.close[i] / in.close[i - 1] - 1);
    pct[i] = static_cast<double>(static_cast<float>(change));
    quiet[i] = i % 7 < 3;
  }
  if (n > 0) flags[3][100 % n] = Inf;
  add_series(&in, "highEma20", hi, "upper band, the host's EMA(H,19)");
  add_series(&in, "lowEma20", lo);
  for (int k = 0; k < 6; ++k) add_series(&in, MARKER_NAMES[k], flags[k]);
  add_series(&in, "reqChangePct", pct);
  add_series(&in, "quiet3", quiet);
  return in;
}

inline ChartExpect expect_of(const ChartInput &in) {
  ChartExpect e;
  size_t n = in.dates.size();
  std::vector<bool> drawn(n);
  for (size_t i = 0; i < n; ++i) {
    drawn[i] = std::isfinite(in.open[i]) && std::isfinite(in.high[i]) && std::isfinite(in.low[i]) &&
               std::isfinite(in.close[i]);
    e.bars += drawn[i];
    e.volume += std::isfinite(in.volume[i]);
  }
  bool strip = false;
  for (const ChartSeries &s : in.series) {
    int count = 0;
    if (is_row(s.name)) {
      for (size_t i = 0; i < n; ++i) count += s.values[i] != 0 && !std::isnan(s.values[i]);
      e.rows[s.name] = count;
      strip = true;
      continue;
    }
    if (is_marker(s.name)) {
      for (size_t i = 0; i < n; ++i)
        count += drawn[i] && s.values[i] != 0 && !std::isnan(s.values[i]);
      e.markersByName[s.name] = count;
      e.markers += count;
      continue;
    }
    for (double v : s.values) count += std::isfinite(v);
    e.lines[s.name] = count;
    bool band = s.name == BAND_NAMES[0] || s.name == BAND_NAMES[1];
    e.panes += !band;
  }
  e.panes += strip;
  return e;
}

#endif
