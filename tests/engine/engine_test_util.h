/*
** engine_test_util.h: what the engine's tests share: the test seam into the
** build's stages, a loader for the bundled bar files, and small helpers.
*/
#ifndef ENGINE_TEST_UTIL_H
#define ENGINE_TEST_UTIL_H

#include "oxel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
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

/* Bars of one instrument, oldest first. */
struct Bars {
  std::vector<double> open, high, low, close, volume, amount;
  int n() const { return (int)close.size(); }
  EngineInput input() const {
    EngineInput in = {n(),         close.data(),  high.data(),  low.data(),
                      open.data(), volume.data(), amount.data()};
    return in;
  }
};

/* Reads a bundled CSV (date, open, high, low, close, volume, amount). */
inline Bars load_bars(const std::string &file) {
  Bars b;
  std::ifstream in(std::string(OXEL_DATA_DIR) + "/" + file);
  std::string line;
  std::getline(in, line); /* header */
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string f[7];
    for (int k = 0; k < 7; k++) std::getline(ss, f[k], ',');
    if (f[6].empty()) continue;
    b.open.push_back(std::stod(f[1]));
    b.high.push_back(std::stod(f[2]));
    b.low.push_back(std::stod(f[3]));
    b.close.push_back(std::stod(f[4]));
    b.volume.push_back(std::stod(f[5]));
    b.amount.push_back(std::stod(f[6]));
  }
  return b;
}

/* Same value, NaN equal to NaN, -0.0 apart from 0.0: bit equality up to the
   NaN payload. */
inline bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

/* First bar where two series differ, or -1. */
inline int first_difference(const double *a, const double *b, int n) {
  for (int i = 0; i < n; i++)
    if (!same(a[i], b[i])) return i;
  return -1;
}

/* Bars (indices) where a flag series holds 1. */
inline std::vector<int> ones(const double *p, int n) {
  std::vector<int> at;
  for (int i = 0; i < n; i++)
    if (p[i] == 1.0) at.push_back(i);
  return at;
}

#endif
