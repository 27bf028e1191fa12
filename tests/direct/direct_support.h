/*
** direct_support.h: running the direct set from the tests, and the random
** bar series the differential and fault tests feed it.
*/
#ifndef DIRECT_SUPPORT_H
#define DIRECT_SUPPORT_H

#include "direct_reference.h"
#include "oxel.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

static const double kNaN = std::numeric_limits<double>::quiet_NaN();
static const double kInf = std::numeric_limits<double>::infinity();

/* NaNs of other bits than the quiet NaN: negative, and with a payload. */
inline double nanOfBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

/* What out holds before a call; a call that fails must leave it there. */
static const double kUntouched = -12345.678;

struct Bars {
  Series req, C, H, L;
};

/* One position's series; ok is the return value of the call. */
inline Series directRun(int32_t position, const Bars &b, int32_t *ok) {
  Series out(b.req.size(), kUntouched);
  *ok = oxelDirectCompute(position, (int32_t)b.req.size(), b.req.data(), b.C.data(), b.H.data(),
                          b.L.data(), out.data());
  return out;
}

/*
** The positions the table routes to the direct set, in table order: the
** eleven that the reference computes, 24 to 34, index 0 for position 24.
** Every call must succeed.
*/
inline std::vector<Series> directAll(const Bars &b) {
  std::vector<Series> all;
  for (const OxelPosition *e = oxelPositions(); e->name; e++) {
    if (e->route != OXEL_ROUTE_DIRECT) continue;
    EXPECT_EQ(e->position, 24 + (int32_t)all.size()) << e->name;
    int32_t ok = 0;
    all.push_back(directRun(e->position, b, &ok));
    EXPECT_EQ(ok, 1) << "position " << e->position;
  }
  EXPECT_EQ(all.size(), 11u);
  return all;
}

/* The same eleven from one call of the all-at-once entry, which must succeed. */
inline std::vector<Series> directAllAtOnce(const Bars &b) {
  const size_t n = b.req.size();
  Series block(11 * n, kUntouched);
  EXPECT_EQ(oxelDirectComputeAll((int32_t)n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                 block.data()),
            1);
  std::vector<Series> all;
  for (size_t p = 0; p < 11; p++)
    all.emplace_back(block.begin() + (long)(p * n), block.begin() + (long)((p + 1) * n));
  return all;
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline uint64_t bitsOf(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

/*
** Random bars. "walk" moves req in small steps with long unchanged stretches
** (quiet runs), some moves past the jump limit and the odd zero, negative,
** NaN or infinity; close, high and low move by whole units so ties are
** common. "wild" draws every value from a pool of specials and randoms.
*/
inline Bars randomBars(uint64_t seed, size_t n, bool wild) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double specials[] = {kNaN,
                             kInf,
                             -kInf,
                             -0.0,
                             0.0,
                             1.0,
                             2.0,
                             3.0,
                             -1.0,
                             1e308,
                             -1e308,
                             5e-324,
                             100.0,
                             100.0,
                             nanOfBits(0xfff8000000000000ull),
                             nanOfBits(0x7ff800000000beefull)};
  auto special = [&]() { return specials[rng() % (sizeof specials / sizeof specials[0])]; };
  Bars b;
  b.req.resize(n), b.C.resize(n), b.H.resize(n), b.L.resize(n);
  if (wild) {
    for (size_t i = 0; i < n; i++) {
      b.req[i] = unit(rng) < 0.6 ? special() : unit(rng) * 200.0 - 50.0;
      b.C[i] = unit(rng) < 0.6 ? special() : (double)(rng() % 5);
      b.H[i] = unit(rng) < 0.6 ? special() : (double)(rng() % 5);
      b.L[i] = unit(rng) < 0.6 ? special() : (double)(rng() % 5);
    }
    return b;
  }
  double req = 1000.0, close = 50.0;
  for (size_t i = 0; i < n; i++) {
    double u = unit(rng);
    if (u < 0.45) {
      /* unchanged */
    } else if (u < 0.75) {
      req *= 1.0 + (unit(rng) - 0.5) * 0.002; /* within the quiet floor */
    } else if (u < 0.9) {
      req *= 1.0 + (unit(rng) - 0.5) * 0.1;
    } else if (u < 0.95) {
      req *= unit(rng) < 0.5 ? 0.6 : 1.4; /* a jump */
    } else {
      req = unit(rng) < 0.5 ? special() : 1000.0;
    }
    b.req[i] = req;
    if (!(req > 0 && req < 1e6)) req = 1000.0; /* a special lasts one bar */
    close += (double)((int)(rng() % 3) - 1);
    b.C[i] = unit(rng) < 0.02 ? special() : close;
    b.H[i] = unit(rng) < 0.02 ? kNaN : close + (double)(rng() % 2);
    b.L[i] = unit(rng) < 0.02 ? kNaN : close - (double)(rng() % 2);
  }
  return b;
}

#endif
