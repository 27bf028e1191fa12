/*
** The windowed build (oxelEngineComputeHost and its seam variants) against
** the plain build: every answer of an engine position, bit for bit, as the
** host's float of the plain build's series and, in the double form, as the
** plain build's doubles themselves. Random bars with gaps, both
** infinities, both zeros and ties, lengths around the chunks' edges, many
** chunk sizes (1 and sizes that are no multiple of either lane width), both
** builds of the stages; the bundled real bars; and an allocation failing at
** every point of the build.
*/
#include "engine_test_util.h"
#include "support/wild_bars.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const double kInf = std::numeric_limits<double>::infinity();

/* The host's float of a value, plainly: NaN gives 0, anything else the
   nearest float (infinity beyond the float range). */
float host_of(double v) { return std::isnan(v) ? 0.0f : (float)v; }

/* The double itself, as the windowed build's double form answers. */
double as_double(double v) { return v; }

/* The plain build's answers slot by slot, each value in the form of the
   answers (host_of or as_double). */
template <typename T> std::vector<T> plain_series(const EngineInput &in, T (*form)(double)) {
  const size_t n = (size_t)in.count;
  std::vector<T> want(OXEL_ENGINE_HOST_COUNT * n);
  EnginePtr e(oxelEngineCreate(&in));
  EXPECT_NE(e.e, nullptr);
  if (!e.e) return want;
  for (int32_t p = 1; p <= OXEL_POSITION_COUNT; p++) {
    const int32_t slot = oxelEngineHostSlot(p);
    if (slot < 0) continue;
    const double *s = oxelEngineSignal(e.e, (uint32_t)p);
    for (size_t i = 0; i < n; i++) want[(size_t)slot * n + i] = form(s[i]);
  }
  return want;
}

/* The plain build's answers, converted as the host is answered. */
std::vector<float> plain_answers(const EngineInput &in) { return plain_series(in, host_of); }

/* The plain build's answers as its doubles. */
std::vector<double> plain_doubles(const EngineInput &in) { return plain_series(in, as_double); }

/* One form of the windowed build in chunks of chunk bars, by both builds
   of the stages where they run, against want: the host's floats
   (oxel_engine_host_variant) or the doubles (oxel_engine_double_variant);
   form ends the message. */
template <typename T>
void expect_windowed_form(const PriceBars &b, int chunk, const std::vector<T> &want,
                          int (*variant)(const EngineInput *, T *, int, int), const char *form) {
  const EngineInput in = engine_input(b);
  const size_t n = (size_t)b.n();
  for (int wide = 0; wide <= 1; wide++) {
    std::vector<T> got(OXEL_ENGINE_HOST_COUNT * n, T(42));
    const int ok = variant(&in, got.data(), chunk, wide);
    if (wide && !ok) continue; /* the wide build does not run here */
    ASSERT_EQ(ok, 1);
    for (int32_t p = 1; p <= OXEL_POSITION_COUNT; p++) {
      const int32_t slot = oxelEngineHostSlot(p);
      if (slot < 0) continue;
      EXPECT_TRUE(same_bits(oxelPositionAt(p)->name, got.data() + (size_t)slot * n,
                            want.data() + (size_t)slot * n, n))
          << n << " bars, chunks of " << chunk << ", " << (wide ? "wide" : "narrow") << " build"
          << form;
    }
  }
}

/* Every answer of the windowed build in chunks of chunk bars, by both
   builds of the stages where they run, against want; and the double form
   against the plain build's doubles when they are given. */
void expect_windowed(const PriceBars &b, int chunk, const std::vector<float> &want,
                     const std::vector<double> *wantDoubles = nullptr) {
  if (wantDoubles)
    expect_windowed_form(b, chunk, *wantDoubles, oxel_engine_double_variant, ", doubles");
  expect_windowed_form(b, chunk, want, oxel_engine_host_variant, "");
}

