/*
** engine_test_util.h: what the engine's tests share: the test seam into the
** build's stages, the engine's input over bars (support/price_bars.h), and
** small helpers. Series are compared with same_bits (support/same_bits.h).
*/
#ifndef ENGINE_TEST_UTIL_H
#define ENGINE_TEST_UTIL_H

#include "oxel_test.h"

#include "support/price_bars.h"
#include "support/same_bits.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tdx_engine_seam.h" /* the test seam and the stage names */

static const double NaN = std::numeric_limits<double>::quiet_NaN();

/* One engine owned by a test. */
struct EnginePtr {
  Engine *e;
  explicit EnginePtr(Engine *p) : e(p) {}
  ~EnginePtr() { oxelEngineDestroy(e); }
  EnginePtr(const EnginePtr &) = delete;
  EnginePtr &operator=(const EnginePtr &) = delete;
  Engine *operator->() const { return e; }
};

inline void fill(double *dst, const std::vector<double> &v) {
  std::memcpy(dst, v.data(), v.size() * sizeof(double));
}

inline std::vector<double> series(const double *p, int n) { return std::vector<double>(p, p + n); }

/* The engine's input over bars read or made by a test. */
inline EngineInput engine_input(const PriceBars &b) {
  EngineInput in = {b.n(),         b.close.data(),  b.high.data(),  b.low.data(),
                    b.open.data(), b.volume.data(), b.amount.data()};
  return in;
}

/* The bars (indices) where a flag series holds 1. */
inline std::vector<int> ones(const double *p, int n) {
  std::vector<int> at;
  for (int i = 0; i < n; i++)
    if (p[i] == 1.0) at.push_back(i);
  return at;
}

#endif
