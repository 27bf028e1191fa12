/*
** day_feed.cpp: a daily file's records to the host's doubles in a few
** tight passes over the bytes (32 a record, see read_day.cpp): one that
** checks the records as oxel_read_day does, one that makes the columns and
** counts what the scan asks, and one for the volume once its unit is known.
**
** A price's float is float(x / 100.0) for the file's hundredths x; it is
** computed as float(x * 0.01), which is the same float for every int32 x
** (checked over all 2^32 of them: the product is within an ulp of the
** quotient, and no quotient of an integer by 100 lies that near the middle
** between two floats). The close the volume ratio and the jump are taken
** from is the reader's own x / 100.0.
*/
#include "io/day_feed.h"

#include "io/bars.h"
#include "io/ex_rights.h"
#include "io/text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

static const size_t kRecord = 32;

static uint32_t le32(const unsigned char *p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

static int32_t le_int(const unsigned char *p) {
  uint32_t u = le32(p);
  int32_t v;
  memcpy(&v, &u, sizeof v);
  return v;
}

static float le_float(const unsigned char *p) {
  uint32_t u = le32(p);
  float v;
  memcpy(&v, &u, sizeof v);
  return v;
}

static const unsigned char *record(const char *bytes, size_t i) {
  return reinterpret_cast<const unsigned char *>(bytes) + i * kRecord;
}

/* The days of month m of year y (m from 1 to 12). */
static int32_t month_days(uint32_t y, uint32_t m) {
  static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return days[m - 1] + (m == 2 && leap);
}

static int64_t stamp_of_date(int32_t date) { return (int64_t(date) * 1000000) << 2; }

/*
** The reader's checks: each date a real YYYYMMDD from 1900 on, later than
** the one before, each amount finite. A date later than the last one and
** within its month needs no more (monthEnd: the last day of that month).
** *keep: the records up to lastStamp.
*/
static bool check_records(const char *bytes, size_t n, int64_t lastStamp, size_t *keep) {
  int32_t last = 0, monthEnd = 0;
  *keep = n;
  const unsigned char *rec = record(bytes, 0);
  for (size_t r = 0; r < n; r++, rec += kRecord) {
    int32_t date = le_int(rec);
    if (!(date > last && date <= monthEnd)) {
      uint32_t u = static_cast<uint32_t>(date), y = u / 10000, m = u / 100 % 100, d = u % 100;
      if (date < 19000101 || date > 99991231 || m < 1 || m > 12 || d < 1 ||
          static_cast<int32_t>(d) > month_days(y, m) || (r > 0 && date <= last))
        return false;
      monthEnd = date - static_cast<int32_t>(d) + month_days(y, m);
    }
    if (!std::isfinite(le_float(rec + 20))) return false;
    if (*keep == n && stamp_of_date(date) > lastStamp) *keep = r;
    last = date;
  }
  return true;
}

/*
** The volume ratios' classes, r = amount / (volume x close) over bars with
** a positive volume and close (the amount is finite, the product too, so
** no ratio is NaN), as oxel_detect_volume_unit counts them: exactly, with
** the reader's close, by two divisions a bar.
*/
static void count_ratios_exactly(const char *bytes, size_t n, size_t k[5]) {
  const unsigned char *rec = record(bytes, 0);
  for (size_t i = 0; i < n; i++, rec += kRecord) {
    int32_t c = le_int(rec + 16);
    uint32_t v = le32(rec + 24);
    if (c <= 0 || v == 0) continue;
    double r = static_cast<double>(le_float(rec + 20)) /
               (static_cast<double>(v) * (static_cast<double>(c) / 100.0));
    k[oxel_volume_ratio_class(r)]++;
  }
}

/* The counts of the bars whose ratio is below 0.5, at most 2, below 50, at most 200. */
struct RatioBounds {
  size_t all = 0, at[4] = {0, 0, 0, 0};
  size_t near = 0; /* ratios too near a bound to be placed without the division */
};

/*
** A ratio's place among the bounds without a division. r is 100 a / (v x)
** (x the close in hundredths) within a few ulps, and so is each bound t v x
** (t = 0.5, 2, 50, 200) computed here: where 100 a, made 1e-12 larger and
** 1e-12 smaller, lies on the same side of every bound, r lies on that side
** of each t. Should one ratio lie nearer (a crafted file), all are counted
** exactly.
*/
static inline void ratio_bounds(int32_t c, uint32_t v, float amount, RatioBounds *k) {
  size_t take = c > 0 && v != 0;
  double a = 100.0 * static_cast<double>(amount); /* exact */
  double p = static_cast<double>(v) * static_cast<double>(c);
  double below = a * (1 - 1e-12), above = a * (1 + 1e-12);
  double b0 = 0.5 * p, b1 = 2.0 * p, b2 = 50.0 * p, b3 = 200.0 * p;
  size_t h0 = above < b0, h1 = above <= b1, h2 = above < b2, h3 = above <= b3;
  size_t l = static_cast<size_t>(below < b0) + (below <= b1) + (below < b2) + (below <= b3);
  k->all += take;
  k->at[0] += take & h0, k->at[1] += take & h1, k->at[2] += take & h2, k->at[3] += take & h3;
  k->near += take & (l != h0 + h1 + h2 + h3);
}

/*
** Whether the open o may lie further than the limit from the close p
** before it (both hundredths, positive): the hundredths themselves move by
** more than 0.99 of the limit; the quotients' rounding is far below that.
** Then the reader's test is made on the reader's doubles.
*/
static inline bool jumps(int32_t p, int32_t o) {
  double dp = static_cast<double>(p), dop = static_cast<double>(o);
  return p > 0 && o > 0 && std::fabs(dop - dp) > 0.99 * kExRightsJump * dp &&
         oxel_price_jumps(p / 100.0, o / 100.0, kExRightsJump);
}

/* The host's double of a price in hundredths. */
static double host_price(int32_t x) {
  return static_cast<double>(static_cast<float>(static_cast<double>(x) * 0.01));
}

/*
** One pass over the records: the columns (the volume as it is, exactly),
** the prices' signs, the ratios, the jumps.
*/
template <bool kRatios>
static void make_columns(const char *bytes, DayFeed *f) {
  size_t n = f->bars;
  for (std::vector<double> *c :
       {&f->open, &f->high, &f->low, &f->close, &f->volume, &f->amount})
    c->resize(n);
  double *O = f->open.data(), *H = f->high.data(), *L = f->low.data(), *C = f->close.data(),
         *V = f->volume.data(), *A = f->amount.data();
  const unsigned char *rec = record(bytes, 0);
  int32_t sign = 0, before = 0;
  size_t jump = 0;
  RatioBounds k;
  for (size_t i = 0; i < n; i++, rec += kRecord) {
    int32_t o = le_int(rec + 4), h = le_int(rec + 8), l = le_int(rec + 12), c = le_int(rec + 16);
    float amount = le_float(rec + 20);
    uint32_t v = le32(rec + 24);
    sign |= o | h | l | c;
    O[i] = host_price(o), H[i] = host_price(h), L[i] = host_price(l), C[i] = host_price(c);
    A[i] = static_cast<double>(amount);
    V[i] = static_cast<double>(v);
    if (i > 0 && jumps(before, o)) jump = i;
    before = c;
    if (kRatios) ratio_bounds(c, v, amount, &k);
  }
  f->negative = sign < 0;
  f->jump = jump;
  size_t *to = f->ratioClasses;
  for (int j = 0; j < 5; j++) to[j] = 0;
  if (!kRatios) return;
  if (k.near > 0) {
    count_ratios_exactly(bytes, n, to);
    return;
  }
  to[0] = k.at[0], to[1] = k.at[1] - k.at[0], to[2] = k.at[2] - k.at[1];
  to[3] = k.at[3] - k.at[2], to[4] = k.all - k.at[3];
}

bool oxel_day_feed(const char *bytes, size_t size, int64_t lastStamp, bool ratios, DayFeed *out) {
  size_t n = size / kRecord;
  if (size == 0 || size % kRecord != 0 || !check_records(bytes, n, lastStamp, &out->bars))
    return false;
  if (ratios)
    make_columns<true>(bytes, out);
  else
    make_columns<false>(bytes, out);
  return true;
}

void oxel_day_feed_volume(VolumeUnit unit, DayFeed *out) {
  double *V = out->volume.data();
  size_t n = out->volume.size();
  if (unit == VolumeUnit::Shares)
    for (size_t i = 0; i < n; i++) V[i] = static_cast<double>(static_cast<float>(V[i] / kSharesPerLot));
  else
    for (size_t i = 0; i < n; i++) V[i] = static_cast<double>(static_cast<float>(V[i]));
}

double oxel_day_close(const char *bytes, size_t i) {
  return le_int(record(bytes, i) + 16) / 100.0;
}

int64_t oxel_day_stamp(const char *bytes, size_t i) {
  return stamp_of_date(le_int(record(bytes, i)));
}
