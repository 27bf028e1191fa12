/*
** direct_cases_test.cpp: worked cases of the direct set. Every expected value
** is worked by hand from the definitions of the series; the comment of each
** case says what it shows.
*/
#include "direct_support.h"

#include <cmath>
#include <initializer_list>
#include <string>

namespace {

Series rep(double v, size_t k) { return Series(k, v); }

Series cat(Series a, std::initializer_list<double> tail) {
  a.insert(a.end(), tail);
  return a;
}

/* req[0] = start, then each bar changes by the next percentage. */
Series compound(double start, const Series &pcts) {
  Series r{start};
  for (double p : pcts) r.push_back(r.back() * (1.0 + p / 100.0));
  return r;
}

/* Inputs whose high and low are the close, or given separately. */
DirectInput bars(Series req, Series C, Series H = {}, Series L = {}) {
  DirectInput b{req, C, H.empty() ? C : H, L.empty() ? C : L};
  return b;
}

void expectSeries(const Series &got, const Series &want, const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << what << " bar " << i;
    else
      EXPECT_DOUBLE_EQ(got[i], want[i]) << what << " bar " << i;
  }
}

} // namespace

TEST(DirectCases, BarZeroIsZeroEverywhere) {
  /* No previous bar: no change, no direction, no bias, no run, no extreme. */
  const DirectInput cases[] = {
      bars({100, 110}, {10, 11}),   bars({100, 60}, {10, 9}),   bars({-1, 5}, {10, 9}),
      bars({kNaN, 1}, {kNaN, 1}),   bars({100, 100}, {10, 10}), bars({kInf, 1}, {-kInf, 0}),
      bars({100}, {10}, {12}, {8}),
  };
  for (const DirectInput &b : cases) {
    std::vector<Series> all = directAll(b);
    for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
      EXPECT_TRUE(same_bits(directName(k) + " on bar 0", all[k][0], 0.0));
  }
}

/* One value on one bar, from two- or twenty-bar inputs whose high and low are the close. */
struct BarCase {
  const char *what;
  Series req, C;
  size_t bar;
  int32_t position;
  double expected;
};

