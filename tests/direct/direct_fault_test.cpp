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
      EXPECT_TRUE(same_bits("clean run", out, clean)) << "at k " << k << mode;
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
  DirectInput b = randomInput(7, 300, false);
  const int32_t n = (int32_t)b.req.size();
  std::vector<Series> clean = directAll(b);
  Series cleanAll;
  for (const Series &s : clean) cleanAll.insert(cleanAll.end(), s.begin(), s.end());
  for (bool persist : {false, true}) {
    Compute all = [&](Series *out) {
      return oxelDirectComputeAll(n, b.req.data(), b.C.data(), b.H.data(), b.L.data(), out->data());
    };
    EXPECT_GE(sweep(all, cleanAll.size(), cleanAll, persist), 1) << "nothing was allocated";
    for (const OxelPosition *e : directEntries()) {
      Compute one = [&](Series *out) {
        return oxelDirectCompute(e->position, n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                 out->data());
      };
      SCOPED_TRACE(e->name);
      EXPECT_GE(sweep(one, (size_t)n, clean[(size_t)oxelDirectSlot(e->position)], persist), 1);
    }
  }
}

TEST(DirectFaults, RefusedRequestsLeaveOutAlone) {
  DirectInput b = randomInput(3, 30, false);
  Series out(30, kUntouched);
  const double *r = b.req.data(), *c = b.C.data(), *h = b.H.data(), *l = b.L.data();
  long live = oxelMemLive();
  /* every position the table routes elsewhere, and numbers that are no position */
  for (const OxelPosition *e = oxelPositions(); e->name; e++) {
    if (e->route == OXEL_ROUTE_DIRECT) continue;
    EXPECT_EQ(oxelDirectCompute(e->position, 30, r, c, h, l, out.data()), 0) << e->name;
  }
  for (int32_t p : {0, -1, OXEL_POSITION_COUNT + 1, 1000})
    EXPECT_EQ(oxelDirectCompute(p, 30, r, c, h, l, out.data()), 0) << p;
  const int32_t d = directEntries().at(0)->position;
  EXPECT_EQ(oxelDirectCompute(d, 0, r, c, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(d, -5, r, c, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(d, 30, nullptr, c, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(d, 30, r, nullptr, h, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(d, 30, r, c, nullptr, l, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(d, 30, r, c, h, nullptr, out.data()), 0);
  EXPECT_EQ(oxelDirectCompute(d, 30, r, c, h, l, nullptr), 0);
  EXPECT_TRUE(isUntouched(out));
  Series all(OXEL_DIRECT_COUNT * 30, kUntouched);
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
