/*
** The bar cache: FeedA and FeedB through the host table.
*/
#include "host_support.h"

#include <cmath>
#include <limits>

// NaN never equals itself, so tests compare it through bits_of, which also pins the exact bit
// pattern.
static const double kNaN = std::numeric_limits<double>::quiet_NaN();

/* Host arrays of n floats: base, base + 1, ... */
static std::vector<float> ramp(int32_t n, float base) {
  std::vector<float> v;
  for (int32_t i = 0; i < n; i++) v.push_back(base + (float)i);
  return v;
}

// The arrays die when this returns, so whatever a test later reads from the state must be the
// plug-in's own copy. The offsets 100 and 200 keep the three inputs distinct for up to 100 bars,
// so swapped columns would show.
static void feed(OxelNumberedFunc f, int32_t n, float base, bool nullB = false) {
  std::vector<float> a = ramp(n, base), b = ramp(n, base + 100.0f), c = ramp(n, base + 200.0f);
  f(n, nullptr, a.data(), nullB ? nullptr : b.data(), c.data());
}

/* Bar i of input k (0, 1, 2) of a feed's block of n bars: three columns. */
static double bar_of(const double *block, int32_t n, int k, int32_t i) {
  // With n = 5, bar 2 of input 1 is element 1 * 5 + 2 = 7. The casts come before the product so
  // that it is not computed in 32 bits.
  return block[(size_t)k * (size_t)n + (size_t)i];
}

/* Bars from..to of the block of n bars hold feed(..., base). */
static void expect_triples(const double *t, int32_t n, int32_t from, int32_t to, float base) {
  for (int32_t i = from; i < to; i++) {
    EXPECT_EQ(bar_of(t, n, 0, i), (double)(base + (float)i)) << "bar " << i;
    EXPECT_EQ(bar_of(t, n, 1, i), (double)(base + 100.0f + (float)i)) << "bar " << i;
    EXPECT_EQ(bar_of(t, n, 2, i), (double)(base + 200.0f + (float)i)) << "bar " << i;
  }
}

static bool zero_triples(const double *t, int32_t n) {
  // Looks at bits, so a negative zero counts as non-zero.
  for (size_t i = 0; i < 3 * (size_t)n; i++)
    if (bits_of(t[i])) return false;
  return true;
}

TEST_F(HostTest, FirstFeedSizesBothCaches) {
  feed(p.feedA, 5, 1.0f);
  OxelHostState s = st();
  EXPECT_EQ(s.cacheCap, 5);
  EXPECT_EQ(s.cacheLen, 5);
  EXPECT_EQ(s.cacheDirty, 1);
  expect_triples(s.colC, 5, 0, 5, 1.0f);
  ASSERT_NE(s.colV, nullptr);
  // FeedB has not run yet, but its block already exists, sized alike and zeroed.
  EXPECT_TRUE(zero_triples(s.colV, 5));
}

TEST_F(HostTest, NullInputStoresQuietNaN) {
  feed(p.feedA, 4, 1.0f, /*nullB=*/true);
  // With every input null the call still stores: it replaces the zeros left by FeedA's growth with
  // NaN.
  p.feedB(4, nullptr, nullptr, nullptr, nullptr);
  OxelHostState s = st();
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_EQ(s.colC[i], (double)(1.0f + (float)i));
    EXPECT_EQ(bits_of(s.colH[i]), bits_of(kNaN));
    EXPECT_EQ(s.colL[i], (double)(201.0f + (float)i));
    EXPECT_EQ(bits_of(s.colV[i]), bits_of(kNaN));
    EXPECT_EQ(bits_of(s.colA[i]), bits_of(kNaN));
    EXPECT_EQ(bits_of(s.colO[i]), bits_of(kNaN));
  }
}

TEST_F(HostTest, WideningKeepsSpecialValues) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> a = {-0.0f, inf, -inf, std::nanf(""), 1e-45f, 3.4028235e38f};
  // Reversed, so each index carries a different special value in the two columns.
  std::vector<float> b(a.rbegin(), a.rend());
  p.feedA((int32_t)a.size(), nullptr, a.data(), b.data(), a.data());
  OxelHostState s = st();
  for (size_t i = 0; i < a.size(); i++) {
    // Plain equality would reject the NaN and accept a lost sign on -0.0f.
    EXPECT_EQ(bits_of(s.colC[i]), bits_of((double)a[i])) << i;
    EXPECT_EQ(bits_of(s.colH[i]), bits_of((double)b[i])) << i;
  }
}

TEST_F(HostTest, GrowthByFeedAClearsFeedB) {
  feed(p.feedB, 5, 7.0f);
  // Ten bars exceed the capacity of 5, so both blocks are replaced and FeedB's five bars are gone
  // until it feeds again.
  feed(p.feedA, 10, 1.0f);
  OxelHostState s = st();
  EXPECT_EQ(s.cacheCap, 10);
  EXPECT_EQ(s.cacheLen, 10);
  expect_triples(s.colC, 10, 0, 10, 1.0f);
  EXPECT_TRUE(zero_triples(s.colV, 10));
}