TEST(DirectCases, PercentChangeAndDirections) {
  const Series up = {10, 11}, down = {10, 9}, flat = {10, 10};
  const BarCase cases[] = {
      {"+10% is the percent change", {100, 110}, up, 1, 29, 10},
      {"+10% with the close up", {100, 110}, up, 1, 24, 1},
      {"-40% is the percent change", {100, 60}, up, 1, 29, -40},
      {"-40% is a jump: no up/down", {100, 60}, up, 1, 25, 0},
      {"-40% is a jump: no down/down", {100, 60}, down, 1, 27, 0},
      {"-10% is no jump: up/down", {100, 90}, up, 1, 25, 1},
      {"-10% is no jump: down/down", {100, 90}, down, 1, 27, 1},
      {"+10% close down: down/up", {100, 110}, down, 1, 26, 1},
      {"+30% is the percent change", {100, 130}, up, 1, 29, 30},
      {"+30% is not a jump (strict)", {100, 130}, up, 1, 24, 1},
      {"+40% is a jump even with the close up", {100, 140}, up, 1, 24, 0},
      {"previous 0 gives no percent", {0, 50}, up, 1, 29, 0},
      {"previous negative gives no percent", {-5, 50}, up, 1, 29, 0},
      {"previous NaN gives no percent", {kNaN, 50}, up, 1, 29, 0},
      {"previous 0: no jump, so up/up", {0, 50}, up, 1, 24, 1},
      {"NaN after a positive value", {100, kNaN}, up, 1, 29, kNaN},
      {"NaN req: no up/up", {100, kNaN}, up, 1, 24, 0},
      {"NaN req: no flat close", {100, kNaN}, flat, 1, 28, 0},
      {"req unchanged, close up: no up/up", {100, 100}, up, 1, 24, 0},
      {"req unchanged, close up: no up/down", {100, 100}, up, 1, 25, 0},
      {"req unchanged, close up: no flat", {100, 100}, up, 1, 28, 0},
      {"req unchanged: zero percent", {100, 100}, up, 1, 29, 0},
      {"flat close, req unchanged", {100, 100}, flat, 1, 28, 1},
      {"flat close, req up", {100, 120}, flat, 1, 28, 1},
      {"flat close, jump", {100, 150}, flat, 1, 28, 0},
      {"req -10 <= 0 blocks up/down", {-5, -10}, up, 1, 25, 0},
      {"req -10 <= 0 blocks down/down", {-5, -10}, down, 1, 27, 0},
      {"req -5 <= 0 blocks up/up", {-10, -5}, up, 1, 24, 0},
      {"req -5 <= 0 blocks down/up", {-10, -5}, down, 1, 26, 0},
      {"req 0 blocks the flat close", {0, 0}, flat, 1, 28, 0},
      {"req 0 after negative blocks up/up", {-10, 0}, up, 1, 24, 0},
      {"previous close NaN: no direction", {100, 110}, {kNaN, 11}, 1, 24, 0},
      {"close NaN: no direction", {100, 110}, {10, kNaN}, 1, 26, 0},
      /* bias: 20-bar average of 18 x 100, 90, 91 is 99.05, so 91 is below it;
         of 19 x 100, 101 it is 100.05, so 101 is above it. */
      {"down/up below the average: -1", cat(rep(100, 18), {90, 91}), cat(rep(10, 19), {9}), 19, 31,
       -1},
      {"down/up below the average", cat(rep(100, 18), {90, 91}), cat(rep(10, 19), {9}), 19, 26, 1},
      {"down/up above the average: 0", cat(rep(100, 19), {101}), cat(rep(10, 19), {9}), 19, 31, 0},
      {"down/up above the average", cat(rep(100, 19), {101}), cat(rep(10, 19), {9}), 19, 26, 1},
      {"up/up above the average: +1", cat(rep(100, 19), {101}), cat(rep(10, 19), {11}), 19, 31, 1},
      {"up/up below the average: 0", cat(rep(100, 18), {90, 91}), cat(rep(10, 19), {11}), 19, 31,
       0},
      {"up/down above the average: 0", cat(rep(100, 18), {110, 109}), cat(rep(10, 19), {11}), 19,
       31, 0},
  };
  for (const BarCase &c : cases) {
    DirectInput b = bars(c.req, c.C);
    int32_t ok = 0;
    Series out = directRun(c.position, b, &ok);
    ASSERT_EQ(ok, 1) << c.what;
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(out[c.bar])) << c.what;
    else
      EXPECT_DOUBLE_EQ(out[c.bar], c.expected) << c.what;
  }
}

/* A whole output series. */
struct RunCase {
  const char *what;
  DirectInput b;
  int32_t position;
  Series expected;
};

/*
** Percentages for bars 1 to 22 that repeat every 20 bars, so the 20-bar average
** of the absolute change is the same on bars 20, 21 and 22: `edge` on bars 1,
** 2, 20, 21 and 22, `body` on bars 3 to 18 and `last` on bar 19.
*/
Series periodicPcts(double edge, double body, double last) {
  Series p = {edge, edge};
  for (int i = 3; i <= 18; i++) p.push_back(body);
  p.insert(p.end(), {last, edge, edge, edge});
  return p;
}

Series onlyOn(size_t n, std::initializer_list<size_t> ones) {
  Series s(n, 0.0);
  for (size_t i : ones) s[i] = 1.0;
  return s;
}

/* n bars, 1 on bars first to last, 0 elsewhere. */
Series onlyFrom(size_t n, size_t first, size_t last) {
  Series s(n, 0.0);
  for (size_t i = first; i <= last; i++) s[i] = 1.0;
  return s;
}

