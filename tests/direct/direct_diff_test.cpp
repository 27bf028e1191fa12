/*
** direct_diff_test.cpp: the direct set against its literal reference, bit for
** bit on all eleven positions, over random bars with NaN, infinities, -0.0,
** ties, zeros and negatives.
*/
#include "direct_support.h"

#include <cmath>
#include <string>

namespace {

/*
** Compares one input, through both entries (the whole set at once, and one
** position per call); counts per slot the bars above and below zero.
*/
void compareWithReference(const DirectInput &b, const std::string &what, std::vector<int> *plus,
                          std::vector<int> *minus) {
  std::vector<Series> want = directReferenceBySlot(b);
  std::vector<Series> got = directAllAtOnce(b), single = directAll(b);
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) {
    ::testing::AssertionResult same = same_bits(
        what + ": " + directName(k) + " (one position against the whole set)", single[k], got[k]);
    EXPECT_TRUE(same);
    if (!same) return;
  }
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) {
    ::testing::AssertionResult same = same_bits(what + ": " + directName(k), got[k], want[k]);
    EXPECT_TRUE(same);
    if (!same) return;
    for (double v : got[k]) {
      if (v > 0) (*plus)[k]++;
      if (v < 0) (*minus)[k]++;
    }
  }
}

} // namespace

TEST(DirectDifferential, MatchesReferenceBitForBit) {
  const size_t lengths[] = {1, 2, 3, 4, 19, 20, 21, 22, 40, 100, 257, 1000};
  std::vector<int> plus(OXEL_DIRECT_COUNT, 0), minus(OXEL_DIRECT_COUNT, 0),
      wildPlus(OXEL_DIRECT_COUNT, 0), wildMinus(OXEL_DIRECT_COUNT, 0);
  uint64_t seed = 1;
  for (size_t n : lengths) {
    for (int rep = 0; rep < 20; rep++, seed++) {
      compareWithReference(randomInput(seed, n, false), "walk seed " + std::to_string(seed), &plus,
                           &minus);
      compareWithReference(randomInput(seed, n, true), "wild seed " + std::to_string(seed),
                           &wildPlus, &wildMinus);
    }
  }
  /* The inputs must exercise every position, or the comparison proves little. */
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
    EXPECT_GT(plus[k], 20) << directName(k) << " never set";
  const size_t pct = (size_t)directSlotNamed("reqChangePct"),
               bias = (size_t)directSlotNamed("biasSign");
  EXPECT_GT(minus[pct], 20) << "no falling percent change";
  EXPECT_GT(minus[bias], 20) << "no negative bias sign";
  EXPECT_GT(wildPlus[pct] + wildMinus[pct], 20) << "wild inputs never give a percent change";
}

/*
** The set uses answer series of out as scratch before it writes them: what
** out held before the call must never show. Every length from 1 to 70 (both
** parities, the 20-bar windows' edges), out filled with NaN, infinities or
** a copy of the inputs.
*/
TEST(DirectDifferential, OutsPriorContentNeverShows) {
  for (size_t n = 1; n <= 70; n++) {
    DirectInput b = randomInput(1000 + n, n, n % 3 == 0);
    std::vector<Series> want = directReferenceBySlot(b);
    const double fills[] = {kNaN, kInf, -kInf, 0.0, 1.0};
    for (double fill : fills) {
      Series block(OXEL_DIRECT_COUNT * n, fill);
      for (size_t i = 0; i < n && fill == 0.0; i++) block[i] = b.req[i];
      ASSERT_EQ(oxelDirectComputeAll((int32_t)n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                     block.data()),
                1);
      for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
        ASSERT_TRUE(same_bits(directName(k), block.data() + k * n, want[k].data(), n))
            << "n " << n << " fill " << fill;
      /* the caller's scratch, as full of anything: the same bits, nothing allocated */
      Series into(OXEL_DIRECT_COUNT * n, fill), scratch(OXEL_DIRECT_SCRATCH * n, fill);
      /* in reverse order, so that no series sits where the block has it */
      double *series[OXEL_DIRECT_COUNT];
      for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
        series[k] = into.data() + (OXEL_DIRECT_COUNT - 1 - k) * n;
      long live = oxelMemLive();
      ASSERT_EQ(oxelDirectComputeInto((int32_t)n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                      series, scratch.data()),
                1);
      std::vector<double> unreversed;
      for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
        unreversed.insert(unreversed.end(), series[k], series[k] + n);
      into = unreversed;
      EXPECT_EQ(oxelMemLive(), live);
      ASSERT_TRUE(same_bits("the set into the caller's series", into, block))
          << "n " << n << " fill " << fill;
    }
  }
}

