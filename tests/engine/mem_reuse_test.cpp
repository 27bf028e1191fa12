/*
** Block reuse behind the allocation seam: a released large block serves the
** next allocation of the same size, still counts as freed, is cleared for
** oxel_calloc, and stays subject to fault injection; engines built on many
** threads at once come out the same as one built alone.
*/
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

const size_t kLarge = 1 << 20; /* doubles: 8 MiB, large enough to be kept */

TEST(MemReuse, SameSizeGetsTheKeptBlockBack) {
  oxelMemTrim();
  long live = oxelMemLive();
  double *a = (double *)oxel_malloc(kLarge, sizeof(double));
  ASSERT_NE(a, nullptr);
  a[0] = 42;
  oxel_free(a);
  EXPECT_EQ(oxelMemLive(), live); /* kept, but counted as freed */
  double *b = (double *)oxel_malloc(kLarge, sizeof(double));
  EXPECT_EQ(b, a);
  oxel_free(b);
  double *c = (double *)oxel_calloc(kLarge, sizeof(double));
  ASSERT_EQ(c, a);
  EXPECT_EQ(c[0], 0.0); /* a kept block is cleared for calloc */
  EXPECT_EQ(c[kLarge - 1], 0.0);
  double *d = (double *)oxel_malloc(kLarge + 1, sizeof(double)); /* other size: fresh */
  EXPECT_NE(d, c);
  oxel_free(c);
  oxel_free(d);
  EXPECT_EQ(oxelMemLive(), live);
  oxelMemTrim();
}

#if defined(__SANITIZE_ADDRESS__)
/* A kept block is poisoned, so that a read of a destroyed engine's series
   is still reported. */
TEST(MemReuse, KeptBlocksArePoisoned) {
  double *a = (double *)oxel_malloc(kLarge, sizeof(double));
  ASSERT_NE(a, nullptr);
  oxel_free(a);
  EXPECT_TRUE(__asan_address_is_poisoned(a));
  EXPECT_TRUE(__asan_address_is_poisoned(a + kLarge - 1));
  double *b = (double *)oxel_malloc(kLarge, sizeof(double));
  ASSERT_EQ(b, a);
  EXPECT_FALSE(__asan_address_is_poisoned(b + kLarge - 1));
  oxel_free(b);
  oxelMemTrim();
}
#endif

TEST(MemReuse, InjectionStillFailsAReusableAllocation) {
  double *a = (double *)oxel_malloc(kLarge, sizeof(double));
  ASSERT_NE(a, nullptr);
  oxel_free(a);
  oxelMemFailAt(1, 0);
  EXPECT_EQ(oxel_malloc(kLarge, sizeof(double)), nullptr);
  EXPECT_EQ(oxelMemInjected(), 1);
  double *b = (double *)oxel_malloc(kLarge, sizeof(double)); /* the block is still kept */
  EXPECT_EQ(b, a);
  oxel_free(b);
  oxelMemTrim();
}

TEST(MemReuse, OverflowingSizesFail) {
  EXPECT_EQ(oxel_malloc((size_t)-1 / 4, 8), nullptr);
  EXPECT_EQ(oxel_malloc((size_t)-1 - 4, 1), nullptr); /* no room for the header */
  EXPECT_EQ(oxel_calloc((size_t)-1, (size_t)-1), nullptr);
}

TEST(MemReuse, PeakBytes) {
  oxelMemPeakBytes(1);
  size_t base = oxelMemPeakBytes(0);
  void *a = oxel_malloc(1000, 8);
  void *b = oxel_malloc(500, 8);
  oxel_free(a);
  oxel_free(b);
  EXPECT_EQ(oxelMemPeakBytes(0), base + 12000);
  oxelMemTrim();
}

TEST(MemReuse, EnginesOnManyThreadsAtOnce) {
  PriceBars b = bundled_bars("600000.SH.day.csv");
  EngineInput in = engine_input(b);
  EnginePtr alone(oxelEngineCreate(&in));
  ASSERT_NE(alone.e, nullptr);
  const int threads = 6, rounds = 20;
  std::vector<int> bad((size_t)threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (int r = 0; r < rounds; r++) {
        /* two bar counts, so that blocks of both sizes pass through the slots */
        EngineInput mine = in;
        mine.count = (t + r) % 2 ? in.count : in.count - 100;
        Engine *e = oxelEngineCreate(&mine);
        if (!e) {
          bad[(size_t)t]++;
          continue;
        }
        for (uint32_t id = 1; id <= 36; id++) {
          const double *s = oxelEngineSignal(e, id), *want = oxelEngineSignal(alone.e, id);
          if (!s) continue;
          /* a shorter history gives the same values on its bars */
          if (first_difference(s, want, (size_t)mine.count) != -1) bad[(size_t)t]++;
        }
        oxelEngineDestroy(e);
      }
    });
  for (std::thread &th : pool) th.join();
  for (int t = 0; t < threads; t++) EXPECT_EQ(bad[(size_t)t], 0) << "thread " << t;
  oxelMemTrim();
}

} // namespace