/*
** Twenty bars whose last one changes by exactly 0.3 times the 20-bar average
** change when `last` is 0.75. Every change is a multiple of its bar before by
** a fraction of few bits, so every quotient, percent and sum is exact: from
** 4, the factors 32, 16, 4 and 1.25 on bars 1 to 4 give the percents 3100,
** 1500, 300 and 25; bars 5 to 18 stay at 10240 (percent 0), and bar 19
** moves by `last` of it. With last = 0.75 the percent is 75, the window's
** sum 75 + 25 + 300 + 1500 + 3100 = 5000 and its average 5000 / 20 = 250,
** all exact. The one rounding is 0.3 x 250: the double 0.3 is
** 0.29999999999999998890, so the product is 74.9999999999999972244, which
** rounds to 75 (2.8e-15 off; the spacing at 75 is 1.4e-14). So the limit is
** the percent itself. A last of 0.75 -+ 2^-40 (still exact throughout) moves
** the percent by -+ 9.1e-11 and the limit by only 1.5 % of that, so the
** percent ends that far under or over the limit, thousands of spacings off.
*/
Series limitReq(double last) {
  Series r = {4, 128, 2048, 8192};
  r.insert(r.end(), 15, 10240.0);
  r.push_back(10240 + 10240 * last);
  return r;
}

/* quiet3 of limitReq: bars 1 to 4 jump, bars 5 on are quiet (pct 0 under the floor) so the
   run reaches three on bar 7; bar 19 is the bar at the limit. */
Series limitQuiet3(double lastBar) {
  Series q = onlyFrom(20, 7, 18);
  q[19] = lastBar;
  return q;
}