/* The host's float, the plain way: decide the range first, then narrow. */
static float plainHostFloat(double v) {
  if (std::isnan(v)) return 0.0f;
  if (v >= 0x1.ffffffp127) return std::numeric_limits<float>::infinity();
  if (v <= -0x1.ffffffp127) return -std::numeric_limits<float>::infinity();
  return (float)v;
}

/*
** The set written as the host's floats is the set in double converted value
** by value, whatever out and the scratch held, with nothing allocated: every
** length up to 70 and longer ones, walks and wild bars, and request series
** whose percent changes pass the float range (tiny values before large).
*/
TEST(DirectDifferential, HostFloatsAreTheDoublesConverted) {
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 70; n++) lengths.push_back(n);
  for (size_t n : {257u, 1000u, 1001u}) lengths.push_back(n);
  int beyond = 0;
  for (size_t n : lengths) {
    for (int kind = 0; kind < 3; kind++) {
      DirectInput b = randomInput(5000 + n * 3 + (size_t)kind, n, kind != 0);
      if (kind == 2)
        for (size_t i = 0; i < n; i += 2) b.req[i] *= 1e-300; /* then a jump of 1e300 */
      std::vector<Series> want = directAllAtOnce(b);
      std::vector<float> out(11 * n, -7.0f);
      std::vector<double> scratch(OXEL_DIRECT_HOST_SCRATCH * n, kNaN);
      long live = oxelMemLive();
      ASSERT_EQ(oxelDirectComputeHost((int32_t)n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                      out.data(), scratch.data()),
                1);
      EXPECT_EQ(oxelMemLive(), live);
      for (size_t p = 0; p < 11; p++) {
        for (size_t i = 0; i < n; i++) {
          const float w = plainHostFloat(want[p][i]), g = out[p * n + i];
          ASSERT_EQ(std::memcmp(&w, &g, sizeof w), 0)
              << "n " << n << " kind " << kind << " " << directName(p) << " bar " << i << ": " << g
              << " want " << w << " from " << want[p][i];
          beyond += std::isinf(g) && std::isfinite(want[p][i]);
        }
      }
    }
  }
  EXPECT_GT(beyond, 10) << "no percent change passed the float range";
  float out[11];
  double scratch[OXEL_DIRECT_HOST_SCRATCH], x = 1.0;
  EXPECT_EQ(oxelDirectComputeHost(0, &x, &x, &x, &x, out, scratch), 0);
  EXPECT_EQ(oxelDirectComputeHost(1, &x, &x, &x, &x, out, nullptr), 0);
  EXPECT_EQ(oxelDirectComputeHost(1, &x, nullptr, &x, &x, out, scratch), 0);
}

/* The bundled daily bars as the host passes them. */
TEST(DirectDifferential, RealDailyBarsMatchReference) {
  DirectInput b = hostDailyInput();
  ASSERT_GT(b.req.size(), 2000u);
  std::vector<int> plus(OXEL_DIRECT_COUNT, 0), minus(OXEL_DIRECT_COUNT, 0);
  compareWithReference(b, "600000.SH daily", &plus, &minus);
  for (const char *name : {"upReqUp", "upReqDown", "downReqUp", "downReqDown", "reqChangePct",
                           "biasSign", "lowNoReqFirst"})
    EXPECT_GT(plus[(size_t)directSlotNamed(name)], 0) << name;
}
