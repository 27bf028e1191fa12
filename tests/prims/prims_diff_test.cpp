/*
** prims_diff_test.cpp: every primitive against its literal definition
** (prims_reference.cpp) over random awkward series, all n outputs compared
** bit for bit. The output buffers carry a guard value on both sides and a
** filler inside, so a write out of range or a bar left unwritten shows up;
** the inputs are exactly n long, so a read out of range shows up in the
** sanitizer build.
*/
#include "oxel_test.h"
#include "prims_reference.h"
#include "prims_support.h"
#include "tdx_recur.h"

#include <algorithm>
#include <functional>
#include <sstream>

using namespace prims_test;

namespace {

const double kGuard = double_of_bits(0x7ff4dead0000beefull); /* a signalling NaN nobody writes */
const double kFill = -12345.678;

typedef std::function<void(double *)> Call;

/* Runs both forms into guarded buffers and compares them. */
::testing::AssertionResult agree(int n, const Call &fast, const Call &literal) {
  Series a((size_t)n + 2, kFill), b((size_t)n + 2, kFill);
  a.front() = a.back() = b.front() = b.back() = kGuard;
  fast(a.data() + 1);
  literal(b.data() + 1);
  if (bits_of(a.front()) != bits_of(kGuard) || bits_of(a.back()) != bits_of(kGuard))
    return ::testing::AssertionFailure() << "wrote outside bars 0.." << n - 1;
  return same_bits("output", a.data() + 1, b.data() + 1, (size_t)n);
}

/* The same primitive with its output passed as its (first or only) input. */
::testing::AssertionResult in_place(const Series &input, const std::function<void(double *)> &run,
                                    const Series &want) {
  Series y = input;
  run(y.data());
  return same_bits("output in place", y, want);
}

std::string ctx(const char *what, int n, long long a = 0, long long b = 0, long long c = 0) {
  std::ostringstream s;
  s << what << " n=" << n << " args " << a << " " << b << " " << c;
  return s.str();
}

int pick_n(Awkward &r) {
  static const int sizes[] = {1, 2, 3, 4, 5, 7, 9, 16, 17, 18, 31, 33, 40, 64, 100, 300};
  return sizes[r.pick(0, (int)(sizeof sizes / sizeof sizes[0]) - 1)];
}

/* B near A, so that crossings fall inside and just outside the margin. */
Series near(Awkward &r, const Series &a) {
  Series b = a;
  for (auto &v : b) {
    if (r.chance(0.1))
      v = r.special();
    else if (r.chance(0.2))
      v = 0.0;
    else
      v += (r.unit() - 0.5) * 4e-9 * std::max(std::fabs(v), 1.0);
  }
  return b;
}

} // namespace

TEST(PrimsDiff, WindowsAndAveragesMatchTheLiteralDefinition) {
  Awkward r(20240601);
  for (int trial = 0; trial < 3000; trial++) {
    const int n = pick_n(r);
    const Series x = r.any_series(n);
    const double *X = x.data();
    const int N = r.period(n);
    SCOPED_TRACE(ctx("trial", n, trial, N));

    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_ma(X, n, N, y); }, [&](double *y) { lit::ma(X, n, N, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_ema(X, n, N, y); }, [&](double *y) { lit::ema(X, n, N, y); }));
    const int m = N > 0 ? N : 3;
    const int choicesM[] = {-1, 0, 1, 2, r.pick(1, m), m, m < 2147483647 ? m + 1 : m};
    const int M = choicesM[r.pick(0, 6)];
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_sma(X, n, N, M, y); }, [&](double *y) { lit::sma(X, n, N, M, y); }))
        << "M=" << M;
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_hhv(X, n, N, y); }, [&](double *y) { lit::hhv(X, n, N, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_llv(X, n, N, y); }, [&](double *y) { lit::llv(X, n, N, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_ref(X, n, N, y); }, [&](double *y) { lit::ref(X, n, N, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_count(X, n, N, y); }, [&](double *y) { lit::count(X, n, N, y); }));

    const Series p = r.params(n);
    const double *P = p.data();
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_ref_dyn(X, n, P, y); },
        [&](double *y) { lit::ref_dyn(X, n, P, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_hhv_dyn(X, n, P, y); },
        [&](double *y) { lit::hhv_dyn(X, n, P, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_llv_dyn(X, n, P, y); },
        [&](double *y) { lit::llv_dyn(X, n, P, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_count_dyn(X, n, P, y); },
        [&](double *y) { lit::count_dyn(X, n, P, y); }));

    /* the recurrences give the same result computed in place */
    Series want((size_t)n);
    lit::ema(X, n, N, want.data());
    EXPECT_TRUE(in_place(
        x, [&](double *y) { tdx_ema(y, n, N, y); }, want));
    lit::sma(X, n, N, M, want.data());
    EXPECT_TRUE(in_place(
        x, [&](double *y) { tdx_sma(y, n, N, M, y); }, want));
  }
}