TEST(EngineWindowed, SlotsAreTheEnginePositionsInTableOrder) {
  int32_t next = 0;
  for (int32_t p = 1; p <= OXEL_POSITION_COUNT; p++) {
    const bool engine = oxelPositionAt(p)->route == OXEL_ROUTE_ENGINE;
    EXPECT_EQ(oxelEngineHostSlot(p), engine ? next : -1) << "position " << p;
    next += engine;
  }
  EXPECT_EQ(next, OXEL_ENGINE_HOST_COUNT);
  EXPECT_EQ(oxelEngineHostSlot(0), -1);
  EXPECT_EQ(oxelEngineHostSlot(OXEL_POSITION_COUNT + 1), -1);
}

/* Lengths from one bar to three chunks and a little more, and a length on
   each side of every chunk edge, for chunk sizes of one bar up. */
TEST(EngineWindowed, BitEqualToThePlainBuildAroundChunkEdges) {
  for (int chunk : {1, 2, 3, 5, 7, 16, 17, 64, 249, 250, 251}) {
    std::vector<int> lengths = {1, 2, 3, 4, 9, 47, 121, 260, 3 * chunk + 5};
    for (int k = 1; k <= 3; k++)
      for (int d = -2; d <= 2; d++) lengths.push_back(k * chunk + d);
    for (int n : lengths) {
      if (n < 1) continue;
      const PriceBars b = wild_bars(1000u + (unsigned)(chunk * 7919 + n), n);
      const std::vector<double> exact = plain_doubles(engine_input(b));
      expect_windowed(b, chunk, plain_answers(engine_input(b)), &exact);
      if (HasFailure()) return;
    }
  }
}

/* Longer series with the chunk size the host interface uses, and others. */
TEST(EngineWindowed, BitEqualOnLongSeries) {
  for (unsigned seed = 1; seed <= 3; seed++) {
    const PriceBars b = wild_bars(seed, 2 * OXEL_ENGINE_HOST_CHUNK + 700 * (int)seed);
    const std::vector<float> want = plain_answers(engine_input(b));
    const std::vector<double> exact = plain_doubles(engine_input(b));
    for (int chunk : {OXEL_ENGINE_HOST_CHUNK, 1000, 4093, 1 << 20})
      expect_windowed(b, chunk, want, &exact);
    std::vector<float> got(want.size());
    const EngineInput in = engine_input(b);
    ASSERT_EQ(oxelEngineComputeHost(&in, got.data()), 1);
    EXPECT_TRUE(same_bits("oxelEngineComputeHost", got.data(), want.data(), want.size()));
  }
  /* the host's chunks, around their edges */
  const int k = OXEL_ENGINE_HOST_CHUNK;
  for (int n : {k - 1, k, k + 1, 2 * k - 1, 2 * k, 2 * k + 1, 2 * k + 2}) {
    const PriceBars b = wild_bars(7000u + (unsigned)n, n);
    const EngineInput in = engine_input(b);
    const std::vector<float> want = plain_answers(in);
    std::vector<float> got(want.size());
    ASSERT_EQ(oxelEngineComputeHost(&in, got.data()), 1);
    EXPECT_TRUE(same_bits("oxelEngineComputeHost", got.data(), want.data(), want.size()))
        << n << " bars";
  }
}

/* Answers of more than a few megabytes are written past the cache: the
   same bits, floats and doubles, from bar 0 and from a checkpoint. */
TEST(EngineWindowed, BitEqualWhenTheAnswersAreStreamed) {
  const PriceBars b = wild_bars(31, 150001);
  const std::vector<float> want = plain_answers(engine_input(b));
  const std::vector<double> exact = plain_doubles(engine_input(b));
  expect_windowed(b, OXEL_ENGINE_HOST_CHUNK, want, &exact);
  const EngineInput in = engine_input(b);
  std::vector<float> got(want.size(), 42.0f);
  OxelEngineCheckpoints *kept = nullptr;
  ASSERT_EQ(oxelEngineUpdateHost(&in, got.data(), 0, 0, &kept, nullptr), 1);
  EXPECT_TRUE(same_bits("from bar 0", got.data(), want.data(), want.size()));
  const size_t n = (size_t)b.n();
  for (int slot = 0; slot < OXEL_ENGINE_HOST_COUNT; slot++) /* the last bar again */
    got[(size_t)slot * n + n - 1] = 42.0f;
  int32_t started = 0;
  ASSERT_EQ(oxelEngineUpdateHost(&in, got.data(), 0, b.n() - 1, &kept, &started), 1);
  EXPECT_GT(started, 0);
  EXPECT_TRUE(same_bits("from a checkpoint", got.data(), want.data(), want.size()));
  oxelEngineCheckpointsFree(kept);
}

