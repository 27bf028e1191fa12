/*
** direct_diff_test.cpp: the direct set against its literal reference, bit for
** bit on all eleven positions, over random bars with NaN, infinities, -0.0,
** ties, zeros and negatives.
*/
#include "direct_support.h"

#include <cstdio>
#include <string>

namespace {

/*
** Compares one input, through both entries (the whole set at once, and one
** position per call); counts per position the bars above and below zero.
*/
void compareWithReference(const Bars &b, const std::string &what, std::vector<int> *plus,
                          std::vector<int> *minus) {
  std::vector<Series> want = directReference(b.req, b.C, b.H, b.L);
  std::vector<Series> got = directAllAtOnce(b), single = directAll(b);
  for (size_t p = 0; p < 11; p++) {
    for (size_t i = 0; i < b.req.size(); i++) {
      if (!sameBits(single[p][i], got[p][i])) {
        ADD_FAILURE() << what << ": position " << p + 24 << " bar " << i << ": one position "
                      << single[p][i] << ", the whole set " << got[p][i];
        return;
      }
    }
  }
  for (size_t p = 0; p < 11; p++) {
    for (size_t i = 0; i < b.req.size(); i++) {
      if (!sameBits(got[p][i], want[p][i])) {
        ADD_FAILURE() << what << ": position " << p + 24 << " bar " << i << " got " << got[p][i]
                      << " (0x" << std::hex << bitsOf(got[p][i]) << ") want " << want[p][i]
                      << " (0x" << bitsOf(want[p][i]) << std::dec << ")";
        return;
      }
      if (got[p][i] > 0) (*plus)[p]++;
      if (got[p][i] < 0) (*minus)[p]++;
    }
  }
}

} // namespace

TEST(DirectDifferential, MatchesReferenceBitForBit) {
  const size_t lengths[] = {1, 2, 3, 4, 19, 20, 21, 22, 40, 100, 257, 1000};
  std::vector<int> plus(11, 0), minus(11, 0), wildPlus(11, 0), wildMinus(11, 0);
  uint64_t seed = 1;
  for (size_t n : lengths) {
    for (int rep = 0; rep < 20; rep++, seed++) {
      compareWithReference(randomBars(seed, n, false), "walk seed " + std::to_string(seed), &plus,
                           &minus);
      compareWithReference(randomBars(seed, n, true), "wild seed " + std::to_string(seed),
                           &wildPlus, &wildMinus);
    }
  }
  /* The inputs must exercise every position, or the comparison proves little. */
  for (size_t p = 0; p < 11; p++) EXPECT_GT(plus[p], 20) << "position " << p + 24 << " never set";
  EXPECT_GT(minus[5], 20) << "no falling percent change";
  EXPECT_GT(minus[7], 20) << "no negative bias sign";
  EXPECT_GT(wildPlus[5] + wildMinus[5], 20) << "wild inputs never give a percent change";
}

/*
** The set uses answer series of out as scratch before it writes them: what
** out held before the call must never show. Every length from 1 to 70 (both
** parities, the 20-bar windows' edges), out filled with NaN, infinities or
** a copy of the inputs.
*/
TEST(DirectDifferential, OutsPriorContentNeverShows) {
  for (size_t n = 1; n <= 70; n++) {
    Bars b = randomBars(1000 + n, n, n % 3 == 0);
    std::vector<Series> want = directReference(b.req, b.C, b.H, b.L);
    const double fills[] = {kNaN, kInf, -kInf, 0.0, 1.0};
    for (double fill : fills) {
      Series block(11 * n, fill);
      for (size_t i = 0; i < n && fill == 0.0; i++) block[i] = b.req[i];
      ASSERT_EQ(oxelDirectComputeAll((int32_t)n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                     block.data()),
                1);
      for (size_t p = 0; p < 11; p++)
        for (size_t i = 0; i < n; i++)
          ASSERT_TRUE(sameBits(block[p * n + i], want[p][i]))
              << "n " << n << " fill " << fill << " position " << p + 24 << " bar " << i;
      /* the caller's scratch, as full of anything: the same bits, nothing allocated */
      Series into(11 * n, fill), scratch(OXEL_DIRECT_SCRATCH * n, fill);
      double *series[11]; /* in reverse order, so that no series sits where the block has it */
      for (size_t p = 0; p < 11; p++) series[p] = into.data() + (10 - p) * n;
      long live = oxelMemLive();
      ASSERT_EQ(oxelDirectComputeInto((int32_t)n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                      series, scratch.data()),
                1);
      std::vector<double> unreversed;
      for (size_t p = 0; p < 11; p++) unreversed.insert(unreversed.end(), series[p], series[p] + n);
      into = unreversed;
      EXPECT_EQ(oxelMemLive(), live);
      for (size_t i = 0; i < 11 * n; i++)
        ASSERT_TRUE(sameBits(into[i], block[i])) << "n " << n << " fill " << fill << " at " << i;
    }
  }
}

/*
** Real daily bars (data/600000.SH.day.csv, bundled with the project), passed
** the way the host passes them: floats widened, volume in lots of 100 shares
** as the request series.
*/
TEST(DirectDifferential, RealDailyBarsMatchReference) {
  std::FILE *f = std::fopen(OXEL_DATA_DIR "/600000.SH.day.csv", "r");
  ASSERT_NE(f, nullptr);
  char line[256];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr); /* header */
  Bars b;
  char date[32];
  double open, high, low, close, volume, amount;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "%31[^,],%lf,%lf,%lf,%lf,%lf,%lf", date, &open, &high, &low, &close,
                    &volume, &amount) != 7)
      continue;
    b.req.push_back((double)(float)(volume / 100.0));
    b.C.push_back((double)(float)close);
    b.H.push_back((double)(float)high);
    b.L.push_back((double)(float)low);
  }
  std::fclose(f);
  ASSERT_GT(b.req.size(), 2000u);
  std::vector<int> plus(11, 0), minus(11, 0);
  compareWithReference(b, "600000.SH daily", &plus, &minus);
  for (size_t p : {0u, 1u, 2u, 3u, 5u, 7u, 10u}) EXPECT_GT(plus[p], 0) << "position " << p + 24;
}
