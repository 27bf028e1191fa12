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
** between two floats); so is a volume in shares fed in lots, float(v / 100)
** for every uint32 v (checked too). The close the volume ratio and the jump
** are taken from is the reader's own x / 100.0.
*/
#include "io/day_feed.h"

#include "io/bars.h"
#include "io/ex_rights.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

static int64_t stamp_of_date(int32_t date) { return int64_t(date) * 1000000 * 4; }

/*
** The reader's checks of a date: a real YYYYMMDD from 1900 on, later than
** the one before (last; 0 before the first). A date later than the last
** one and within its month needs no more (monthEnd: the last day of that
** month, which a date that starts a month sets).
*/
static inline bool date_follows(int32_t date, int32_t last, int32_t *monthEnd) {
  if (date > last && date <= *monthEnd) return true;
  uint32_t u = static_cast<uint32_t>(date), y = u / 10000, m = u / 100 % 100, d = u % 100;
  if (date < 19000101 || date > 99991231 || m < 1 || m > 12 || d < 1 ||
      static_cast<int32_t>(d) > month_days(y, m) || date <= last)
    return false;
  *monthEnd = date - static_cast<int32_t>(d) + month_days(y, m);
  return true;
}

/* The reader's checks of every record (the dates, each amount finite); *keep: those up to lastStamp. */
static bool check_records(const char *bytes, size_t n, int64_t lastStamp, size_t *keep) {
  int32_t last = 0, monthEnd = 0;
  *keep = n;
  const unsigned char *rec = record(bytes, 0);
  for (size_t r = 0; r < n; r++, rec += kRecord) {
    int32_t date = le_int(rec);
    if (!date_follows(date, last, &monthEnd) || !std::isfinite(le_float(rec + 20))) return false;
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

/*
** A ratio's place among the bounds without a division, in floats. r is
** 100 a / (v x) (x the close in hundredths) within a few ulps of double,
** and the floats computed here, 100 a and each bound t v x (t = 0.5, 2, 50,
** 200), are within 3e-7 of theirs wherever a ratio can come near a bound
** (there 100 a is no subnormal: v x >= 1): where 100 a, made 1e-5 larger
** and 1e-5 smaller, lies on the same side of every bound, r lies on that
** side of each t. Should one ratio lie nearer, all are counted exactly. A
** chunk's bars at a time, from 100 a (NaN for a bar without a ratio: it
** then lies below no bound) and v x, in lanes.
*/
struct RatioBounds {
  /* the bars whose ratio is below 0.5, at most 2, below 50, at most 200; near a bound */
  double at[4] = {0, 0, 0, 0}, near = 0;
};

static void ratio_bounds(const float *a, const float *p, size_t n, RatioBounds *k) {
  float at0 = 0, at1 = 0, at2 = 0, at3 = 0, near = 0; /* at most a chunk: exact */
  for (size_t i = 0; i < n; i++) {
    float below = a[i] * (1 - 1e-5f), above = a[i] * (1 + 1e-5f);
    float b0 = 0.5f * p[i], b1 = 2.0f * p[i], b2 = 50.0f * p[i], b3 = 200.0f * p[i];
    float h0 = above < b0 ? 1.0f : 0.0f, h1 = above <= b1 ? 1.0f : 0.0f,
          h2 = above < b2 ? 1.0f : 0.0f, h3 = above <= b3 ? 1.0f : 0.0f;
    float l0 = below < b0 ? 1.0f : 0.0f, l1 = below <= b1 ? 1.0f : 0.0f,
          l2 = below < b2 ? 1.0f : 0.0f, l3 = below <= b3 ? 1.0f : 0.0f;
    at0 += h0, at1 += h1, at2 += h2, at3 += h3;
    near += (l0 + l1 + l2 + l3) - (h0 + h1 + h2 + h3);
  }
  k->at[0] += static_cast<double>(at0), k->at[1] += static_cast<double>(at1);
  k->at[2] += static_cast<double>(at2), k->at[3] += static_cast<double>(at3);
  k->near += static_cast<double>(near);
}

/*
** Whether the open o may lie further than the limit from the close p
** before it (both hundredths, positive): the hundredths themselves move by
** more than 0.99 of the limit; the quotients' rounding is far below that.
** Then the reader's test is made on the reader's doubles.
*/
static inline bool jumps(int32_t p, int32_t o) {
  double dp = static_cast<double>(p), dop = static_cast<double>(o);
  bool far = (p > 0) & (o > 0) & (std::fabs(dop - dp) > 0.99 * kExRightsJump * dp);
  return far && oxel_price_jumps(p / 100.0, o / 100.0, kExRightsJump);
}

/* The host's double of a price in hundredths. */
static double host_price(int32_t x) {
  return static_cast<double>(static_cast<float>(static_cast<double>(x) * 0.01));
}

/*
** One pass over the records: the columns (the volume as it is, exactly),
** the prices' signs, the ratios, the jumps.
*/
template <bool kRatios, bool kCheck>
static bool make_columns(const char *bytes, DayFeed *f) {
  size_t n = f->bars;
  for (std::vector<double> *c :
       {&f->open, &f->high, &f->low, &f->close, &f->volume, &f->amount})
    c->resize(n);
  double *O = f->open.data(), *H = f->high.data(), *L = f->low.data(), *C = f->close.data(),
         *V = f->volume.data(), *A = f->amount.data();
  const unsigned char *rec = record(bytes, 0);
  int32_t sign = 0, before = 0;
  size_t jump = 0, all = 0;
  RatioBounds k;
  const size_t kChunk = 256;
  float ra[kChunk], rp[kChunk];
  int32_t last = 0, monthEnd = 0;
  bool finite = true;
  for (size_t i = 0; i < n; i++, rec += kRecord) {
    int32_t o = le_int(rec + 4), h = le_int(rec + 8), l = le_int(rec + 12), c = le_int(rec + 16);
    float amount = le_float(rec + 20);
    if (kCheck) {
      int32_t date = le_int(rec);
      if (!date_follows(date, last, &monthEnd)) return false;
      last = date;
      finite &= std::isfinite(amount);
    }
    uint32_t v = le32(rec + 24);
    sign |= o | h | l | c;
    O[i] = host_price(o), H[i] = host_price(h), L[i] = host_price(l), C[i] = host_price(c);
    A[i] = static_cast<double>(amount);
    V[i] = static_cast<double>(v);
    if (jumps(before, o)) jump = i; /* never at bar 0: no close before it */
    before = c;
    if (kRatios) {
      bool take = c > 0 && v != 0;
      all += take;
      ra[i % kChunk] = take ? 100.0f * amount : std::numeric_limits<float>::quiet_NaN();
      rp[i % kChunk] = static_cast<float>(v) * static_cast<float>(c);
      if (i % kChunk == kChunk - 1 || i + 1 == n) ratio_bounds(ra, rp, i % kChunk + 1, &k);
    }
  }
  if (!finite) return false;
  f->negative = sign < 0;
  f->jump = jump;
  size_t *to = f->ratioClasses;
  for (int j = 0; j < 5; j++) to[j] = 0;
  if (!kRatios) return true;
  if (k.near > 0) {
    count_ratios_exactly(bytes, n, to);
    return true;
  }
  size_t at[4];
  for (int j = 0; j < 4; j++) at[j] = static_cast<size_t>(k.at[j]); /* counts, exact in double */
  to[0] = at[0], to[1] = at[1] - at[0], to[2] = at[2] - at[1], to[3] = at[3] - at[2];
  to[4] = all - at[3];
  return true;
}

/* Without a cut, the records are checked in the pass that decodes them. */
bool oxel_day_feed(const char *bytes, size_t size, int64_t lastStamp, bool ratios, DayFeed *out) {
  size_t n = size / kRecord;
  if (size == 0 || size % kRecord != 0) return false;
  if (lastStamp == INT64_MAX) {
    out->bars = n;
    return ratios ? make_columns<true, true>(bytes, out) : make_columns<false, true>(bytes, out);
  }
  if (!check_records(bytes, n, lastStamp, &out->bars)) return false;
  return ratios ? make_columns<true, false>(bytes, out) : make_columns<false, false>(bytes, out);
}

void oxel_day_feed_volume(VolumeUnit unit, DayFeed *out) {
  double *V = out->volume.data();
  size_t n = out->volume.size();
  if (unit == VolumeUnit::Shares)
    for (size_t i = 0; i < n; i++) V[i] = static_cast<double>(static_cast<float>(V[i] * 0.01));
  else
    for (size_t i = 0; i < n; i++) V[i] = static_cast<double>(static_cast<float>(V[i]));
}

double oxel_day_close(const char *bytes, size_t i) {
  return le_int(record(bytes, i) + 16) / 100.0;
}

int64_t oxel_day_stamp(const char *bytes, size_t i) {
  return stamp_of_date(le_int(record(bytes, i)));
}
