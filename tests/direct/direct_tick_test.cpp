/*
** The kept direct set brought up to date (oxel_tick_direct) against the set
** computed afresh, bit for bit: a change at every bar of a short series, in
** the request series or the bars, the series grown and not; and the margin
** it computes from: the set over the bars from q alone gives the whole
** series' answers from q + 23 on, and not always from q + 22. And the
** feeds' comparison of the stored bars.
*/
#include "oxel_test.h"
#include "tdx_tick.h"

#include "support/same_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Bars {
  std::vector<float> req;
  std::vector<double> C, H, L;
  int32_t n() const { return (int32_t)req.size(); }
};

/* Closes and a request series that moves little, so that quiet runs start
   and end often; now and then a jump, a zero, a NaN. */
Bars quiet_bars(unsigned seed, int n) {
  std::mt19937 rng(seed);
  Bars b;
  double c = 10.0;
  float r = 1000.0f;
  for (int i = 0; i < n; i++) {
    const unsigned k = (unsigned)(rng() % 40);
    r = k == 0
            ? r * 1.6f
            : (k == 1 ? 0.0f : (k == 2 ? NAN : r * (1.0f + (float)(rng() % 9) * 0.001f - 0.004f)));
    if (!(r > 0)) r = r == 0.0f ? 0.0f : 1000.0f;
    c += (double)((int)(rng() % 5) - 2) * 0.01;
    b.req.push_back(k == 2 ? NAN : r);
    b.C.push_back(c);
    b.H.push_back(c + (double)(rng() % 4) * 0.01);
    b.L.push_back(c - (double)(rng() % 4) * 0.01);
  }
  return b;
}

/* The whole set of b's bars, with the request series behind it, as kept. */
std::vector<float> whole(const Bars &b) {
  const int32_t n = b.n();
  std::vector<float> out((size_t)n * (OXEL_DIRECT_COUNT + 1));
  std::vector<double> scratch(oxelDirectChunkScratch(n, OXEL_DIRECT_CHUNK));
  EXPECT_EQ(oxelDirectComputeHostChunks(n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                        out.data(), OXEL_DIRECT_CHUNK, scratch.data()),
            1);
  std::copy(b.req.begin(), b.req.end(), out.begin() + (long)(OXEL_DIRECT_COUNT * (size_t)n));
  return out;
}

/* A kept block of the whole set of old, for oxel_tick_direct to own. */
float *kept_of(const Bars &old) {
  const std::vector<float> w = whole(old);
  float *k = (float *)oxel_malloc(w.size(), sizeof(float));
  std::copy(w.begin(), w.end(), k);
  return k;
}

TEST(DirectTick, EveryChangedBarGivesTheWholeSet) {
  const Bars base = quiet_bars(3, 400);
  for (int what = 0; what < 3; what++) {
    for (int32_t at = 0; at < base.n(); at++) {
      Bars b = base;
      int32_t changed = base.n(); /* of the close, high and low */
      if (what == 0) b.req[(size_t)at] = b.req[(size_t)at] == 7.0f ? 8.0f : 7.0f;
      if (what == 1) b.C[(size_t)at] += 0.01, changed = at;
      if (what == 2) b.H[(size_t)at] = NAN, changed = at;
      float *kept = kept_of(base);
      int32_t started = -1;
      float *got = oxel_tick_direct(kept, base.n(), changed, b.n(), b.req.data(), b.C.data(),
                                    b.H.data(), b.L.data(), &started);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(started, at < 23 ? 0 : at - 23);
      const std::vector<float> want = whole(b);
      EXPECT_TRUE(same_bits("the set", got, want.data(), want.size()))
          << "change " << what << " at bar " << at;
      oxel_free(got);
      if (HasFailure()) return;
    }
  }
}

TEST(DirectTick, AppendedBarsAndNoChange) {
  const Bars all = quiet_bars(5, 5000);
  for (int32_t from : {100, 1999, 2048, 4000}) {
    for (int32_t add : {1, 2, 30, 2100}) {
      if (from + add > all.n()) continue;
      Bars old = all, now = all;
      for (auto *v : {&old.C, &old.H, &old.L}) v->resize((size_t)from);
      old.req.resize((size_t)from);
      for (auto *v : {&now.C, &now.H, &now.L}) v->resize((size_t)(from + add));
      now.req.resize((size_t)(from + add));
      int32_t started = -1;
      float *got = oxel_tick_direct(kept_of(old), from, from, now.n(), now.req.data(), now.C.data(),
                                    now.H.data(), now.L.data(), &started);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(started, from - 23);
      const std::vector<float> want = whole(now);
      EXPECT_TRUE(same_bits("the set", got, want.data(), want.size())) << from << " + " << add;
      /* nothing changed: the same block, nothing computed */
      float *again = oxel_tick_direct(got, now.n(), INT32_MAX, now.n(), now.req.data(),
                                      now.C.data(), now.H.data(), now.L.data(), &started);
      EXPECT_EQ(again, got);
      EXPECT_EQ(started, now.n());
      oxel_free(again);
    }
  }
}

