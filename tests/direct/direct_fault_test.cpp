/*
** direct_fault_test.cpp: allocation failure. The k-th allocation is made to
** fail for k = 1, 2, ... until a computation runs with no injected fault,
** once failing a single time and once failing from then on. Each failed run
** answers 0 and leaves out alone; the clean run gives the set of a run
** without injection. Nothing stays allocated.
*/
#include "direct_support.h"

#include <functional>

namespace {

bool isUntouched(const Series &s) {
  for (double v : s)
    if (v != kUntouched) return false;
  return true;
}

bool sameSeries(const Series &a, const Series &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!sameBits(a[i], b[i])) return false;
  return true;
}

/* One computation into out (prefilled with kUntouched); its return value. */
typedef std::function<int32_t(Series *out)> Compute;

/* Sweeps one computation in one mode; returns the runs that saw a fault. */
int sweep(const Compute &run, size_t outLen, const Series &clean, bool persist) {
  const char *mode = persist ? " (persist)" : "";
  for (long k = 1;; k++) {
    long live = oxelMemLive();
    Series out(outLen, kUntouched);
    oxelMemFailAt(k, persist ? 1 : 0);
    int32_t ok = run(&out);
    long injected = oxelMemInjected();
    oxelMemFailAt(0, 0);
    EXPECT_EQ(oxelMemLive(), live) << "leak at k " << k << mode;
    if (injected == 0) {
      EXPECT_EQ(ok, 1);
      EXPECT_TRUE(sameSeries(out, clean)) << "clean run at k " << k << mode;
      return (int)k - 1;
    }
    EXPECT_EQ(ok, 0) << "a fault at k " << k << mode << " was answered";
    EXPECT_TRUE(isUntouched(out)) << "out written on failure at k " << k << mode;
    if (k >= 100) {
      ADD_FAILURE() << "runaway sweep";
      return (int)k;
    }
  }
}

} // namespace

TEST(DirectFaults, EveryAllocationFailureIsHandled) {
  Bars b = randomBars(7, 300, false);
  const int32_t n = (int32_t)b.req.size();
  std::vector<Series> clean = directAll(b);
  Series cleanAll;
  for (const Series &s : clean) cleanAll.insert(cleanAll.end(), s.begin(), s.end());
  for (bool persist : {false, true}) {
    Compute all = [&](Series *out) {
      return oxelDirectComputeAll(n, b.req.data(), b.C.data(), b.H.data(), b.L.data(), out->data());
    };
    EXPECT_GE(sweep(all, cleanAll.size(), cleanAll, persist), 1) << "nothing was allocated";
    for (int32_t p = 24; p <= 34; p++) {
      Compute one = [&](Series *out) {
        return oxelDirectCompute(p, n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                 out->data());
      };
      SCOPED_TRACE("position " + std::to_string(p));
      EXPECT_GE(sweep(one, (size_t)n, clean[(size_t)(p - 24)], persist), 1);
    }
  }
}

TEST(DirectFaults, RefusedRequestsLeaveOutAlone) {
  Bars b = randomBars(3, 30, false);
  Series out(30, kUntouched);
  const double *r = b.req.data(), *c = b.C.data(), *h = b.H.data(), *l = b.L.data();
  long live = oxelMemLive();
  EXPECT_EQ(oxelDirectCompute(23, 30, r, c, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(35, 30, r, c, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(0, 30, r, c, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(24, 0, r, c, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(24, -5, r, c, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(24, 30, nullptr, c, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(24, 30, r, nullptr, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(24, 30, r, c, nullptr, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(24, 30, r, c, h, nullptr, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(24, 30, r, c, h, l, nullptr), 0);
  EXPECT_TRUE(isUntouched(out));
  Series all(11 * 30, kUntouched);
  EXPECT_EQ(oxelDirectComputeAll(0, r, c, h, l, all.data()), 0);
  EXPECT_EQ(oxelDirectComputeAll(-1, r, c, h, l, all.data()), 0);
  EXPECT_EQ(oxelDirectComputeAll(30, nullptr, c, h, l, all.data()), 0);
  EXPECT_EQ(oxelDirectComputeAll(30, r, nullptr, h, l, all.data()), 0);
  EXPECT_EQ(oxelDirectComputeAll(30, r, c, nullptr, l, all.data()), 0);
  EXPECT_EQ(oxelDirectComputeAll(30, r, c, h, nullptr, all.data()), 0);
  EXPECT_EQ(oxelDirectComputeAll(30, r, c, h, l, nullptr), 0);
  EXPECT_TRUE(isUntouched(all));
  EXPECT_EQ(oxelMemLive(), live);
}