/* Infinities and huge closes in long runs drive the smoothed lines off
   their fast path for whole stretches that chunks cut anywhere. */
TEST(EngineWindowed, BitEqualWithRunsOfInfinitiesAndHugeValues) {
  PriceBars b = wild_bars(55, 900);
  for (size_t i = 100; i < 160; i++) b.close[i] = (i % 2) ? kInf : -kInf;
  for (size_t i = 400; i < 600; i += 3) b.close[i] = 1e300 * (double)(i % 5);
  for (size_t i = 700; i < 720; i++) b.high[i] = b.low[i] = NaN;
  const std::vector<float> want = plain_answers(engine_input(b));
  const std::vector<double> exact = plain_doubles(engine_input(b));
  for (int chunk : {1, 3, 64, 130, 512}) expect_windowed(b, chunk, want, &exact);
}

TEST(EngineWindowed, BitEqualOnTheBundledBars) {
  for (const char *file : {"600000.SH.day.csv", "000151.SZ.day.csv", "600000.SH.1min.csv"}) {
    const PriceBars b = bundled_bars(file);
    SCOPED_TRACE(file);
    const std::vector<float> want = plain_answers(engine_input(b));
    const std::vector<double> exact = plain_doubles(engine_input(b));
    for (int chunk : {OXEL_ENGINE_HOST_CHUNK, 1, 97, 1024}) expect_windowed(b, chunk, want, &exact);
  }
}

TEST(EngineWindowed, RefusesWhatItCannotBuild) {
  const PriceBars b = wild_bars(3, 50);
  EngineInput in = engine_input(b);
  std::vector<float> out(OXEL_ENGINE_HOST_COUNT * 50);
  EXPECT_EQ(oxelEngineComputeHost(nullptr, out.data()), 0);
  EXPECT_EQ(oxelEngineComputeHost(&in, nullptr), 0);
  EXPECT_EQ(oxel_engine_host_variant(&in, out.data(), 0, 0), 0);
  EngineInput none = in;
  none.count = 0;
  EXPECT_EQ(oxelEngineComputeHost(&none, out.data()), 0);
  for (int k = 0; k < 6; k++) {
    EngineInput missing = in;
    const double **cols[6] = {&missing.C, &missing.H, &missing.L,
                              &missing.O, &missing.V, &missing.A};
    *cols[k] = nullptr;
    EXPECT_EQ(oxelEngineComputeHost(&missing, out.data()), 0) << "input " << k;
  }
  EXPECT_EQ(oxelMemLive(), 0);
}

/* The k-th allocation fails, once or from then on: 0 and nothing left
   allocated; the next build gives every answer. The sweep ends at the first
   k that no build reaches. */
TEST(EngineWindowed, AllocationFailureAtEveryPoint) {
  const PriceBars b = wild_bars(8, 700);
  const EngineInput in = engine_input(b);
  const std::vector<float> want = plain_answers(in);
  oxelMemTrim();
  const long live = oxelMemLive();
  for (int persist = 0; persist <= 1; persist++) {
    for (long k = 1;; k++) {
      std::vector<float> got(want.size());
      oxelMemFailAt(k, persist);
      const int ok = oxel_engine_host_variant(&in, got.data(), 64, 0);
      const long injected = oxelMemInjected();
      oxelMemFailAt(0, 0);
      EXPECT_EQ(oxelMemLive(), live) << "failure at " << k;
      if (!injected) {
        EXPECT_EQ(ok, 1);
        EXPECT_TRUE(same_bits("no failure injected", got.data(), want.data(), want.size()));
        break;
      }
      EXPECT_EQ(ok, 0) << "failure at " << k;
      ASSERT_EQ(oxel_engine_host_variant(&in, got.data(), 64, 0), 1);
      EXPECT_TRUE(same_bits("after a failure", got.data(), want.data(), want.size()));
    }
  }
}

} // namespace