/* The system's own periods on longer series, so that every block path runs many times. */
TEST(PrimsDiff, SystemPeriodsOnLongSeries) {
  Awkward r(77);
  for (int kind = 0; kind < 5; kind++) {
    for (double specials : {0.0, 0.02}) {
      const int n = 1500 + r.pick(0, 40);
      const Series x = r.series(n, kind, specials);
      const double *X = x.data();
      for (int N : {1, 2, 3, 5, 9, 10, 12, 20, 26, 47, 70, 120, 250, 749, 750, 751}) {
        SCOPED_TRACE(ctx("kind", n, kind, N));
        EXPECT_TRUE(agree(
            n, [&](double *y) { tdx_ma(X, n, N, y); }, [&](double *y) { lit::ma(X, n, N, y); }));
        EXPECT_TRUE(agree(
            n, [&](double *y) { tdx_hhv(X, n, N, y); }, [&](double *y) { lit::hhv(X, n, N, y); }));
        EXPECT_TRUE(agree(
            n, [&](double *y) { tdx_llv(X, n, N, y); }, [&](double *y) { lit::llv(X, n, N, y); }));
        EXPECT_TRUE(agree(
            n, [&](double *y) { tdx_count(X, n, N, y); },
            [&](double *y) { lit::count(X, n, N, y); }));
      }
      const Series p = r.params(n);
      const double *P = p.data();
      EXPECT_TRUE(agree(
          n, [&](double *y) { tdx_hhv_dyn(X, n, P, y); },
          [&](double *y) { lit::hhv_dyn(X, n, P, y); }));
      EXPECT_TRUE(agree(
          n, [&](double *y) { tdx_llv_dyn(X, n, P, y); },
          [&](double *y) { lit::llv_dyn(X, n, P, y); }));
      EXPECT_TRUE(agree(
          n, [&](double *y) { tdx_count_dyn(X, n, P, y); },
          [&](double *y) { lit::count_dyn(X, n, P, y); }));
    }
  }
}