TEST_F(HostTest, GrowthByFeedBClearsFeedAButKeepsItsCount) {
  feed(p.feedA, 5, 1.0f);
  feed(p.feedB, 10, 7.0f);
  OxelHostState s = st();
  EXPECT_EQ(s.cacheCap, 10);
  // The count stays FeedA's 5 although its columns now hold only zeros.
  EXPECT_EQ(s.cacheLen, 5);
  EXPECT_EQ(s.cacheDirty, 1);
  EXPECT_TRUE(zero_triples(s.colC, 10));
  expect_triples(s.colV, 10, 0, 10, 7.0f);
}

TEST_F(HostTest, ShorterFeedKeepsStaleBarsBeyondItsCount) {
  feed(p.feedA, 8, 1.0f);
  const double *before = st().colC;
  feed(p.feedA, 3, 50.0f);
  OxelHostState s = st();
  EXPECT_EQ(s.colC, before) << "no growth for fewer bars";
  EXPECT_EQ(s.cacheCap, 8);
  EXPECT_EQ(s.cacheLen, 3);
  // The stride stays 8 after a feed of 3, so the new bars land at elements 0-2, 8-10 and 16-18 of
  // the 24.
  expect_triples(s.colC, 8, 0, 3, 50.0f);
  expect_triples(s.colC, 8, 3, 8, 1.0f);
}

TEST_F(HostTest, EmptyFeedWithoutCacheChangesNothing) {
  p.feedA(0, nullptr, nullptr, nullptr, nullptr);
  p.feedB(-3, nullptr, nullptr, nullptr, nullptr);
  OxelHostState s = st();
  EXPECT_EQ(s.colC, nullptr);
  EXPECT_EQ(s.colV, nullptr);
  EXPECT_EQ(s.cacheCap, 0);
  EXPECT_EQ(s.cacheLen, 0);
  EXPECT_EQ(s.cacheDirty, 0);
  EXPECT_EQ(p.live(), 0);
}

TEST_F(HostTest, EmptyFeedWithCacheRecordsTheCount) {
  feed(p.feedA, 4, 1.0f);
  feed(p.feedB, 4, 7.0f);
  p.getSig(0, nullptr, nullptr, nullptr, nullptr); /* null out: a no-op */
  std::vector<float> out(4, 0.0f), tok(4, (float)token_of_position(p, 1));
  // The flag must be 0 here, or the check for 1 after the empty feed would prove nothing.
  p.getSig(4, out.data(), nullptr, tok.data(), nullptr); /* builds: clears dirty */
  ASSERT_EQ(st().cacheDirty, 0);

  p.feedA(0, nullptr, nullptr, nullptr, nullptr);
  OxelHostState s = st();
  EXPECT_EQ(s.cacheLen, 0);
  EXPECT_EQ(s.cacheDirty, 1);
  EXPECT_EQ(s.cacheCap, 4);
  expect_triples(s.colC, 4, 0, 4, 1.0f);

  p.feedA(-2, nullptr, nullptr, nullptr, nullptr);
  // The negative count is stored as given, not clamped to 0.
  EXPECT_EQ(st().cacheLen, -2);
  /* a count below zero is no bars: every request after it answers zeros */
  for (int position : {1, 24, 35}) {
    // Prefilled with 5 so that zeros can only come from the request writing them.
    std::vector<float> answer(4, 5.0f), t(4, (float)token_of_position(p, position));
    p.getSig(4, answer.data(), nullptr, t.data(), nullptr);
    for (float f : answer) EXPECT_EQ(f, 0.0f) << "position " << position;
  }
}

TEST_F(HostTest, FeedBNeverChangesTheBarCount) {
  // Capacity becomes 6, so the later feeds of 5 and 3 bars cause no growth.
  feed(p.feedB, 6, 7.0f);
  EXPECT_EQ(st().cacheLen, 0);
  EXPECT_EQ(st().cacheDirty, 1);
  feed(p.feedA, 5, 1.0f);
  feed(p.feedB, 3, 7.0f);
  EXPECT_EQ(st().cacheLen, 5);
  feed(p.feedB, 0, 7.0f);
  EXPECT_EQ(st().cacheLen, 5);
}

TEST_F(HostTest, FeedsNeverTouchOut) {
  std::vector<float> out(3, 42.0f), a = ramp(3, 1.0f);
  p.feedA(3, out.data(), a.data(), a.data(), a.data());
  p.feedB(3, out.data(), a.data(), a.data(), a.data());
  for (float f : out) EXPECT_EQ(f, 42.0f);
}
