/*
** volume_unit_test.cpp: the quick paths of the feed against their plain
** definitions: the volume unit told from counts against the unit of the
** median (found here by sorting), and the columns' float conversion against
** oxel_to_float value by value.
*/
#include "io/feed.h"
#include "support/same_bits.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

/* The median of amount / (volume x close) by its definition, and its unit. */
VolumeUnit plain_unit(const InstrumentBars &b) {
  std::vector<double> r;
  for (size_t i = 0; i < b.close.size(); i++) {
    double v = b.volume[i], c = b.close[i], a = b.amount[i];
    if (v > 0 && c > 0 && std::isfinite(a) && std::isfinite(v * c)) r.push_back(a / (v * c));
  }
  if (r.empty()) return VolumeUnit::Auto;
  std::sort(r.begin(), r.end());
  size_t n = r.size();
  double m = n % 2 ? r[n / 2] : r[n / 2 - 1] / 2 + r[n / 2] / 2;
  if (m >= 0.5 && m <= 2) return VolumeUnit::Shares;
  if (m >= 50 && m <= 200) return VolumeUnit::Lots;
  return VolumeUnit::Auto;
}

/*
** Ratios drawn around the class edges (and exactly on them), with ties,
** bars that say nothing (zero volume, NaN amount) and extremes; odd and
** even counts.
*/
TEST(VolumeUnit, CountsGiveTheUnitOfTheMedian) {
  std::mt19937 rng(1512);
  const double edges[] = {0.5, 2, 50, 200};
  int seen[3] = {0, 0, 0};
  for (int t = 0; t < 20000; t++) {
    InstrumentBars b;
    size_t n = 1 + rng() % 9;
    for (size_t i = 0; i < n; i++) {
      double r;
      switch (rng() % 6) {
      case 0: r = edges[rng() % 4]; break;
      case 1: r = std::nextafter(edges[rng() % 4], (rng() % 2) ? 1e9 : -1e9); break;
      case 2:
        r = edges[rng() % 4] * (0.9 + 0.2 * static_cast<double>(rng() % 1000) / 1000.0);
        break;
      case 3: r = static_cast<double>(rng() % 3000) / 10.0 - 10; break;
      case 4: r = 1; break;
      default: r = 100; break;
      }
      double v = 1 + static_cast<double>(rng() % 1000),
             c = 1 + static_cast<double>(rng() % 100) / 10.0;
      if (rng() % 20 == 0) v = 0;
      double a = r * (v * c);
      if (rng() % 30 == 0) a = NAN;
      /* amount made so that amount / (volume x close) gives r, or close to it */
      b.dates.push_back("2024-01-" + std::to_string(10 + i));
      b.open.push_back(c), b.high.push_back(c), b.low.push_back(c), b.close.push_back(c);
      b.volume.push_back(v), b.amount.push_back(a);
    }
    VolumeUnit want = plain_unit(b);
    ASSERT_EQ(oxel_detect_volume_unit(b, nullptr), want) << t;
    double ratio = 0;
    ASSERT_EQ(oxel_detect_volume_unit(b, &ratio), want) << t;
    seen[static_cast<int>(want)]++;
  }
  for (int u = 0; u < 3; u++) EXPECT_GT(seen[u], 1000) << u; /* every outcome drawn often */
}

/* The feed's columns: each value as oxel_to_float gives it, bit for bit. */
TEST(HostFeed, ColumnsConvertAsTheOneValueConversion) {
  const double lim = 0x1.ffffffp127;
  std::vector<double> special = {0.0,
                                 -0.0,
                                 1.0,
                                 -1.5,
                                 FLT_MAX,
                                 -FLT_MAX,
                                 std::nextafter(lim, 0),
                                 -std::nextafter(lim, 0),
                                 lim,
                                 -lim,
                                 std::nextafter(lim, 1e300),
                                 1e300,
                                 -1e300,
                                 INFINITY,
                                 -INFINITY,
                                 NAN,
                                 -NAN,
                                 1e-50,
                                 -1e-50,
                                 DBL_MIN,
                                 0.1,
                                 3.4028235677973366e38};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; i++) {
    uint64_t u = rng();
    double d;
    memcpy(&d, &u, 8);
    special.push_back(d);
  }
  InstrumentBars b;
  for (size_t i = 0; i < special.size(); i++) {
    b.dates.push_back("2024-01-01");
    b.open.push_back(special[i]), b.high.push_back(special[i]), b.low.push_back(special[i]);
    b.close.push_back(special[i]), b.amount.push_back(special[i]), b.volume.push_back(special[i]);
  }
  for (VolumeUnit unit : {VolumeUnit::Lots, VolumeUnit::Shares}) {
    HostFeed f;
    std::string err;
    ASSERT_TRUE(oxel_host_feed(b, unit, BarColumn::Close, &f, &err)) << err;
    for (size_t i = 0; i < special.size(); i++) {
      float want = oxel_to_float(special[i]);
      float wantVolume = oxel_to_float(unit == VolumeUnit::Shares ? special[i] / 100 : special[i]);
      for (const std::vector<float> *col : {&f.open, &f.high, &f.low, &f.close, &f.amount, &f.req})
        ASSERT_TRUE(same_bits("a column", (*col)[i], want)) << special[i];
      ASSERT_TRUE(same_bits("volume", f.volume[i], wantVolume)) << special[i];
    }
  }
}

} // namespace
