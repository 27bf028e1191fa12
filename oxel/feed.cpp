/*
** feed.cpp: from bars to the host's float arrays.
*/
#include "feed.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

// Turns bars held as doubles into the float arrays of a host feed, and judges from the data
// whether volume is counted in shares or in lots. The judgement rests on the median of amount over
// volume times close. The feed does not detect the unit itself but takes it as an argument, so a
// caller settles it first; only Shares changes the volumes, and Auto and Lots pass them through.
const char *oxel_volume_unit_name(VolumeUnit u) {
  switch (u) {
  case VolumeUnit::Shares: return "shares";
  case VolumeUnit::Lots: return "lots";
  default: return "auto";
  }
}

// Gives NaN when no bar is usable; NaN fails both range tests of the detector, which then answers
// Auto.
double oxel_volume_ratio(const Bars &bars) {
  std::vector<double> r;
  for (size_t i = 0; i < bars.dates.size(); i++) {
    double v = bars.volume[i], c = bars.close[i], a = bars.amount[i];
    // !(v > 0) skips NaN as well as zero and negatives. The product is tested too, since two
    // finite factors can overflow.
    if (!(v > 0) || !(c > 0) || !std::isfinite(a) || !std::isfinite(v * c)) continue;
    r.push_back(a / (v * c));
  }
  if (r.empty()) return std::numeric_limits<double>::quiet_NaN();
  size_t mid = r.size() / 2;
  std::nth_element(r.begin(), r.begin() + static_cast<long>(mid), r.end());
  double hi = r[mid];
  if (r.size() % 2 != 0) return hi;
  // nth_element leaves nothing greater than hi before mid, so the lower middle value is the
  // maximum there: ratios 1, 2, 3, 4 give hi 3, lo 2 and a median of 2.5.
  double lo = *std::max_element(r.begin(), r.begin() + static_cast<long>(mid));
  return lo / 2 + hi / 2;
}

VolumeUnit oxel_detect_volume_unit(const Bars &bars, double *ratio) {
  double m = oxel_volume_ratio(bars);
  if (ratio) *ratio = m;
  // At a close of 10, 500 shares trade for about 5000: volume 500 gives a ratio of 1, volume 5 in
  // lots gives 100.
  if (m >= 0.5 && m <= 2.0) return VolumeUnit::Shares;
  if (m >= 50.0 && m <= 200.0) return VolumeUnit::Lots;
  return VolumeUnit::Auto;
}

// Indexed by BarColumn's numeric value, so the order must match the enum and the cols array in
// oxel_host_feed.
static const char *const kColumnNames[6] = {"open", "high", "low", "close", "volume", "amount"};

bool oxel_column_from_name(const std::string &name, BarColumn *col) {
  for (int k = 0; k < 6; k++)
    if (name == kColumnNames[k]) {
      *col = static_cast<BarColumn>(k);
      return true;
    }
  return false;
}

const char *oxel_column_name(BarColumn col) { return kColumnNames[static_cast<int>(col)]; }

/*
** A double beyond the float range is undefined behaviour to convert in C++.
** Rounding to nearest gives the largest float up to FLT_MAX + half an ulp
** (exclusive: the tie goes to the even neighbour, 2^128, i.e. infinity).
*/
float oxel_to_float(double v) {
  static const double kLimit = 0x1.ffffffp127; /* FLT_MAX + half an ulp */
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v >= kLimit) return std::numeric_limits<float>::infinity();
  if (v <= -kLimit) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

static std::vector<float> to_floats(const std::vector<double> &x, double divisor) {
  std::vector<float> f(x.size());
  for (size_t i = 0; i < x.size(); i++) f[i] = oxel_to_float(x[i] / divisor);
  return f;
}

bool oxel_host_feed(const Bars &bars, VolumeUnit unit, BarColumn req, HostFeed *feed,
                    std::string *err) {
  if (bars.dates.size() > static_cast<size_t>(INT32_MAX)) {
    *err = bars.source + ": too many bars for the host's 32-bit bar count";
    return false;
  }
  // Built aside and moved out at the end, so a refused feed leaves *feed as it was.
  HostFeed f;
  f.n = static_cast<int>(bars.dates.size());
  f.volumeUnit = unit;
  f.reqColumn = req;
  f.close = to_floats(bars.close, 1);
  f.high = to_floats(bars.high, 1);
  f.low = to_floats(bars.low, 1);
  // Shares become lots of 100: 12345 shares are fed as 123.45.
  f.volume = to_floats(bars.volume, unit == VolumeUnit::Shares ? 100 : 1);
  f.amount = to_floats(bars.amount, 1);
  f.open = to_floats(bars.open, 1);
  const std::vector<float> *cols[6] = {&f.open, &f.high, &f.low, &f.close, &f.volume, &f.amount};
  f.req = *cols[static_cast<int>(req)];
  *feed = std::move(f);
  return true;
}