/* The host's layout, with room: bars appended one at a time, a last bar
   moved, and fewer bars, each series read at the stride the set says. */
TEST(DirectTick, ALayoutWithRoomGivesTheWholeSet) {
  const Bars all = quiet_bars(7, 700);
  float *kept = nullptr;
  int32_t len = 0, stride = 0, started = -1;
  auto prefix = [&](int32_t n) {
    Bars b = all;
    for (auto *v : {&b.C, &b.H, &b.L}) v->resize((size_t)n);
    b.req.resize((size_t)n);
    return b;
  };
  struct Step {
    int32_t n, changed;
  };
  std::vector<Step> steps = {{400, 0}};
  for (int32_t n = 401; n <= 640; n++) steps.push_back({n, n - 1});
  steps.push_back({640, 639});
  steps.push_back({300, 300});
  steps.push_back({700, 300});
  for (const Step &st : steps) {
    Bars b = prefix(st.n);
    if (st.n == 640 && len == 640) b.C[639] += 0.5; /* the last bar moved */
    kept = oxel_tick_direct_in(kept, len, &stride, st.changed, b.n(), b.req.data(), b.C.data(),
                               b.H.data(), b.L.data(), 1, &started);
    ASSERT_NE(kept, nullptr);
    len = b.n();
    ASSERT_GE(stride, len);
    const std::vector<float> want = whole(b);
    for (size_t k = 0; k <= OXEL_DIRECT_COUNT; k++)
      ASSERT_TRUE(same_bits("series " + std::to_string(k), kept + k * (size_t)stride,
                            want.data() + k * (size_t)len, (size_t)len))
          << st.n << " bars";
  }
  EXPECT_GT(stride, 640) << "the room grew by a quarter, not a bar at a time";
  oxel_free(kept);
}

/* The margin is exact: from q + 23 on every bar is the whole series', and
   over these bars some bar at q + 22 is not. */
TEST(DirectTick, TheMarginIsTwentyThreeBars) {
  const Bars b = quiet_bars(9, 3000);
  const std::vector<float> full = whole(b);
  const size_t n = (size_t)b.n();
  bool shortFails = false;
  for (int32_t q = 1; q + 40 < b.n(); q += 1) {
    const int32_t m = b.n() - q;
    std::vector<float> part((size_t)m * OXEL_DIRECT_COUNT);
    std::vector<double> scratch(oxelDirectChunkScratch(m, OXEL_DIRECT_CHUNK));
    ASSERT_EQ(oxelDirectComputeHostChunks(m, b.req.data() + q, b.C.data() + q, b.H.data() + q,
                                          b.L.data() + q, part.data(), OXEL_DIRECT_CHUNK,
                                          scratch.data()),
              1);
    for (size_t s = 0; s < OXEL_DIRECT_COUNT; s++) {
      const float *p = part.data() + s * (size_t)m, *w = full.data() + s * n + (size_t)q;
      ASSERT_TRUE(same_bits("from q + 23", p + 23, w + 23, (size_t)m - 23)) << "q " << q;
      shortFails |= std::memcmp(p + 22, w + 22, sizeof(float)) != 0;
    }
  }
  EXPECT_TRUE(shortFails) << "22 bars were always enough here";
}

/* The feeds' comparison: the first bar whose widened double changed its
   bits, whatever the change, at every bar around the comparison's blocks;
   the column holds the new values after it either way, and the kept floats
   the input's bits. */
