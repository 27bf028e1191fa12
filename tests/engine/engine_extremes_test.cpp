/*
** The stages' window extremes (by doubling, several windows sharing their
** passes) against a plain scan of every window, oldest bar first, keeping a
** value only when it is strictly better, NaN skipped, NaN for a window
** without a number: random series with gaps, runs of NaN longer than the
** windows, both infinities and both zeros in ties, every window length the
** engine takes and others, by both builds of the stages; and against the
** primitives tdx_hhv and tdx_llv.
*/
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const double kInf = std::numeric_limits<double>::infinity();

std::vector<double> plain_extreme(const std::vector<double> &x, int N, bool high) {
  std::vector<double> y(x.size());
  for (size_t i = 0; i < x.size(); i++) {
    double best = NaN;
    const size_t from = i + 1 >= (size_t)N ? i + 1 - (size_t)N : 0;
    for (size_t j = from; j <= i; j++) {
      if (std::isnan(x[j])) continue;
      if (std::isnan(best) || (high ? x[j] > best : x[j] < best)) best = x[j];
    }
    y[i] = best;
  }
  return y;
}

/* Few distinct values, so that ties are everywhere: small integers, both
   zeros, both infinities, NaN alone and in long runs. */
std::vector<double> tied_series(unsigned seed, int n) {
  std::mt19937 r(seed);
  const double pool[] = {0.0, -0.0, 1.0, -1.0, 2.0, kInf, -kInf, NaN, 0.5, -0.0, 0.0};
  std::vector<double> x((size_t)n);
  for (int i = 0; i < n; i++) x[(size_t)i] = pool[r() % (sizeof pool / sizeof pool[0])];
  if (n > 400 && seed % 2) /* a gap longer than any window but the longest */
    for (int i = n / 3; i < n / 3 + 300; i++) x[(size_t)i] = NaN;
  if (n > 100 && seed % 3 == 0) /* only infinities for a stretch */
    for (int i = n / 2; i < n / 2 + 80; i++) x[(size_t)i] = (r() % 2) ? -kInf : kInf;
  return x;
}

TEST(StageExtremes, EqualThePlainScanOnTiesGapsAndInfinities) {
  const std::vector<std::vector<int>> windows = {{1}, {2}, {3}, {9}, {47}, {9, 47}, {70},
                                                 {250}, {64, 70, 128, 250}, {5, 8, 33}};
  for (unsigned seed = 1; seed <= 12; seed++)
    for (int n : {1, 2, 7, 46, 47, 48, 255, 1000, 2500}) {
      const std::vector<double> x = tied_series(seed * 131u + (unsigned)n, n);
      for (const std::vector<int> &N : windows)
        for (int high = 0; high <= 1; high++)
          for (int wide = 0; wide <= 1; wide++) {
            std::vector<std::vector<double>> y(N.size(), std::vector<double>((size_t)n, 42.0));
            std::vector<double *> out;
            for (auto &v : y) out.push_back(v.data());
            const int ok = oxel_stage_extremes_variant(x.data(), n, N.data(), out.data(),
                                                       (int)N.size(), high, wide);
            if (wide && !ok) continue; /* the wide build does not run here */
            ASSERT_EQ(ok, 1);
            for (size_t k = 0; k < N.size(); k++) {
              const std::vector<double> want = plain_extreme(x, N[k], high != 0);
              EXPECT_TRUE(same_bits(high ? "highest" : "lowest", y[k].data(), want.data(),
                                    (size_t)n))
                  << "seed " << seed << ", " << n << " bars, window " << N[k] << " of "
                  << N.size() << ", " << (wide ? "wide" : "narrow");
              std::vector<double> prim((size_t)n);
              (high ? tdx_hhv : tdx_llv)(x.data(), n, N[k], prim.data());
              EXPECT_TRUE(same_bits("primitive", y[k].data(), prim.data(), (size_t)n));
            }
          }
    }
}

/* Prices: ties are rarer, but the oldest of equal values is still the one
   kept where -0 and +0 meet, and NaN gaps are short. */
TEST(StageExtremes, EqualThePlainScanOnWalks) {
  std::mt19937 r(77);
  std::vector<double> x(5000);
  double p = 10.0;
  for (double &v : x) {
    p += (double)((int)(r() % 21) - 10) / 100.0;
    v = r() % 50 == 0 ? NaN : (r() % 97 == 0 ? -0.0 * p : p);
  }
  for (int N : {9, 47, 70, 250})
    for (int high = 0; high <= 1; high++)
      for (int wide = 0; wide <= 1; wide++) {
        std::vector<double> y(x.size());
        double *out = y.data();
        const int ok = oxel_stage_extremes_variant(x.data(), (int)x.size(), &N, &out, 1, high, wide);
        if (wide && !ok) continue;
        ASSERT_EQ(ok, 1);
        const std::vector<double> want = plain_extreme(x, N, high != 0);
        EXPECT_TRUE(same_bits("walk", y.data(), want.data(), x.size())) << N;
      }
}

} // namespace
