/*
** direct_fault_test.cpp: allocation failure. The k-th allocation is made to
** fail for k = 1, 2, ... until a request runs with no injected fault, once
** failing a single time and once failing from then on. Each run either
** answers 0 and leaves out alone, or (when a quiet-run temporary was the one
** that failed) answers 1 with no quiet runs and every other series as in the
** clean run. Nothing stays allocated.
*/
#include "direct_support.h"

namespace {

bool allZero(const Series &s) {
  for (double v : s)
    if (!sameBits(v, 0.0)) return false;
  return true;
}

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

bool quietPosition(int32_t p) { return p == 30 || p == 32; }

/* Sweeps one position in one mode; counts the runs that fell back to no quiet runs. */
void sweep(const Bars &b, int32_t position, const Series &clean, bool persist, int *fallbacks) {
  for (long k = 1;; k++) {
    long live = oxelMemLive();
    oxelMemFailAt(k, persist ? 1 : 0);
    int32_t ok = -1;
    Series out = directRun(position, b, &ok);
    long injected = oxelMemInjected();
    oxelMemFailAt(0, 0);
    EXPECT_EQ(oxelMemLive(), live) << "leak at k " << k;
    const char *mode = persist ? " (persist)" : "";
    if (injected == 0) {
      EXPECT_EQ(ok, 1);
      EXPECT_TRUE(sameSeries(out, clean)) << "clean run at k " << k << mode;
      EXPECT_GT(k, 1) << "the direct set allocated nothing";
      return;
    }
    if (k == 1) {
      EXPECT_EQ(ok, 0) << "the frame's own allocation failed" << mode;
    }
    if (ok == 0) {
      EXPECT_TRUE(isUntouched(out)) << "out written on failure at k " << k << mode;
      continue;
    }
    ASSERT_EQ(ok, 1);
    (*fallbacks)++;
    if (quietPosition(position))
      EXPECT_TRUE(allZero(out)) << "quiet runs kept at k " << k << mode;
    else
      EXPECT_TRUE(sameSeries(out, clean)) << "position " << position << " changed at k " << k << mode;
    ASSERT_LT(k, 100) << "runaway sweep";
  }
}

} // namespace

TEST(DirectFaults, EveryAllocationFailureIsHandled) {
  Bars b = randomBars(7, 300, false);
  std::vector<Series> clean = directAll(b);
  ASSERT_FALSE(allZero(clean[30 - 24])) << "the fixture must have quiet runs";
  ASSERT_FALSE(allZero(clean[32 - 24]));
  for (bool persist : {false, true}) {
    for (int32_t p = 24; p <= 34; p++) {
      int fallbacks = 0;
      sweep(b, p, clean[(size_t)(p - 24)], persist, &fallbacks);
      /* the quiet-run step takes three temporaries: quietBar, reqPositive, the count */
      EXPECT_EQ(fallbacks, 3) << "position " << p << (persist ? " (persist)" : "");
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
  EXPECT_EQ(oxelMemLive(), live);
}