/*
** Whole numbers and multiples of 1/256, where tdx_ma carries a running sum:
** volumes, volumes in lots as floats hold them, values at the bound
** L = floor(2^53 / (N + 1)) units of 1/256 up to which that sum is exact
** and just past it, in whole numbers and in 256ths, integers near 2^52 and
** 2^53 where a running sum would round, multiples of 1/512 that are not
** exact, and now and then a fraction, NaN, an infinity or a zero of either
** sign, alone or in runs, so that windows leave and rejoin the running path.
*/
TEST(PrimsDiff, MaOnWholeNumbersMatchesTheLiteralDefinition) {
  Awkward r(1931);
  const double two52 = 4503599627370496.0, two53 = 2 * two52;
  for (int N : {1, 2, 5, 20, 120, 250}) {
    const double L = (double)((1LL << 53) / (N + 1));
    const double border[] = {L,
                             -L,
                             L - 1,
                             -(L - 1),
                             L + 1,
                             -(L + 1),
                             std::nextafter(L, Inf),
                             std::nextafter(L, 0.0),
                             std::nextafter(-L, -Inf)};
    const double huge[] = {two52 - 1, two52,  two52 + 1,    -two52, two53 - 1, two53,
                           two53 + 2, -two53, -(two53 - 1), 3.0,    -1.0};
    const double L256 = L / 256.0; /* the bound in whole units */
    const double parts[] = {L256,
                            -L256,
                            L256 - 1.0 / 256,
                            L256 + 1.0 / 256,
                            std::nextafter(L256, Inf),
                            L256 - 1.0 / 512,
                            1.0 / 512,
                            -3.0 / 1024,
                            1e6 + 1.0 / 256,
                            L - 0.5, /* a half past the bound in 256ths: its sums round */
                            -(L - 0.5)};
    const double odd[] = {0.5, -0.25, 1e9 + 0.5, 0.1, NaN, payload_nan(), Inf, -Inf, 0.0, -0.0};
    for (int trial = 0; trial < 100; trial++) {
      const int n = N + r.pick(0, 600);
      const int mode = trial % 5;
      static const double rates[] = {0.0, 0.002, 0.02, 0.2};
      const double rare = rates[trial / 5 % 4];
      Series x((size_t)n);
      double sign = 1.0;
      for (auto &v : x) {
        if (r.chance(0.05)) sign = -sign;
        if (mode == 0)
          v = std::floor(100.0 * std::pow(1e7, r.unit())); /* 100 .. 1e9 shares */
        else if (mode == 1)
          v = r.chance(0.8) ? sign * L : border[r.pick(0, 8)];
        else if (mode == 2)
          v = r.chance(0.5) ? huge[r.pick(0, 10)] : (double)r.pick(-1000, 1000);
        else if (mode == 3) /* shares in lots of 100, as the host's floats */
          v = (double)(float)(std::floor(100.0 * std::pow(1e7, r.unit())) / 100.0);
        else
          v = r.chance(0.7) ? sign * L256 : parts[r.pick(0, 10)];
        if (r.chance(rare)) v = odd[r.pick(0, 9)];
        if (r.chance(rare * 0.5)) v = -0.0;
      }
      /* a run of one odd value, long enough to cover whole windows */
      if (trial % 5 == 4) {
        const int at = r.pick(0, n - 1), len = r.pick(1, 2 * N + 20);
        const double v = odd[r.pick(0, 9)];
        for (int k = at; k < std::min(n, at + len); k++) x[(size_t)k] = v;
      }
      const double *X = x.data();
      SCOPED_TRACE(ctx("mode", n, mode, N, trial));
      EXPECT_TRUE(agree(
          n, [&](double *y) { tdx_ma(X, n, N, y); }, [&](double *y) { lit::ma(X, n, N, y); }));
    }
  }
}

/* Volumes with a fraction at bars 1 and 35. A running sum that carries the
   fractions in and out is one unit in the last place off once they have
   left (bar 6: 16069.999999999998 / 5; bars 40 and 41 likewise); the
   windows holding them are summed afresh, and the ones after them again
   give the true sum. */
TEST(PrimsDiff, MaSumsAfreshAroundAFraction) {
  Series x = {1200, 3400.1, 560, 7800, 910, 2300, 4500};
  for (int i = 7; i < 64; i++) x.push_back(100.0 * ((i * 7919) % 9000 + 1));
  x[35] += 0.3;
  const int n = (int)x.size();
  Series y((size_t)n);
  tdx_ma(x.data(), n, 5, y.data());
  EXPECT_EQ(y[6], 3214.0);    /* (560 + 7800 + 910 + 2300 + 4500) / 5, by hand */
  EXPECT_EQ(y[40], 392300.0); /* (608500 + 500400 + 392300 + 284200 + 176100) / 5 */
  EXPECT_TRUE(agree(
      n, [&](double *o) { tdx_ma(x.data(), n, 5, o); },
      [&](double *o) { lit::ma(x.data(), n, 5, o); }));
}

