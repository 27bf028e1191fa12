/*
** prims_support.h: what the primitive tests share: NaNs of odd bits and a
** generator of awkward random series. Series are compared bit for bit with
** same_bits() (support/same_bits.h), so a NaN's payload and sign count too.
*/
#ifndef PRIMS_SUPPORT_H
#define PRIMS_SUPPORT_H

#include "support/same_bits.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace prims_test {

typedef std::vector<double> Series;

inline const double NaN = std::numeric_limits<double>::quiet_NaN();
inline const double Inf = std::numeric_limits<double>::infinity();

/* NaNs the quiet NaN is not: negative, with a payload. Inputs only. */
inline double neg_nan() { return double_of_bits(0xfff8000000000000ull); }
inline double payload_nan() { return double_of_bits(0x7ff8000000c0ffeeull); }

/*
** Random series that make trouble: numbers with a full mantissa (so summing
** order shows in the last bit), many exact ties, +0.0 and -0.0, runs of one
** value, infinities of both signs and NaNs of several bit patterns.
*/
class Awkward {
public:
  explicit Awkward(uint64_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
  bool chance(double p) { return unit() < p; }

  double special() {
    static const double s[] = {NaN, neg_nan(), payload_nan(), Inf, -Inf, 0.0, -0.0};
    return s[pick(0, 6)];
  }

  /* kind 0 random walk, 1 small integers, 2 falling, 3 rising, 4 conditions. */
  Series series(int n, int kind, double specials) {
    Series x((size_t)n);
    double level = 100.0 * unit(), prev = 0.0;
    for (int i = 0; i < n; i++) {
      double v;
      if (chance(specials)) {
        v = special();
      } else if (i > 0 && chance(0.15)) {
        v = prev; /* a run of one value */
      } else {
        switch (kind) {
        case 0:
          level += unit() - 0.5;
          v = level;
          break;
        case 1: v = pick(-3, 3) * 0.5; break;
        case 2:
          level -= unit();
          v = level;
          break;
        case 3:
          level += unit();
          v = level;
          break;
        default: v = chance(0.5) ? 0.0 : (chance(0.5) ? 1.0 : -0.0); break;
        }
      }
      x[(size_t)i] = v;
      prev = v;
    }
    return x;
  }

  Series any_series(int n) {
    return series(n, pick(0, 4), chance(0.3) ? 0.0 : 0.08 * unit() + 0.01);
  }

  /* An int period around the interesting points: <= 0, 1, near n, huge. */
  int period(int n) {
    const int m = n > 1 ? n : 1;
    const int choices[] = {std::numeric_limits<int>::min(),
                           -7,
                           -1,
                           0,
                           1,
                           2,
                           3,
                           pick(1, m),
                           pick(1, m),
                           n - 1,
                           n,
                           n + 1,
                           n + 13,
                           std::numeric_limits<int>::max()};
    return choices[pick(0, (int)(sizeof choices / sizeof choices[0]) - 1)];
  }

  /* One per-bar period or shift: fractions, negatives, NaNs, 2^31, huge, infinite. */
  double param(int n) {
    static const double odd[] = {NaN,
                                 -0.0,
                                 0.0,
                                 -0.5,
                                 -0.9,
                                 -1.0,
                                 -1.5,
                                 -2.0,
                                 0.5,
                                 0.9,
                                 1.0,
                                 1.9,
                                 2.5,
                                 3.7,
                                 2147483647.0,
                                 2147483647.5,
                                 2147483648.0,
                                 4294967296.0,
                                 9007199254740992.0,
                                 1e19,
                                 1e300,
                                 Inf,
                                 -Inf,
                                 -2147483648.0,
                                 -2147483649.0,
                                 -1e300};
    if (chance(0.4)) return odd[pick(0, (int)(sizeof odd / sizeof odd[0]) - 1)];
    if (chance(0.1)) return special();
    return pick(0, n + 3) + (chance(0.5) ? unit() : 0.0);
  }

  /* A per-bar series: mixed values, or a bars-since series as the engine passes. */
  Series params(int n) {
    Series p((size_t)n);
    if (chance(0.3)) {
      int since = -1;
      for (int i = 0; i < n; i++) {
        if (chance(0.1)) since = 0;
        p[(size_t)i] = since < 0 ? NaN : since++;
      }
      return p;
    }
    for (auto &v : p) v = param(n);
    return p;
  }

  std::mt19937_64 &rng() { return rng_; }

private:
  std::mt19937_64 rng_;
};

} // namespace prims_test

#endif
