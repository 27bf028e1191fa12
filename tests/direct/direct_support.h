/*
** direct_support.h: running the direct set from the tests, by the routes of
** the position table, and the random inputs the differential and fault
** tests feed it.
*/
#ifndef DIRECT_SUPPORT_H
#define DIRECT_SUPPORT_H

#include "direct_reference.h"
#include "oxel_test.h"

#include "support/price_bars.h"
#include "support/same_bits.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

static const double kNaN = std::numeric_limits<double>::quiet_NaN();
static const double kInf = std::numeric_limits<double>::infinity();

/* What out holds before a call; a call that fails must leave it there. */
static const double kUntouched = -12345.678;

/* What the direct set computes from: the request series and the close, high and low. */
struct DirectInput {
  Series req, C, H, L;
};

/*
** The bundled daily bars (data/600000.SH.day.csv) as the host passes them:
** floats widened, volume in lots of 100 shares as the request series.
*/
inline DirectInput hostDailyInput() {
  PriceBars daily = bundled_bars("600000.SH.day.csv");
  DirectInput b;
  for (size_t i = 0; i < (size_t)daily.n(); i++) {
    b.req.push_back((double)(float)(daily.volume[i] / 100.0));
    b.C.push_back((double)(float)daily.close[i]);
    b.H.push_back((double)(float)daily.high[i]);
    b.L.push_back((double)(float)daily.low[i]);
  }
  return b;
}

/* One position's series; ok is the return value of the call. */
inline Series directRun(int32_t position, const DirectInput &b, int32_t *ok) {
  Series out(b.req.size(), kUntouched);
  *ok = oxelDirectCompute(position, (int32_t)b.req.size(), b.req.data(), b.C.data(), b.H.data(),
                          b.L.data(), out.data());
  return out;
}

/* The table's entries routed to the direct set, in table order. */
inline std::vector<const OxelPosition *> directEntries() {
  std::vector<const OxelPosition *> entries;
  for (const OxelPosition *e = oxelPositions(); e->name; e++)
    if (e->route == OXEL_ROUTE_DIRECT) entries.push_back(e);
  return entries;
}

/* The name of a slot of the set's output (oxelDirectSlot), from the table. */
inline std::string directName(size_t slot) {
  for (const OxelPosition *e : directEntries())
    if (oxelDirectSlot(e->position) == (int32_t)slot) return e->name;
  return "slot " + std::to_string(slot);
}

/* The slot of the table's direct entry called name; -1 for none. */
inline int32_t directSlotNamed(const char *name) {
  for (const OxelPosition *e : directEntries())
    if (std::strcmp(e->name, name) == 0) return oxelDirectSlot(e->position);
  return -1;
}

/*
** Every position the table routes to the direct set, one call each, in
** slot order (index k holds slot k). Every call must succeed and the
** positions must fill each slot once.
*/
inline std::vector<Series> directAll(const DirectInput &b) {
  std::vector<Series> all(OXEL_DIRECT_COUNT);
  std::vector<int> filled(OXEL_DIRECT_COUNT, 0);
  for (const OxelPosition *e : directEntries()) {
    int32_t slot = oxelDirectSlot(e->position), ok = 0;
    EXPECT_TRUE(slot >= 0 && slot < OXEL_DIRECT_COUNT) << e->name;
    if (slot < 0 || slot >= OXEL_DIRECT_COUNT) continue;
    all[(size_t)slot] = directRun(e->position, b, &ok);
    filled[(size_t)slot]++;
    EXPECT_EQ(ok, 1) << e->name;
  }
  EXPECT_EQ(filled, std::vector<int>(OXEL_DIRECT_COUNT, 1)) << "slots filled by the table";
  return all;
}

/* The same from one call of the all-at-once entry, which must succeed. */
inline std::vector<Series> directAllAtOnce(const DirectInput &b) {
  const size_t n = b.req.size();
  Series block(OXEL_DIRECT_COUNT * n, kUntouched);
  EXPECT_EQ(oxelDirectComputeAll((int32_t)n, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                 block.data()),
            1);
  std::vector<Series> all;
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
    all.emplace_back(block.begin() + (long)(k * n), block.begin() + (long)((k + 1) * n));
  return all;
}

/*
** The reference's series in slot order. Its names and the table's direct
** entries must be the same set; a name on one side only is named.
*/
inline std::vector<Series> directReferenceBySlot(const DirectInput &b) {
  std::vector<Series> ref = directReference(b.req, b.C, b.H, b.L), bySlot(OXEL_DIRECT_COUNT);
  const std::vector<std::string> &names = directReferenceNames();
  std::set<std::string> table, mine(names.begin(), names.end());
  for (const OxelPosition *e : directEntries()) table.insert(e->name);
  for (const std::string &name : table)
    EXPECT_TRUE(mine.count(name)) << name << ": routed to the direct set, not in the reference";
  for (size_t k = 0; k < names.size(); k++) {
    int32_t slot = directSlotNamed(names[k].c_str());
    EXPECT_GE(slot, 0) << names[k] << ": in the reference, not routed to the direct set";
    if (slot >= 0 && slot < OXEL_DIRECT_COUNT) bySlot[(size_t)slot] = ref[k];
  }
  return bySlot;
}

/*
** Random inputs. "walk" moves req in small steps with long unchanged stretches
** (quiet runs), some moves past the jump limit and the odd zero, negative,
** NaN or infinity; close, high and low move by whole units so ties are
** common. "wild" draws every value from a pool of specials and randoms.
*/
inline DirectInput randomInput(uint64_t seed, size_t n, bool wild) {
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
                             double_of_bits(0xfff8000000000000ull),
                             double_of_bits(0x7ff800000000beefull)};
  auto special = [&]() { return specials[rng() % (sizeof specials / sizeof specials[0])]; };
  DirectInput b;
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
