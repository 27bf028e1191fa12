/*
** prims_alloc_test.cpp: scratch allocations of the primitives failing.
** MACD and KDJ must leave every output exactly as the caller passed it, say
** so by returning 0 (1 when they wrote), and free what they did obtain; the
** per-bar extremes fall back to scanning and must give the same values. Each call is swept over "the k-th allocation
** fails" for k = 1, 2, ... until a call runs without an injected failure,
** once failing just the k-th and once failing from the k-th on.
*/
#include "oxel_test.h"
#include "prims_reference.h"
#include "prims_support.h"

#include <functional>

using namespace prims_test;

namespace {

const double kUntouched = 31337.25;

struct Outputs {
  Series a, b, c;
  explicit Outputs(int n)
      : a((size_t)n, kUntouched), b((size_t)n, kUntouched), c((size_t)n, kUntouched) {}
  bool untouched() const {
    const Series u(a.size(), kUntouched);
    return same_bits("a", a, u) && same_bits("b", b, u) && same_bits("c", c, u);
  }
};

/*
** Sweeps run(out) over failure points; checks each failed call left out
** untouched and returned 0, each full call returned 1, and each call leaked
** nothing; returns the allocations the call makes (the first k that
** injected nothing, minus one).
*/
long sweep(int n, const std::function<int32_t(Outputs &)> &run, const Outputs &want) {
  long k = 1;
  for (;; k++) {
    for (int persist = 0; persist <= 1; persist++) {
      SCOPED_TRACE(::testing::Message() << "fail at " << k << " persist " << persist);
      const long live = oxelMemLive();
      Outputs out(n);
      oxelMemFailAt(k, persist);
      const int32_t wrote = run(out);
      const long injected = oxelMemInjected();
      oxelMemFailAt(0, 0);
      EXPECT_EQ(oxelMemLive(), live);
      if (injected == 0) {
        EXPECT_TRUE(same_bits("first output", out.a, want.a));
        EXPECT_TRUE(same_bits("second output", out.b, want.b));
        EXPECT_TRUE(same_bits("third output", out.c, want.c));
        EXPECT_EQ(wrote, 1);
        if (persist == 1) return k - 1;
      } else {
        EXPECT_TRUE(out.untouched());
        EXPECT_EQ(wrote, 0) << "a failed call reported as written";
      }
    }
    if (k > 10) {
      ADD_FAILURE() << "still failing after 10 allocations";
      return -1;
    }
  }
}

} // namespace

TEST(PrimsAlloc, MacdLeavesOutputsUntouchedWhenScratchFails) {
  Awkward r(1);
  const int n = 200;
  const Series x = r.series(n, 0, 0.02);
  Outputs want(n);
  lit::macd(x.data(), n, 12, 26, 9, want.a.data(), want.b.data(), want.c.data());
  long allocs = sweep(
      n,
      [&](Outputs &o) {
        return tdx_macd(x.data(), n, 12, 26, 9, o.a.data(), o.b.data(), o.c.data());
      },
      want);
  EXPECT_EQ(allocs, 2); /* the short and the long average */
}

TEST(PrimsAlloc, KdjLeavesOutputsUntouchedWhenScratchFails) {
  Awkward r(2);
  const int n = 200;
  const Series h = r.series(n, 0, 0.02), l = r.series(n, 0, 0.02), c = r.series(n, 0, 0.02);
  Outputs want(n);
  lit::kdj(h.data(), l.data(), c.data(), n, 9, 3, 3, want.a.data(), want.b.data(), want.c.data());
  long allocs = sweep(
      n,
      [&](Outputs &o) {
        return tdx_kdj(h.data(), l.data(), c.data(), n, 9, 3, 3, o.a.data(), o.b.data(),
                       o.c.data());
      },
      want);
  EXPECT_EQ(allocs, 3); /* highest high, lowest low, RSV */
}

/* The per-bar extremes keep their candidate stack in scratch; without it they scan. */
TEST(PrimsAlloc, PerBarExtremesGiveTheSameValuesWithoutScratch) {
  Awkward r(3);
  for (int trial = 0; trial < 50; trial++) {
    const int n = 1 + r.pick(0, 300);
    const Series x = r.any_series(n), p = r.params(n);
    Series want_h((size_t)n), want_l((size_t)n), got((size_t)n);
    lit::hhv_dyn(x.data(), n, p.data(), want_h.data());
    lit::llv_dyn(x.data(), n, p.data(), want_l.data());
    const long live = oxelMemLive();
    oxelMemFailAt(1, 1);
    tdx_hhv_dyn(x.data(), n, p.data(), got.data());
    EXPECT_TRUE(same_bits("high", got, want_h));
    tdx_llv_dyn(x.data(), n, p.data(), got.data());
    EXPECT_TRUE(same_bits("low", got, want_l));
    EXPECT_EQ(oxelMemInjected(), 2);
    oxelMemFailAt(0, 0);
    EXPECT_EQ(oxelMemLive(), live);
  }
}