TEST(FeedColumn, FindsTheFirstChangedBit) {
  uint32_t payload = 0x7fc00001u;
  float otherNaN;
  std::memcpy(&otherNaN, &payload, sizeof otherNaN);
  struct Change {
    const char *what;
    float from, to;
  } changes[] = {{"a value", 1.5f, 1.25f},      {"+0 to -0", 0.0f, -0.0f},
                 {"-0 to +0", -0.0f, 0.0f},     {"NaN to a value", NAN, 3.0f},
                 {"a value to NaN", 3.0f, NAN}, {"a NaN's payload", NAN, otherNaN},
                 {"a NaN's sign", NAN, -NAN},   {"infinity's sign", INFINITY, -INFINITY}};
  for (int wide : {0, 1}) {
    for (int32_t n : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 130, 200, 255, 256, 257, 600}) {
      for (const Change &c : changes) {
        for (int32_t at = 0; at < n; at++) {
          std::vector<float> x((size_t)n, 7.0f), kept((size_t)n, 12345.0f);
          std::vector<double> col((size_t)n, 12345.0);
          x[(size_t)at] = c.from;
          EXPECT_EQ(oxel_feed_column_by(col.data(), kept.data(), n, x.data(), wide), 0);
          EXPECT_EQ(oxel_feed_column_by(col.data(), kept.data(), n, x.data(), wide), n)
              << "the same bits again";
          x[(size_t)at] = c.to;
          if (at + 1 < n) x[(size_t)n - 1] = 8.0f; /* a later change too */
          ASSERT_EQ(oxel_feed_column_by(col.data(), kept.data(), n, x.data(), wide), at)
              << c.what << ", " << n << " bars, wide " << wide;
          for (int32_t i = 0; i < n; i++) {
            const double w = (double)x[(size_t)i];
            ASSERT_EQ(std::memcmp(&col[(size_t)i], &w, sizeof w), 0) << c.what << " bar " << i;
            ASSERT_EQ(std::memcmp(&kept[(size_t)i], &x[(size_t)i], sizeof(float)), 0);
          }
        }
      }
    }
  }
  /* A signalling NaN and its quiet twin widen to the same double: no change,
     by either build (their floats differ), and the column keeps the quiet
     bits; a real change after the twin is still the first one found. */
  for (int wide : {0, 1}) {
    const uint32_t sBits = 0x7f800001u, qBits = 0x7fc00001u;
    float sNaN, qNaN;
    std::memcpy(&sNaN, &sBits, sizeof sNaN);
    std::memcpy(&qNaN, &qBits, sizeof qNaN);
    for (int32_t at : {0, 5, 8, 63, 64, 99, 255, 256, 299}) {
      std::vector<float> x(300, 2.0f), kept(300, 0.0f);
      std::vector<double> col(300, 0.0);
      x[(size_t)at] = sNaN;
      oxel_feed_column_by(col.data(), kept.data(), 300, x.data(), wide);
      x[(size_t)at] = qNaN;
      EXPECT_EQ(oxel_feed_column_by(col.data(), kept.data(), 300, x.data(), wide), 300)
          << "bar " << at;
      const double w = (double)qNaN;
      EXPECT_EQ(std::memcmp(&col[(size_t)at], &w, sizeof w), 0);
      x[(size_t)at] = sNaN;
      if (at + 1 < 300) x[(size_t)at + 1] = 3.0f;
      EXPECT_EQ(oxel_feed_column_by(col.data(), kept.data(), 300, x.data(), wide),
                at + 1 < 300 ? at + 1 : 300)
          << "bar " << at;
    }
  }
  /* a missing input stores NaN: a change where a bar held anything else */
  std::vector<double> col(100, 0.0);
  std::vector<float> kept(100, 0.0f);
  EXPECT_EQ(oxel_feed_column(col.data(), kept.data(), 100, nullptr), 0);
  EXPECT_EQ(oxel_feed_column(col.data(), kept.data(), 100, nullptr), 100);
  col[70] = 1.0, kept[70] = 1.0f;
  EXPECT_EQ(oxel_feed_column(col.data(), kept.data(), 100, nullptr), 70);
  EXPECT_TRUE(std::isnan(col[70]));
  /* and the float a missing input is kept as compares the same as a host
     series of that NaN */
  std::vector<float> nan(100, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(oxel_feed_column(col.data(), kept.data(), 100, nan.data()), 100);
}

/* The request series' comparison: the first bar whose float changed its
   bits, by either build, for one flipped bit at every bar of lengths around
   the comparison's steps and blocks. */
