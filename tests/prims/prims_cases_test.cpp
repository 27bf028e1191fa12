/*
** prims_cases_test.cpp: worked examples of the primitives, one table per
** family, compared bit for bit. Each expected value was worked by hand from
** the primitive's definition; where a value is not a short decimal it is
** written as the definition's own arithmetic (e.g. (10*2 + 20*1)/3 for the
** second bar of SMA(3,1)), so the table fixes the exact double.
*/
#include "oxel_test.h"
#include "prims_support.h"

#include <functional>

using namespace prims_test;

namespace {

// The call is stored rather than its result, so a primitive runs when check_table reaches its row
// and the label names the row that differs.
struct Case {
  const char *what;
  // Rows may capture locals by reference, as those using x, tiny, over and big do. That holds
  // because check_table runs the table inside the same test body, while the locals still exist.
  std::function<Series()> run;
  Series want;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run reports each
// differing row.
void check_table(const std::vector<Case> &table) {
  for (const Case &c : table) EXPECT_TRUE(same_bits(c.what, c.run(), c.want));
}

// These signatures separate one fixed period for the whole series, a second series holding a
// period per bar, and two input series. A primitive must match one exactly to go through the
// adapters below.
typedef void (*PeriodFn)(const double *, int, int, double *);
typedef void (*SeriesFn)(const double *, int, const double *, double *);
typedef void (*PairFn)(const double *, const double *, int, double *);

Series with_period(PeriodFn f, Series x, int N) {
  Series y(x.size());
  f(x.data(), (int)x.size(), N, y.data());
  return y;
}

// Only x's length is passed on, so p needs at least one period for each bar of x.
Series with_series(SeriesFn f, Series x, Series p) {
  Series y(x.size());
  f(x.data(), (int)x.size(), p.data(), y.data());
  return y;
}

// The bar count comes from a; b must be no shorter.
Series with_pair(PairFn f, Series a, Series b) {
  Series y(a.size());
  f(a.data(), b.data(), (int)a.size(), y.data());
  return y;
}

// Has its own adapter because tdx_sma takes two integers. The new value weighs M and the previous
// result N - M, both over N.
Series sma(Series x, int N, int M) {
  Series y(x.size());
  tdx_sma(x.data(), (int)x.size(), N, M, y.data());
  return y;
}

// As the rows below expect, op 0 is >, 1 is <, 2 is >=, 3 is <=, and the other codes tried (-1, 4
// and 7) mean ==. The result is 1 or 0 per bar.
Series scalar(Series x, double v, int op) {
  Series y(x.size());
  tdx_scalar_op(x.data(), (int)x.size(), v, op, y.data());
  return y;
}

Series negated(Series x) {
  Series y(x.size());
  tdx_not(x.data(), (int)x.size(), y.data());
  return y;
}

Series barslast(Series c) {
  Series y(c.size());
  tdx_barslast(c.data(), (int)c.size(), y.data());
  return y;
}

// Kept as a rounded double because bar 2 is computed from this stored result. Using the exact
// fraction 40/3 there could end in a different last bit.
const double a13 = (10.0 * 2 + 20.0 * 1) / 3; /* SMA(3,1), bar 1 */

} // namespace

TEST(PrimsCases, MovingAverages) {
  check_table({
      {"ma 1..5 N=3",
       [] {
         // The first N - 1 bars have no full window and give NaN; bar 2 is (1 + 2 + 3) / 3 = 2.
         return with_period(tdx_ma, {1, 2, 3, 4, 5}, 3);
       },
       {NaN, NaN, 2, 3, 4}},
      {"ma gap N=3",
       [] {
         // The NaN at bar 2 spoils the windows ending at bars 2, 3 and 4. Bar 5 is the first whose
         // window is whole again: (4 + 5 + 6) / 3 = 5.
         return with_period(tdx_ma, {1, 2, NaN, 4, 5, 6, 7}, 3);
       },
       {NaN, NaN, NaN, NaN, NaN, 5, 6}},
      {"ma N>n",
       [] {
         return with_period(tdx_ma, {1, 2, 3}, 4);
       },
       {NaN, NaN, NaN}},
      {"ma N=0",
       [] {
         return with_period(tdx_ma, {1, 2, 3}, 0);
       },
       {NaN, NaN, NaN}},
      {"ma N<0",
       [] {
         return with_period(tdx_ma, {1, 2, 3}, -2);
       },
       {NaN, NaN, NaN}},
      /* N = 1 copies X, except that the sum starts at +0.0 and 0 + -0 is +0 */
      {"ma N=1",
       [] {
         return with_period(tdx_ma, {1.5, -2, Inf, -0.0}, 1);
       },
       {1.5, -2, Inf, 0.0}},
      /* an infinity is a number; both signs in one window make the sum NaN */
      {"ma inf",
       [] {
         // Windows in turn: 1 and Inf, Inf and 3, 3 and -Inf, then -Inf and Inf, which has no sum.
         return with_period(tdx_ma, {1, Inf, 3, -Inf, Inf}, 2);
       },
       {NaN, Inf, Inf, -Inf, NaN}},
      /* newest first: (0 + -1e16) + 1e16 + 1 is 1; oldest first would give 0 */
      {"ma order",
       [] {
         return with_period(tdx_ma, {1, 1e16, -1e16}, 3);
       },
       {NaN, NaN, 1.0 / 3}},
      {"ema N=4",
       [] {
         // The new value weighs 2/N, not 2/(N + 1): with N = 4 that is one half, so bar 1 is (1 +
         // 2) / 2 = 1.5 and bar 2 is (1.5 + 3) / 2 = 2.25.
         return with_period(tdx_ema, {1, 2, 3, 4, 5}, 4);
       },
       {1, 1.5, 2.25, 3.125, 4.0625}},
      {"ema gap",
       [] {
         // A gap gives NaN on its own bar and forgets the past: 4 seeds a new average, then (4 +
         // 6) / 2 = 5.
         return with_period(tdx_ema, {1, 2, NaN, 4, 6}, 4);
       },
       {1, 1.5, NaN, 4, 5}},
      {"ema N=1",
       [] {
         // With N = 1 the new value weighs 2 and the previous result -1, so this is not a copy of
         // X: 2*2 - 1 = 3, then 3*2 - 3 = 3.
         return with_period(tdx_ema, {1, 2, 3}, 1);
       },
       {1, 3, 3}},
      {"ema N=0",
       [] {
         return with_period(tdx_ema, {1, 2}, 0);
       },
       {NaN, NaN}},
      {"ema N<0",
       [] {
         return with_period(tdx_ema, {1, 2}, -4);
       },
       {NaN, NaN}},
      {"ema inf",
       [] {
         return with_period(tdx_ema, {1, Inf, 2}, 4);
       },
       {1, Inf, Inf}},
      /* inf then -inf: inf*0.5 + -inf*0.5 is NaN, and the next number restarts */
      {"ema inf restart",
       [] {
         return with_period(tdx_ema, {Inf, -Inf, 7}, 4);
       },
       {Inf, NaN, 7}},
      {"sma 3,1",
       [] {
         return sma({10, 20, 30}, 3, 1);
       },
       {10, a13, (a13 * 2 + 30.0 * 1) / 3}},
      {"sma gap",
       [] {
         // After the gap 30 is taken as it stands, then (30*2 + 60*1) / 3 = 40.
         return sma({10, NaN, 30, 60}, 3, 1);
       },
       {10, NaN, 30, 40}},
      {"sma M=0",
       [] {
         // M has to lie in 1..N; this row and the next step just outside either end.
         return sma({10, 20}, 3, 0);
       },
       {NaN, NaN}},
      {"sma M>N",
       [] {
         return sma({10, 20}, 3, 4);
       },
       {NaN, NaN}},
      {"sma N=0",
       [] {
         return sma({10, 20}, 0, 1);
       },
       {NaN, NaN}},
      {"sma M=N",
       [] {
         // M = N leaves the previous result a weight of zero, so X comes through unchanged.
         return sma({10, 20, -30}, 3, 3);
       },
       {10, 20, -30}},
      {"sma inf",
       [] {
         return sma({Inf, 20}, 3, 1);
       },
       {Inf, Inf}},
  });
}

TEST(PrimsCases, ExtremesAndReferences) {
  // Unlike the moving average, extremes skip a NaN and accept a window cut short by the start.
  // With N = 2, bar 1 sees 3 and NaN and gives 3; bar 3 sees 5 and 1, so high 5 and low 1.
  const Series x = {3, NaN, 5, 1, 2};
  check_table({
      {"hhv N=2", [&] { return with_period(tdx_hhv, x, 2); }, {3, 3, 5, 5, 2}},
      {"llv N=2", [&] { return with_period(tdx_llv, x, 2); }, {3, 3, 5, 1, 1}},
      {"hhv leading NaN",
       [] {
         return with_period(tdx_hhv, {NaN, NaN, 4}, 2);
       },
       {NaN, NaN, 4}},
      {"hhv N>n",
       [] {
         return with_period(tdx_hhv, {1, 3, 2, 5, 4}, 10);
       },
       {1, 3, 3, 5, 5}},
      {"hhv N=0",
       [] {
         return with_period(tdx_hhv, {1, 3}, 0);
       },
       {NaN, NaN}},
      {"llv N<0",
       [] {
         return with_period(tdx_llv, {1, 3}, -1);
       },
       {NaN, NaN}},
      /* equal values: the scan keeps the oldest, so the sign of a zero sticks */
      {"hhv -0 then +0",
       [] {
         return with_period(tdx_hhv, {-0.0, 0.0, 0.0}, 2);
       },
       {-0.0, -0.0, 0.0}},
      {"llv +0 then -0",
       [] {
         return with_period(tdx_llv, {0.0, -0.0, -1}, 2);
       },
       {0.0, 0.0, -1}},
      {"hhv -inf",
       [] {
         // A real -Inf has to stay distinct from a window without numbers: bar 1 still holds the
         // -Inf, while bar 2 sees two NaNs and gives NaN.
         return with_period(tdx_hhv, {-Inf, NaN, NaN}, 2);
       },
       {-Inf, -Inf, NaN}},
      {"llv inf",
       [] {
         return with_period(tdx_llv, {Inf, 4, -Inf, NaN}, 3);
       },
       {Inf, 4, -Inf, -Inf}},
      {"ref s=1",
       [] {
         return with_period(tdx_ref, {1, 2, 3}, 1);
       },
       {NaN, 1, 2}},
      {"ref s=0",
       [] {
         return with_period(tdx_ref, {1, 2, 3}, 0);
       },
       {1, 2, 3}},
      {"ref s=3",
       [] {
         return with_period(tdx_ref, {1, 2, 3}, 3);
       },
       {NaN, NaN, NaN}},
      /* the library's choice: a reference never looks at later bars */
      {"ref s<0",
       [] {
         return with_period(tdx_ref, {1, 2, 3}, -1);
       },
       {NaN, NaN, NaN}},
      {"ref NaN copied quiet",
       [] {
         return with_period(tdx_ref, {neg_nan(), 2}, 0);
       },
       {NaN, 2}},
      {"ref_dyn",
       [] {
         // Bar 1 looks back one bar to 10. A NaN distance gives NaN, and so does bar 3, whose
         // distance of 5 points before bar 0.
         return with_series(tdx_ref_dyn, {10, 11, 12, 13}, {0, 1, NaN, 5});
       },
       {10, 10, NaN, NaN}},
      {"ref_dyn fractions",
       [] {
         // Distances are cut toward zero: 1.9 at bar 1 becomes 1 and reads 10, while -0.5 at bar 3
         // becomes 0 and reads that bar's own 13.
         return with_series(tdx_ref_dyn, {10, 11, 12, 13}, {0.9, 1.9, 2.5, -0.5});
       },
       {10, 10, 10, 13}},
      {"ref_dyn out of range",
       [] {
         // 2^31 and the infinities do not fit a 32-bit int, so they need handling before a
         // conversion; -1 would point at a later bar.
         return with_series(tdx_ref_dyn, {10, 11, 12, 13}, {2147483648.0, Inf, -1, -Inf});
       },
       {NaN, NaN, NaN, NaN}},
      {"hhv_dyn",
       [] {
         // Here a period p means p bars back plus the current one, so 1 covers two bars, where
         // tdx_hhv would need N = 2. Bar 4's period of 9 is cut off at bar 0 rather than giving
         // NaN, unlike ref_dyn.
         return with_series(tdx_hhv_dyn, {3, 1, 4, 1, 5}, {0, 1, NaN, -1, 9});
       },
       {3, 3, NaN, NaN, 5}},
      {"llv_dyn",
       [] {
         return with_series(tdx_llv_dyn, {3, 1, 4, 1, 5}, {0, 1, NaN, -1, 9});
       },
       {3, 1, NaN, NaN, 1}},
      /* -0.0 is not negative (current bar); -0.5 is; 2^31 and inf reach bar 0 */
      {"hhv_dyn odd periods",
       [] {
         // Negative is judged before the fraction is dropped, so -0.5 gives NaN here though
         // ref_dyn takes it as 0. The final 1.99 becomes 1 and compares 1 with 5.
         return with_series(tdx_hhv_dyn, {7, 1, 4, 1, 5}, {-0.0, -0.5, 2147483648.0, Inf, 1.99});
       },
       {7, NaN, 7, 7, 5}},
  });
}

TEST(PrimsCases, ConditionsLogicAndCounting) {
  // tiny and over lie on either side of the margin for values near 1. At big the same ratios are
  // 50 and 200, which the relative-margin rows use.
  const double tiny = 0.5e-9, over = 2e-9, big = 1e11;
  check_table({
      {"count N=3",
       [] {
         // NaN counts as false and short windows are counted as they are; bar 4 sees NaN, 1, 1 and
         // gives 2.
         return with_period(tdx_count, {1, 0, NaN, 1, 1}, 3);
       },
       {1, 1, 1, 1, 2}},
      {"count N=0",
       [] {
         return with_period(tdx_count, {1, 0, NaN, 1, 1}, 0);
       },
       {0, 0, 0, 0, 0}},
      {"count -0 false",
       [] {
         return with_period(tdx_count, {-0.0, -2, Inf}, 9);
       },
       {0, 1, 2}},
      {"count_dyn",
       [] {
         // A period here is the number of bars including the current one, and NaN means everything
         // since bar 0. Bar 2 counts 1 and 0, giving 1; bar 3's 0.5 becomes 0 and counts nothing;
         // bar 4 counts four.
         return with_series(tdx_count_dyn, {1, 1, 0, 1, 1}, {NaN, 0, 2, 0.5, NaN});
       },
       {1, 0, 1, 0, 4}},
      {"count_dyn odd periods",
       [] {
         return with_series(tdx_count_dyn, {1, 1, 1, 1}, {2147483648.0, Inf, -Inf, 1e300});
       },
       {1, 2, 0, 4}},
      {"barslast",
       [] {
         return barslast({0, 1, 0, 0, 1, 0});
       },
       {NaN, 0, 1, 2, 0, 1}},
      {"barslast NaN",
       [] {
         // A NaN condition neither sets the count nor resets it: after the 2 at bar 2, bars 3 and
         // 4 still give 1 and 2.
         return barslast({NaN, 0, 2, NaN, 0});
       },
       {NaN, NaN, 0, 1, 2}},
      {"cross equal then above",
       [] {
         return with_pair(tdx_cross, {1, 2}, {1, 1});
       },
       {0, 1}},
      {"cross lead within margin",
       [&] {
         // A previous lead inside the margin still passes as not above, so the move to 2 is a
         // fresh cross.
         return with_pair(tdx_cross, {1 + tiny, 2}, {1, 1});
       },
       {0, 1}},
      {"cross lead over margin",
       [&] {
         return with_pair(tdx_cross, {1 + over, 2}, {1, 1});
       },
       {0, 0}},
      {"cross rise within margin",
       [&] {
         // The margin applies to the current bar too: a rise this small has not yet gone above.
         return with_pair(tdx_cross, {0, 1 + tiny}, {1, 1});
       },
       {0, 0}},
      {"cross rise over margin",
       [&] {
         return with_pair(tdx_cross, {0, 1 + over}, {1, 1});
       },
       {0, 1}},
      {"cross relative margin 50",
       [&] {
         return with_pair(tdx_cross, {big + 50, big + 500}, {big, big});
       },
       {0, 1}},
      {"cross relative margin 200",
       [&] {
         return with_pair(tdx_cross, {big + 200, big + 500}, {big, big});
       },
       {0, 0}},
      {"cross NaN",
       [] {
         // A cross needs four numbers, both series on this bar and the one before. Bar 3 fails on
         // A's NaN at bar 2, bar 5 on B's NaN at bar 4.
         return with_pair(tdx_cross, {0, 2, NaN, 2, 0, 2}, {1, 1, 1, 1, NaN, 1});
       },
       {0, 1, 0, 0, 0, 0}},
      {"valuewhen",
       [] {
         // A true condition takes the value as it is, even NaN: bar 3 replaces the held 6 with NaN
         // and bar 4 keeps it.
         return with_pair(tdx_valuewhen, {0, 1, 0, 1, 0}, {5, 6, 7, NaN, 9});
       },
       {NaN, 6, 6, NaN, NaN}},
      {"scalar >",
       [] {
         return scalar({1, 2, 3, NaN}, 2, 0);
       },
       {0, 0, 1, 0}},
      {"scalar <",
       [] {
         return scalar({1, 2, 3, NaN}, 2, 1);
       },
       {1, 0, 0, 0}},
      {"scalar >=",
       [] {
         return scalar({1, 2, 3, NaN}, 2, 2);
       },
       {0, 1, 1, 0}},
      {"scalar <=",
       [] {
         return scalar({1, 2, 3, NaN}, 2, 3);
       },
       {1, 1, 0, 0}},
      {"scalar other is ==",
       [] {
         return scalar({1, 2, 3, NaN}, 2, 7);
       },
       {0, 1, 0, 0}},
      {"scalar -0 == 0",
       [] {
         return scalar({-0.0, 1}, 0.0, -1);
       },
       {1, 0}},
      {"scalar NaN >",
       [] {
         // With a NaN constant each comparison gives 0, equality included; this row and the four
         // after it take the operators in turn.
         return scalar({1, NaN, Inf}, NaN, 0);
       },
       {0, 0, 0}},
      {"scalar NaN <",
       [] {
         return scalar({1, NaN, -Inf}, NaN, 1);
       },
       {0, 0, 0}},
      {"scalar NaN >=",
       [] {
         return scalar({1, NaN}, NaN, 2);
       },
       {0, 0}},
      {"scalar NaN <=",
       [] {
         return scalar({1, NaN}, NaN, 3);
       },
       {0, 0}},
      {"scalar NaN ==",
       [] {
         return scalar({1, NaN}, NaN, 4);
       },
       {0, 0}},
      {"not",
       [] {
         return negated({NaN, 0, 2, -0.0});
       },
       {1, 1, 0, 1}},
      {"and",
       [] {
         // NaN and -0.0 act as false, and the result is a plain 0 or 1, so a NaN input does not
         // spread.
         return with_pair(tdx_and, {NaN, 1, 1, -0.0}, {1, 1, 0, 1});
       },
       {0, 1, 0, 0}},
      {"or",
       [] {
         return with_pair(tdx_or, {NaN, 0, NaN, -0.0}, {1, 0, NaN, 3});
       },
       {1, 0, 0, 1}},
  });
}

TEST(PrimsCases, Round1) {
  struct R {
    double v;
    int d;
    double want;
  };
  // Halves go away from zero, and a negative value rounding to zero keeps its sign. With d = 1,
  // 0.25 becomes 2.5, then 3, then 0.3; with d = -2, 1234.5 becomes 12.345, then 12, then 1200.
  const R table[] = {
      {2.5, 0, 3},
      {-2.5, 0, -3},
      {1.5, 0, 2},
      {NaN, 0, NaN},
      {Inf, 0, Inf},
      {-Inf, 0, -Inf},
      {2.4, 0, 2},
      {-0.4, 0, -0.0},
      {0.25, 1, 0.3},
      {-0.25, 1, -0.3},
      /* literal: 1.005 is 1.00499999999999989..., so it goes down */
      {1.005, 2, 1.0},
      {1234.5, -2, 1200},
  };
  for (const R &r : table)
    EXPECT_TRUE(same_bits("round1", tdx_round1(r.v, r.d), r.want)) << r.v << " d=" << r.d;
  /* the engine's one-decimal form */
  EXPECT_TRUE(same_bits("round1 of 2.5, tenths", tdx_round1(0.25 * 10, 0) / 10, 0.3));
  EXPECT_TRUE(same_bits("round1 of -2.5, tenths", tdx_round1(-0.25 * 10, 0) / 10, -0.3));
  /* a NaN product gives v back unchanged, payload and all */
  EXPECT_EQ(bits_of(tdx_round1(payload_nan(), 0)), bits_of(payload_nan()));
}

namespace {

struct Macd {
  Series dif, dea, bar;
};

// s, l and g are the short, long and signal periods. The 0 or 1 returned by tdx_macd is not looked
// at here.
Macd macd(Series x, int s, int l, int g) {
  Macd m{Series(x.size()), Series(x.size()), Series(x.size())};
  tdx_macd(x.data(), (int)x.size(), s, l, g, m.dif.data(), m.dea.data(), m.bar.data());
  return m;
}

struct Kdj {
  Series k, d, j;
};

// h supplies the bar count, so l and c have to be as long.
Kdj kdj(Series h, Series l, Series c, int N, int M1, int M2) {
  Kdj r{Series(h.size()), Series(h.size()), Series(h.size())};
  tdx_kdj(h.data(), l.data(), c.data(), (int)h.size(), N, M1, M2, r.k.data(), r.d.data(),
          r.j.data());
  return r;
}

} // namespace

TEST(PrimsCases, MacdAndKdj) {
  // Period 2 gives the new value full weight, so the short average is X itself and the long one is
  // 1, 1.5, 2.25. DIF is their difference, DEA averages DIF with weight one half, and the bar is 2
  // * (DIF - DEA): at bar 2, 2 * (0.75 - 0.5) = 0.5.
  Macd m = macd({1, 2, 3}, 2, 4, 4);
  EXPECT_TRUE(same_bits("dif", m.dif, {0, 0.5, 0.75}));
  EXPECT_TRUE(same_bits("dea", m.dea, {0, 0.25, 0.5}));
  EXPECT_TRUE(same_bits("bar", m.bar, {0, 0.5, 0.5}));

  // Both averages restart at 4 after the gap, so DIF is 0 again, and DEA restarts with it.
  m = macd({1, 2, NaN, 4, 5}, 2, 4, 4);
  EXPECT_TRUE(same_bits("dif", m.dif, {0, 0.5, NaN, 0, 0.5}));
  EXPECT_TRUE(same_bits("dea", m.dea, {0, 0.25, NaN, 0, 0.25}));
  EXPECT_TRUE(same_bits("bar", m.bar, {0, 0.5, NaN, 0, 0.5}));

  m = macd({1, 2, 3}, 0, 4, 4);
  EXPECT_TRUE(same_bits("dif", m.dif, {NaN, NaN, NaN}));
  EXPECT_TRUE(same_bits("dea", m.dea, {NaN, NaN, NaN}));
  EXPECT_TRUE(same_bits("bar", m.bar, {NaN, NaN, NaN}));

  // A bad signal period spoils DEA and the bar that depends on it, but DIF must still be written.
  m = macd({1, 2, 3}, 2, 4, 0);
  EXPECT_TRUE(same_bits("dif", m.dif, {0, 0.5, 0.75}));
  EXPECT_TRUE(same_bits("dea", m.dea, {NaN, NaN, NaN}));
  EXPECT_TRUE(same_bits("bar", m.bar, {NaN, NaN, NaN}));

  /* RSV 50, 50, 200/3; K and D seeded by the first RSV, then (2*prev + new)/3 */
  const double r2 = 2.0 / 3.0 * 100, k2 = (50.0 * 2 + r2 * 1) / 3, d2 = (50.0 * 2 + k2 * 1) / 3;
  // N = 9 exceeds the series, so the range runs from bar 0. At bar 2 the high is 4, the low 1 and
  // the close 3, giving an RSV of 2/3 * 100.
  Kdj a = kdj({2, 3, 4}, {1, 1, 1}, {1.5, 2, 3}, 9, 3, 3);
  EXPECT_TRUE(same_bits("k", a.k, {50, 50, k2}));
  EXPECT_TRUE(same_bits("d", a.d, {50, 50, d2}));
  EXPECT_TRUE(same_bits("j", a.j, {50, 50, 3 * k2 - 2 * d2}));
  // Checks the hand-written expectation itself, not the primitive, so a slip in the formulas above
  // would show.
  EXPECT_NEAR(k2, 55.556, 1e-3);
  EXPECT_NEAR(d2, 51.852, 1e-3);

  /* zero range on the first two bars: NaN, and K, D start at bar 2 */
  const double r3 = 1.0 / 3.0 * 100, k3 = (r2 * 2 + r3 * 1) / 3, d3 = (r2 * 2 + k3 * 1) / 3;
  Kdj b = kdj({2, 2, 4, 4}, {2, 2, 1, 1}, {2, 2, 3, 2}, 9, 3, 3);
  EXPECT_TRUE(same_bits("k", b.k, {NaN, NaN, r2, k3}));
  EXPECT_TRUE(same_bits("d", b.d, {NaN, NaN, r2, d3}));
  // 3 * r2 - 2 * r2 is left unsimplified because its rounded result need not have the same bits as
  // r2.
  EXPECT_TRUE(same_bits("j", b.j, {NaN, NaN, 3 * r2 - 2 * r2, 3 * k3 - 2 * d3}));
  EXPECT_NEAR(3 * k3 - 2 * d3, 40.741, 1e-3);

  /* a NaN close: NaN on that bar, K and D restart from the next RSV */
  const double r4 = 3.0 / 4.0 * 100, k4 = (r2 * 2 + r4 * 1) / 3, d4 = (r2 * 2 + k4 * 1) / 3;
  // Bar 1's high and low still count toward later ranges though its close is NaN. Bar 3 has range
  // 1 to 5 and close 4, hence 3/4.
  Kdj c = kdj({2, 3, 4, 5}, {1, 1, 1, 1}, {1.5, NaN, 3, 4}, 9, 3, 3);
  EXPECT_TRUE(same_bits("k", c.k, {50, NaN, r2, k4}));
  EXPECT_TRUE(same_bits("d", c.d, {50, NaN, r2, d4}));
  EXPECT_TRUE(same_bits("j", c.j, {50, NaN, 3 * r2 - 2 * r2, 3 * k4 - 2 * d4}));

  // J is built from K and D, so a K of NaN carries through to it.
  Kdj e = kdj({2, 3}, {1, 1}, {1.5, 2}, 9, 0, 3); /* M1 < 1 */
  EXPECT_TRUE(same_bits("k", e.k, {NaN, NaN}));
  EXPECT_TRUE(same_bits("j", e.j, {NaN, NaN}));
  e = kdj({2, 3}, {1, 1}, {1.5, 2}, 9, 3, 0); /* M2 < 1: K stays */
  EXPECT_TRUE(same_bits("k", e.k, {50, 50}));
  EXPECT_TRUE(same_bits("d", e.d, {NaN, NaN}));
  e = kdj({2, 3}, {1, 1}, {1.5, 2}, 0, 3, 3); /* N <= 0 */
  EXPECT_TRUE(same_bits("k", e.k, {NaN, NaN}));
  EXPECT_TRUE(same_bits("d", e.d, {NaN, NaN}));
  EXPECT_TRUE(same_bits("j", e.j, {NaN, NaN}));
}

/* n <= 0: no primitive writes anything (and none reads, the inputs are null). */
TEST(PrimsCases, NothingWrittenForEmptyOrNegativeCount) {
  // The last count is the smallest int, where n - 1 would overflow. It is spelled as a subtraction
  // because 2147483648 does not fit an int.
  for (int n : {0, -1, -2147483647 - 1}) {
    Series y(4, 42.0), y2(4, 42.0), y3(4, 42.0);
    const double *z = nullptr;
    // The single-output primitives share this buffer, and the first output of MACD and KDJ goes
    // there too, so one comparison at the end covers them together.
    double *o = y.data();
    tdx_ma(z, n, 3, o);
    tdx_ema(z, n, 3, o);
    tdx_sma(z, n, 3, 1, o);
    tdx_hhv(z, n, 3, o);
    tdx_llv(z, n, 3, o);
    tdx_ref(z, n, 1, o);
    tdx_ref_dyn(z, n, z, o);
    tdx_hhv_dyn(z, n, z, o);
    tdx_llv_dyn(z, n, z, o);
    tdx_count(z, n, 3, o);
    tdx_count_dyn(z, n, z, o);
    tdx_barslast(z, n, o);
    tdx_cross(z, z, n, o);
    tdx_valuewhen(z, z, n, o);
    tdx_scalar_op(z, n, 1.0, 0, o);
    tdx_and(z, z, n, o);
    tdx_or(z, z, n, o);
    tdx_not(z, n, o);
    EXPECT_EQ(tdx_macd(z, n, 12, 26, 9, o, y2.data(), y3.data()), 1)
        << "nothing to write is no failure";
    EXPECT_EQ(tdx_kdj(z, z, z, n, 9, 3, 3, o, y2.data(), y3.data()), 1);
    EXPECT_TRUE(same_bits("y", y, Series(4, 42.0))) << "n=" << n;
    EXPECT_TRUE(same_bits("y2", y2, Series(4, 42.0))) << "n=" << n;
    EXPECT_TRUE(same_bits("y3", y3, Series(4, 42.0))) << "n=" << n;
  }
}
