/*
** feed.cpp: from bars to the host's float arrays.
*/
#include "io/feed.h"
#include "io/os.h"
#include "io/parallel.h"
#include "io/text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

const char *oxel_volume_unit_name(VolumeUnit u) {
  switch (u) {
  case VolumeUnit::Shares: return "shares";
  case VolumeUnit::Lots: return "lots";
  default: return "auto";
  }
}

double oxel_volume_ratio(const InstrumentBars &bars) {
  return oxel_volume_ratio(bars.dates.size(), bars.volume.data(), bars.close.data(),
                           bars.amount.data());
}

double oxel_volume_ratio(size_t n, const double *volume, const double *close,
                         const double *amount) {
  std::vector<double> r;
  for (size_t i = 0; i < n; i++) {
    double v = volume[i], c = close[i], a = amount[i];
    if (!(v > 0) || !(c > 0) || !std::isfinite(a) || !std::isfinite(v * c)) continue;
    r.push_back(a / (v * c));
  }
  if (r.empty()) return std::numeric_limits<double>::quiet_NaN();
  size_t mid = r.size() / 2;
  std::nth_element(r.begin(), r.begin() + static_cast<long>(mid), r.end());
  double hi = r[mid];
  if (r.size() % 2 != 0) return hi;
  double lo = *std::max_element(r.begin(), r.begin() + static_cast<long>(mid));
  return lo / 2 + hi / 2;
}

static VolumeUnit unit_of_ratio(double m) {
  if (m >= 0.5 && m <= 2.0) return VolumeUnit::Shares;
  if (m >= 50.0 && m <= 200.0) return VolumeUnit::Lots;
  return VolumeUnit::Auto;
}

/* The class of the ratio of a rank (0 the smallest), from the classes' counts. */
static int class_of_rank(const size_t counts[5], size_t rank) {
  size_t below = 0;
  for (int k = 0; k < 5; k++)
    if (rank < (below += counts[k])) return k;
  return 4;
}

bool oxel_volume_unit_of_classes(const size_t counts[5], VolumeUnit *unit) {
  size_t n = counts[0] + counts[1] + counts[2] + counts[3] + counts[4];
  if (n == 0) {
    *unit = VolumeUnit::Auto;
    return true;
  }
  int hi = class_of_rank(counts, n / 2), lo = n % 2 ? hi : class_of_rank(counts, n / 2 - 1);
  if (lo != hi) return false;
  *unit = hi == 1 ? VolumeUnit::Shares : hi == 3 ? VolumeUnit::Lots : VolumeUnit::Auto;
  return true;
}

/*
** The unit without the median, when the counts of the classes tell it: the
** median lies in the class of the middle rank (for an even count, the mean
** of the two middle ratios lies in their class when they share one). False
** when they do not, or a ratio is NaN (0 / 0 after an underflow): then only
** the median itself tells.
*/
static bool unit_by_counts(size_t bars, const double *volume, const double *close,
                           const double *amount, VolumeUnit *unit) {
  size_t counts[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < bars; i++) {
    double v = volume[i], c = close[i], a = amount[i];
    if (!(v > 0) || !(c > 0) || !std::isfinite(a) || !std::isfinite(v * c)) continue;
    double r = a / (v * c);
    if (std::isnan(r)) return false;
    counts[oxel_volume_ratio_class(r)]++;
  }
  return oxel_volume_unit_of_classes(counts, unit);
}

VolumeUnit oxel_detect_volume_unit(const InstrumentBars &bars, double *ratio) {
  return oxel_detect_volume_unit(bars.dates.size(), bars.volume.data(), bars.close.data(),
                                 bars.amount.data(), ratio);
}

VolumeUnit oxel_detect_volume_unit(size_t n, const double *volume, const double *close,
                                   const double *amount, double *ratio) {
  VolumeUnit u = VolumeUnit::Auto;
  if (ratio == nullptr && unit_by_counts(n, volume, close, amount, &u)) return u;
  double m = oxel_volume_ratio(n, volume, close, amount);
  if (ratio) *ratio = m;
  return unit_of_ratio(m);
}

/* Why no bar gives a ratio: the first condition that no bar meets. */
static const char *why_no_ratio(size_t n, const double *close, const double *volume) {
  size_t closes = 0, volumes = 0;
  for (size_t i = 0; i < n; i++) {
    if (!(close[i] > 0)) continue;
    closes++;
    volumes += volume[i] > 0;
  }
  if (n == 0) return "there are no bars";
  if (closes == 0) return "every close is zero, negative or missing";
  if (volumes == 0) return "no bar with a positive close has a positive volume";
  return "no bar with a positive close and volume has a finite amount and volume x close";
}

std::string oxel_volume_unit_note(const InstrumentBars &bars, double ratio) {
  return oxel_volume_unit_note(bars.source, bars.dates.size(), bars.close.data(),
                               bars.volume.data(), ratio);
}

std::string oxel_volume_unit_note(const std::string &source, size_t n, const double *close,
                                  const double *volume, double ratio) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.6g", ratio);
  std::string why = std::isnan(ratio) ? std::string(why_no_ratio(n, close, volume))
                                      : std::string("median amount / (volume x close) = ") + buf;
  return source + ": cannot tell whether volume counts shares or lots (" + why +
         "); volume passed as it is";
}