TEST(PrimsDiff, ConditionsMatchTheLiteralDefinition) {
  Awkward r(99);
  const double consts[] = {NaN, 0.0, -0.0, 1.0, 0.5, -1.5, Inf, -Inf};
  for (int trial = 0; trial < 3000; trial++) {
    const int n = pick_n(r);
    const Series a = r.any_series(n), c = r.series(n, 4, 0.1), b = near(r, a);
    const double *A = a.data(), *B = b.data(), *C = c.data();
    SCOPED_TRACE(ctx("trial", n, trial));

    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_barslast(C, n, y); }, [&](double *y) { lit::barslast(C, n, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_cross(A, B, n, y); }, [&](double *y) { lit::cross(A, B, n, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_cross(B, A, n, y); }, [&](double *y) { lit::cross(B, A, n, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_valuewhen(C, A, n, y); },
        [&](double *y) { lit::valuewhen(C, A, n, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_and(A, C, n, y); }, [&](double *y) { lit::and_(A, C, n, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_or(A, C, n, y); }, [&](double *y) { lit::or_(A, C, n, y); }));
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_not(A, n, y); }, [&](double *y) { lit::not_(A, n, y); }));
    const double x = r.chance(0.3) ? a[(size_t)r.pick(0, n - 1)] : consts[r.pick(0, 7)];
    const int op = r.pick(-1, 5);
    EXPECT_TRUE(agree(
        n, [&](double *y) { tdx_scalar_op(A, n, x, op, y); },
        [&](double *y) { lit::scalar_op(A, n, x, op, y); }))
        << "x=" << x << " op=" << op;

    /* these read bar i before writing it, so the output may be an input */
    Series want((size_t)n);
    lit::barslast(C, n, want.data());
    EXPECT_TRUE(in_place(
        c, [&](double *y) { tdx_barslast(y, n, y); }, want));
    lit::valuewhen(C, A, n, want.data());
    EXPECT_TRUE(in_place(
        c, [&](double *y) { tdx_valuewhen(y, A, n, y); }, want));
    EXPECT_TRUE(in_place(
        a, [&](double *y) { tdx_valuewhen(C, y, n, y); }, want));
    lit::scalar_op(A, n, x, op, want.data());
    EXPECT_TRUE(in_place(
        a, [&](double *y) { tdx_scalar_op(y, n, x, op, y); }, want));
    lit::and_(A, C, n, want.data());
    EXPECT_TRUE(in_place(
        a, [&](double *y) { tdx_and(y, C, n, y); }, want));
    EXPECT_TRUE(in_place(
        c, [&](double *y) { tdx_and(A, y, n, y); }, want));
    lit::or_(A, C, n, want.data());
    EXPECT_TRUE(in_place(
        a, [&](double *y) { tdx_or(y, C, n, y); }, want));
    lit::not_(A, n, want.data());
    EXPECT_TRUE(in_place(
        a, [&](double *y) { tdx_not(y, n, y); }, want));
  }
}

TEST(PrimsDiff, MacdAndKdjMatchTheLiteralDefinition) {
  Awkward r(4242);
  for (int trial = 0; trial < 1500; trial++) {
    const int n = pick_n(r);
    const Series x = r.any_series(n), h = r.any_series(n), l = r.any_series(n);
    const int s = r.period(n), g = r.period(n), k = r.pick(0, 1) ? 12 : r.period(n);
    SCOPED_TRACE(ctx("trial", n, s, g, k));
    Series f1((size_t)n), f2((size_t)n), f3((size_t)n), l1((size_t)n), l2((size_t)n), l3((size_t)n);
    tdx_macd(x.data(), n, k, s, g, f1.data(), f2.data(), f3.data());
    lit::macd(x.data(), n, k, s, g, l1.data(), l2.data(), l3.data());
    EXPECT_TRUE(same_bits("DIF", f1, l1));
    EXPECT_TRUE(same_bits("DEA", f2, l2));
    EXPECT_TRUE(same_bits("MACD bar", f3, l3));

    const int N = r.chance(0.5) ? 9 : r.period(n), M1 = r.pick(-1, 5), M2 = r.pick(-1, 5);
    tdx_kdj(h.data(), l.data(), x.data(), n, N, M1, M2, f1.data(), f2.data(), f3.data());
    lit::kdj(h.data(), l.data(), x.data(), n, N, M1, M2, l1.data(), l2.data(), l3.data());
    EXPECT_TRUE(same_bits("K", f1, l1)) << "KDJ " << N << " " << M1 << " " << M2;
    EXPECT_TRUE(same_bits("D", f2, l2)) << "KDJ " << N << " " << M1 << " " << M2;
    EXPECT_TRUE(same_bits("J", f3, l3)) << "KDJ " << N << " " << M1 << " " << M2;
  }
}