TEST(FloatChange, FindsTheFirstChangedBit) {
  std::mt19937 rng(41);
  for (int wide : {0, 1}) {
    for (int32_t n : {0, 1, 15, 16, 17, 255, 256, 257, 600}) {
      std::vector<float> a((size_t)n);
      for (float &v : a) v = (float)(rng() % 1000) * 0.25f;
      EXPECT_EQ(oxel_first_float_change(a.data(), a.data(), n, wide), n);
      for (int32_t at = 0; at < n; at++) {
        std::vector<float> b = a;
        uint32_t bits;
        std::memcpy(&bits, &b[(size_t)at], sizeof bits);
        bits ^= 1u << (rng() % 32);
        std::memcpy(&b[(size_t)at], &bits, sizeof bits);
        if (at + 3 < n) b[(size_t)n - 1] += 1.0f; /* a later change too */
        ASSERT_EQ(oxel_first_float_change(a.data(), b.data(), n, wide), at)
            << n << " bars, wide " << wide;
        ASSERT_EQ(oxel_first_float_change(a.data(), b.data(), at, wide), at) << "before it";
      }
    }
  }
}

} // namespace

/* The answers kept as bytes, against a plain reading: every float is
   copied bit for bit, the count returned is the first float that is not a
   whole number from -128 to 127 with its byte's bits (NaN, -0, a fraction,
   one past either end, infinity), and the bytes before it widen back to the
   same bits; by either build, at every position around the eight-lane
   steps. */
TEST(PackedAnswers, LeadingSmallWholeNumbersAsBytes) {
  const uint32_t sBits = 0x7f800001u, negZero = 0x80000000u, tiny = 0x00000001u;
  float sNaN, minusZero, denormal;
  std::memcpy(&sNaN, &sBits, sizeof sNaN);
  std::memcpy(&minusZero, &negZero, sizeof minusZero);
  std::memcpy(&denormal, &tiny, sizeof denormal);
  const float whole[] = {0.0f, 1.0f, -1.0f, 5.0f, 127.0f, -128.0f, 2.0f, 100.0f};
  const float other[] = {NAN,   -NAN,   sNaN,     minusZero, 0.5f,      128.0f,    -129.0f,
                         1e10f, -1e10f, INFINITY, -INFINITY, denormal,  255.0f,    256.0f,
                         -0.5f, 127.5f, 3e9f,     -2147483648.0f, 1.0f + 1e-7f};
  auto plain = [](const std::vector<float> &x) {
    for (size_t i = 0; i < x.size(); i++) {
      bool ok = false; /* the float of some byte has its bits */
      for (int j = -128; j <= 127 && !ok; j++) {
        const float f = (float)j;
        ok = std::memcmp(&f, &x[i], sizeof f) == 0;
      }
      if (!ok) return (int32_t)i;
    }
    return (int32_t)x.size();
  };
  /* the first k floats' bits (none: an empty vector's data may be null) */
  auto same = [](const std::vector<float> &a, const std::vector<float> &b, int32_t k) {
    return k == 0 || std::memcmp(a.data(), b.data(), (size_t)k * sizeof(float)) == 0;
  };
  std::mt19937 rng(7);
  for (int wide : {0, 1}) {
    for (int32_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 64, 75, 100}) {
      for (int32_t at = -1; at < n; at++) {
        for (float bad : other) {
          std::vector<float> src((size_t)n), out((size_t)n, 42.0f), back((size_t)n, 42.0f);
          for (float &v : src) v = whole[rng() % 8];
          if (at >= 0) src[(size_t)at] = bad;
          if (at >= 0 && at + 1 < n) src[(size_t)n - 1] = 0.25f; /* a later one too */
          std::vector<int8_t> b((size_t)n + 1, 99);
          const int32_t k = oxel_copy_pack_by(out.data(), src.data(), b.data(), n, wide);
          ASSERT_EQ(k, plain(src)) << n << " bars, at " << at << ", wide " << wide;
          ASSERT_TRUE(same(out, src, n));
          oxel_unpack_by(back.data(), b.data(), k, wide);
          ASSERT_TRUE(same(back, src, k));
          /* and with two series compared in the same pass: one bit flipped
             anywhere among the first k, or none */
          std::vector<float> x = src, y = src, again((size_t)n, 42.0f);
          const int32_t flip = k > 0 ? (int32_t)(rng() % (uint32_t)k) : 0;
          ASSERT_EQ(oxel_unpack_same_by(again.data(), b.data(), k, x.data(), y.data(), wide), 1);
          ASSERT_TRUE(same(again, src, k));
          if (k > 0) {
            uint32_t bits;
            std::memcpy(&bits, &y[(size_t)flip], sizeof bits);
            bits ^= 1u << (rng() % 32);
            std::memcpy(&y[(size_t)flip], &bits, sizeof bits);
            ASSERT_EQ(oxel_unpack_same_by(again.data(), b.data(), k, x.data(), y.data(), wide), 0)
                << "bar " << flip << " of " << k;
          }
          if (at < 0) break; /* all whole: one run is enough */
        }
      }
    }
  }
}