std::string oxel_negative_price_note(const InstrumentBars &bars) {
  static const char *const kNames[4] = {"open", "high", "low", "close"};
  const std::vector<double> *cols[4] = {&bars.open, &bars.high, &bars.low, &bars.close};
  size_t first = SIZE_MAX, count = 0;
  int which = 0;
  for (size_t i = 0; i < bars.dates.size(); i++) {
    int k = 0;
    while (k < 4 && !((*cols[k])[i] < 0)) k++;
    if (k == 4) continue;
    if (count++ == 0) first = i, which = k;
  }
  if (count == 0) return "";
  char value[64];
  snprintf(value, sizeof value, "%.10g", (*cols[which])[first]);
  return bars.source + ": negative prices, which no stock has (the " + kNames[which] + " of " +
         bars.dates[first] + " is " + value + "; " + std::to_string(count) +
         (count == 1 ? " bar" : " bars") + " in all); computed as given";
}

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

/*
** Whether every value x[i] / divisor (a divisor of at least 1) surely lies
** within the float range: the high word of |x[i]| below that of FLT_MAX
** (0x47efffffe0000000), which NaN and the infinities are not. The few
** numbers this passes over (within 2^-20 of FLT_MAX) go the exact way,
** which gives them the same floats. Integer steps on the bits, so that the
** loop runs in vector lanes.
*/
static bool all_in_float_range(const double *x, size_t n) {
  const int32_t below = 0x47effffe;
  int32_t out = 0; /* the sign bit set by any value not surely within */
  for (size_t i = 0; i < n; i++) {
    uint64_t bits;
    std::memcpy(&bits, x + i, sizeof bits);
    const int32_t high = static_cast<int32_t>((bits >> 32) & 0x7fffffffu);
    out |= below - high;
  }
  return out >= 0;
}

/*
** A column of the host's floats, each value x[i] / divisor (the quotient in
** double) rounded once, into f. Where every value is within the float range
** (the rule for prices and counts) a plain conversion is oxel_to_float, and
** runs as one vector loop; otherwise each value goes through oxel_to_float.
*/
template <typename T>
static void host_values_into(const double *x, size_t n, double divisor, T *f) {
  if (all_in_float_range(x, n)) { /* then so is x[i] / divisor */
    if (divisor != 1)
      for (size_t i = 0; i < n; i++) f[i] = static_cast<T>(static_cast<float>(x[i] / divisor));
    else
      for (size_t i = 0; i < n; i++) f[i] = static_cast<T>(static_cast<float>(x[i]));
  } else {
    for (size_t i = 0; i < n; i++) f[i] = static_cast<T>(oxel_to_float(x[i] / divisor));
  }
}

template <typename T>
static std::vector<T> host_values(const std::vector<double> &x, double divisor) {
  std::vector<T> f;
  oxel_os_fresh_vector(&f, x.size());
  host_values_into(x.data(), x.size(), divisor, f.data());
  return f;
}

static std::vector<float> to_floats(const std::vector<double> &x, double divisor) {
  return host_values<float>(x, divisor);
}

std::vector<double> oxel_host_doubles(const InstrumentBars &bars, VolumeUnit unit,
                                      BarColumn column) {
  std::vector<double> out;
  oxel_host_doubles_into(bars, unit, column, &out);
  return out;
}

/* Into a buffer that keeps its size from file to file (a scan's worker). */
void oxel_host_doubles_into(const InstrumentBars &bars, VolumeUnit unit, BarColumn column,
                            std::vector<double> *out) {
  const std::vector<double> *cols[6] = {&bars.open,  &bars.high,   &bars.low,
                                        &bars.close, &bars.volume, &bars.amount};
  const std::vector<double> &x = *cols[static_cast<int>(column)];
  out->resize(x.size());
  host_values_into(x.data(), x.size(), oxel_host_divisor(unit, column), out->data());
}

void oxel_host_doubles_into(const double *x, size_t n, bool volumeInShares, double *out) {
  host_values_into(x, n, volumeInShares ? kSharesPerLot : 1, out);
}

/* From this many bars on, the feed's columns are made on threads of their own. */
static const size_t kThreadBars = 1u << 16;

bool oxel_host_feed(const InstrumentBars &bars, VolumeUnit unit, BarColumn req, HostFeed *feed,
                    std::string *err) {
  if (bars.dates.size() > static_cast<size_t>(INT32_MAX)) {
    *err = bars.source + ": too many bars for the host's 32-bit bar count";
    return false;
  }
  HostFeed f;
  f.n = static_cast<int>(bars.dates.size());
  f.volumeUnit = unit;
  f.reqColumn = req;
  /*
  ** Seven columns: the six fed, and the request series (the same floats as
  ** its column's). Fresh columns cost mostly their first touch, so a long
  ** history makes them on as many threads.
  */
  const std::vector<double> *from[6] = {&bars.open,  &bars.high,   &bars.low,
                                        &bars.close, &bars.volume, &bars.amount};
  std::vector<float> *to[7] = {&f.open, &f.high, &f.low, &f.close, &f.volume, &f.amount, &f.req};
  size_t jobs = bars.dates.size() >= kThreadBars ? std::min<size_t>(7, oxel_work_cores()) : 1;
  oxel_parallel(jobs, [&](size_t k) {
    for (size_t c = k; c < 7; c += jobs) {
      size_t col = c == 6 ? static_cast<size_t>(req) : c;
      *to[c] = to_floats(*from[col], oxel_host_divisor(unit, static_cast<BarColumn>(col)));
    }
  });
  *feed = std::move(f);
  return true;
}