TEST(DirectCases, WholeSeries) {
  const Series up20 = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                       20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
  const Series pct1 = rep(1, 19);
  /* averages 2 (0.5 x 5 + 2.25 x 16 + 2.5 = 40 over 20 bars): limit 0.6 */
  const Series avg2Quiet = compound(1000, periodicPcts(0.5, 2.25, 2.5));
  const Series avg2Loud = compound(1000, periodicPcts(0.65, 2.25, 2.05));
  /* averages 0.2 (0.08 x 5 + 0.22 x 16 + 0.24 = 4): 0.06 is below the floor 0.1 */
  const Series avg02 = compound(1000, periodicPcts(0.08, 0.22, 0.24));
  const Series flat23 = rep(10, 23);
  Series upFromBar1 = rep(1, 20);
  upFromBar1[0] = 0;
  Series window = {105};
  window.insert(window.end(), 20, 100.0);
  window.push_back(99);
  Series reqZero = rep(100, 10);
  reqZero[5] = 0;
  const RunCase cases[] = {
      {"no bias before bar 19", bars(compound(100, pct1), up20), 31, cat(rep(0, 19), {1})},
      {"...though up/up holds from bar 1", bars(compound(100, pct1), up20), 24, upFromBar1},
      {"constant req: runs from bar 2", bars(rep(100, 6), rep(10, 6)), 30, {0, 0, 1, 1, 1, 1}},
      {"constant req: first bar 2", bars(rep(100, 6), rep(10, 6)), 32, {0, 0, 1, 0, 0, 0}},
      {"a zero breaks three bars", bars(reqZero, rep(10, 10)), 30, {0, 0, 1, 1, 1, 0, 0, 0, 1, 1}},
      {"a zero breaks three bars: first",
       bars(reqZero, rep(10, 10)),
       32,
       {0, 0, 1, 0, 0, 0, 0, 0, 1, 0}},
      {"quiet but not positive", bars(rep(-5, 6), rep(10, 6)), 30, rep(0, 6)},
      {"0.05% stays under the floor",
       bars({1000, 1000, 1000.5, 1001}, rep(10, 4)),
       30,
       {0, 0, 1, 1}},
      {"0.2% is over the floor", bars({1000, 1000, 1002, 1002}, rep(10, 4)), 30, {0, 0, 0, 0}},
      {"average 2: 0.5% is quiet", bars(avg2Quiet, flat23), 30, onlyOn(23, {22})},
      {"average 2: first", bars(avg2Quiet, flat23), 32, onlyOn(23, {22})},
      {"average 2: 0.65% is not", bars(avg2Loud, flat23), 30, rep(0, 23)},
      /* bars 0 to 2 are quiet too: 0, 0.08 and 0.08 are all under the early floor 0.1 */
      {"average 0.2: 0.08% is under the floor", bars(avg02, flat23), 30, onlyOn(23, {2, 22})},
      /* The floor 0.1, exactly: from 1000, a change of 1 gives 1 / 1000 = 0.001 rounded,
         0.001000000000000000020817 (the spacing there is 2.2e-19), and that times 100,
         0.1000000000000000020817, rounds to the double 0.1 = 0.1000000000000000055511,
         3.5e-18 away, where its lower neighbour 0.0999999999999999916733 is 1.0e-17 away.
         So the percent is the floor itself, and a bar is quiet only below it (strict). */
      {"0.1% is the floor: not quiet",
       bars({1000, 1000, 1000, 1001}, rep(10, 4)),
       30,
       {0, 0, 1, 0}},
      /* A change of 1 -+ 2^-33 (1001 -+ 2^-33 is a double: 2^-33 is 2^10 spacings at 1001):
         the percent is 0.1 -+ 1.16e-11, some 840,000 spacings of 0.1 off it,
         and inside the 1e-10 above the floor that a slightly larger floor would take in. */
      {"just under the floor is quiet",
       bars({1000, 1000, 1000, 1001 - 0x1p-33}, rep(10, 4)),
       30,
       {0, 0, 1, 1}},
      {"just over the floor is not",
       bars({1000, 1000, 1000, 1001 + 0x1p-33}, rep(10, 4)),
       30,
       {0, 0, 1, 0}},
      /* With an average the floor still holds: on bar 20 the average is 0.1 / 20, and
         0.3 times that is far under 0.1, so 0.1 (the same percent as above) is not quiet. */
      {"the floor under a small average", bars(cat(rep(1000, 20), {1001}), rep(10, 21)), 30,
       onlyFrom(21, 2, 19)},
      /* The limit 0.3 x average, exactly: see limitReq. */
      {"0.3 x average is the limit: not quiet", bars(limitReq(0.75), rep(10, 20)), 30,
       limitQuiet3(0)},
      {"just under 0.3 x average is quiet", bars(limitReq(0.75 - 0x1p-40), rep(10, 20)), 30,
       limitQuiet3(1)},
      {"just over 0.3 x average is not", bars(limitReq(0.75 + 0x1p-40), rep(10, 20)), 30,
       limitQuiet3(0)},
      /* highs: the high at its 20-bar high while req is under its own */
      {"high without req, first bar only",
       bars({100, 95, 96, 97}, rep(10, 4), {10, 11, 12, 13}),
       33,
       {0, 1, 0, 0}},
      {"high without req, two stretches",
       bars({100, 95, 96, 97, 98}, rep(10, 5), {10, 11, 12, 11, 13}),
       33,
       {0, 1, 0, 0, 1}},
      {"req makes its high too", bars({100, 101}, rep(10, 2), {10, 11}), 33, {0, 0}},
      {"req equal to its high", bars({100, 100}, rep(10, 2), {10, 11}), 33, {0, 0}},
      {"a jump bar never counts", bars({100, 60}, rep(10, 2), {10, 11}), 33, {0, 0}},
      {"the same without a jump", bars({100, 90}, rep(10, 2), {10, 11}), 33, {0, 1}},
      {"a NaN high never counts", bars({100, 95, 96}, rep(10, 3), {10, kNaN, 12}), 33, {0, 0, 1}},
      /* req's 105 on bar 0 leaves the window on bar 20; bar 21 dips to 99 */
      {"the window is 20 bars", bars(window, rep(10, 22)), 33, onlyOn(22, {1, 21})},
      /* lows: the low at its 20-bar low while req is above its own */
      {"low without req", bars({100, 101, 102}, rep(10, 3), {}, {10, 9, 8}), 34, {0, 1, 0}},
      {"req makes its low too", bars({100, 99}, rep(10, 2), {}, {10, 9}), 34, {0, 0}},
      {"a jump bar never counts (low)", bars({100, 140}, rep(10, 2), {}, {10, 9}), 34, {0, 0}},
      {"a low above the window's low",
       bars({100, 101, 102, 103}, rep(10, 4), {}, {10, 9, 9.5, 8}),
       34,
       {0, 1, 0, 1}},
  };
  for (const RunCase &c : cases) {
    int32_t ok = 0;
    Series out = directRun(c.position, c.b, &ok);
    ASSERT_EQ(ok, 1) << c.what;
    expectSeries(out, c.expected, c.what);
  }
}