TEST(PrimsDiff, Round1MatchesTheLiteralDefinition) {
  Awkward r(5);
  std::vector<int> digits;
  for (int d = -330; d <= 330; d++) digits.push_back(d);
  for (int d = -25; d <= 25; d++) digits.insert(digits.end(), 8, d); /* the usual ones, often */
  for (int d : {-400, 400, -2147483647 - 1, 2147483647}) digits.push_back(d);
  for (int trial = 0; trial < 60000; trial++) {
    double v;
    switch (r.pick(0, 3)) {
    case 0: v = r.special(); break;
    case 1: v = (r.pick(-2000, 2000) + 0.5) / 100.0; break; /* near halves */
    case 2: v = (r.unit() - 0.5) * std::pow(10.0, r.pick(-12, 12)); break;
    default: v = r.pick(-99, 99) * 0.05; break;
    }
    const int d = digits[(size_t)r.pick(0, (int)digits.size() - 1)];
    EXPECT_EQ(bits_of(tdx_round1(v, d)), bits_of(lit::round1(v, d))) << show_bits(v) << " d=" << d;
  }
}

/* The rounding truncates through a 32-bit integer inside its range and calls
   the library outside it; both sides of that edge, the halves, and the
   ceilings that must come out as -0.0. */
TEST(PrimsDiff, Round1AtTheEdgesOfItsIntegerRange) {
  const double lim = 2147483647.0;
  std::vector<double> values = {0.0,
                                -0.0,
                                0.3,
                                -0.3,
                                0.5,
                                -0.5,
                                0.49999999999999994,
                                -0.49999999999999994,
                                1e-300,
                                -1e-300,
                                4.9e-324,
                                -4.9e-324,
                                4503599627370496.0,
                                -4503599627370496.0,
                                9007199254740993.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (double base : {lim, 2147483648.0, 2147483646.0, 4294967296.0})
    for (double off : {-1.0, -0.5, -0.25, 0.0, 0.25, 0.5, 1.0})
      for (double sign : {1.0, -1.0}) values.push_back(sign * (base + off));
  for (double v : values) {
    for (double w :
         {v, std::nextafter(v, 0.0), std::nextafter(v, v + 1.0), std::nextafter(v, v - 1.0)}) {
      for (int d : {0, 1, -1, 2}) {
        EXPECT_EQ(bits_of(tdx_round1(w, d)), bits_of(lit::round1(w, d)))
            << show_bits(w) << " d=" << d;
      }
    }
  }
}

/* Series without a NaN take folds that do not track the newest number: with
   infinities, signed zeros and runs of ties, and a single NaN (first, middle
   or last bar) that sends them back to the tracking folds, every extreme
   equals the literal scan. */
TEST(PrimsDiff, ExtremesWithoutNaN) {
  Awkward r(53);
  for (int trial = 0; trial < 600; trial++) {
    const int n = 1 + r.pick(0, 700);
    Series h = r.series(n, r.pick(0, 4), 0.1), l = r.series(n, r.pick(0, 4), 0.1),
           x = r.series(n, r.pick(0, 4), 0.1);
    for (Series *s : {&h, &l, &x})
      for (double &v : *s)
        if (v != v) v = r.chance(0.5) ? Inf : -0.0;
    const int lone = trial % 4; /* 0: none; else one NaN in one of the series */
    if (lone) {
      const size_t at = (size_t)std::vector<int>{0, n / 2, n - 1}[(size_t)r.pick(0, 2)];
      (lone == 1 ? h : lone == 2 ? l : x)[at] = NaN;
    }
    const int N = std::vector<int>{1, 2, 9, 20, 47, 70, 250, n, n + 1}[(size_t)r.pick(0, 8)];
    SCOPED_TRACE(ctx("trial", n, trial, N));
    Series a((size_t)n), b((size_t)n), c((size_t)n), d((size_t)n);
    Series wa((size_t)n), wb((size_t)n), wc((size_t)n), wd((size_t)n);
    lit::hhv(h.data(), n, N, wa.data());
    lit::llv(l.data(), n, N, wb.data());
    lit::hhv(x.data(), n, N, wc.data());
    lit::llv(x.data(), n, N, wd.data());
    tdx_hhv(h.data(), n, N, a.data());
    tdx_llv(l.data(), n, N, b.data());
    EXPECT_TRUE(same_bits("HHV", a, wa));
    EXPECT_TRUE(same_bits("LLV", b, wb));
    tdx_hhv_llv(h.data(), l.data(), n, N, a.data(), b.data());
    EXPECT_TRUE(same_bits("HHV of the pair", a, wa));
    EXPECT_TRUE(same_bits("LLV of the pair", b, wb));
    tdx_hhv_llv_pair(h.data(), l.data(), x.data(), n, N, a.data(), b.data(), c.data(), d.data());
    EXPECT_TRUE(same_bits("pair HHV", a, wa));
    EXPECT_TRUE(same_bits("pair LLV", b, wb));
    EXPECT_TRUE(same_bits("pair X HHV", c, wc));
    EXPECT_TRUE(same_bits("pair X LLV", d, wd));
  }
}

/* The one-pass pair of window extremes equals the two separate calls, on the
   same series and on two different ones, for every kind of period; the two
   pairs in one pass equal the literal scans. */
TEST(PrimsDiff, HhvLlvPairEqualsTheSeparateCalls) {
  Awkward r(31);
  for (int trial = 0; trial < 2000; trial++) {
    const int n = trial < 1000 ? pick_n(r) : 200 + r.pick(0, 1300);
    const Series h = r.any_series(n), l = r.chance(0.3) ? h : r.any_series(n);
    const int N =
        trial < 1000 ? r.period(n) : std::vector<int>{9, 47, 70, 250}[(size_t)r.pick(0, 3)];
    SCOPED_TRACE(ctx("trial", n, trial, N));
    Series hh((size_t)n), ll((size_t)n), wantH((size_t)n), wantL((size_t)n);
    tdx_hhv_llv(h.data(), l.data(), n, N, hh.data(), ll.data());
    tdx_hhv(h.data(), n, N, wantH.data());
    tdx_llv(l.data(), n, N, wantL.data());
    EXPECT_TRUE(same_bits("HHV", hh, wantH));
    EXPECT_TRUE(same_bits("LLV", ll, wantL));
    lit::hhv(h.data(), n, N, wantH.data());
    EXPECT_TRUE(same_bits("HHV", hh, wantH)) << "against the literal scan";

    /* two pairs at once: H and L, and a third series' own highs and lows */
    const Series x = r.chance(0.2) ? h : r.any_series(n);
    Series pH((size_t)n), pL((size_t)n), xH((size_t)n), xL((size_t)n), wantXH((size_t)n),
        wantXL((size_t)n);
    tdx_hhv_llv_pair(h.data(), l.data(), x.data(), n, N, pH.data(), pL.data(), xH.data(),
                     xL.data());
    lit::hhv(h.data(), n, N, wantH.data());
    lit::llv(l.data(), n, N, wantL.data());
    lit::hhv(x.data(), n, N, wantXH.data());
    lit::llv(x.data(), n, N, wantXL.data());
    EXPECT_TRUE(same_bits("pair HHV", pH, wantH));
    EXPECT_TRUE(same_bits("pair LLV", pL, wantL));
    EXPECT_TRUE(same_bits("pair X HHV", xH, wantXH));
    EXPECT_TRUE(same_bits("pair X LLV", xL, wantXL));
  }
}
