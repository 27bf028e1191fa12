/*
** day_feed_test.cpp: the scan's one-pass decoding of the host's daily files
** against the plain path it replaces: oxel_read_day, then the host's doubles
** of each column (oxel_host_doubles), the volume ratios' classes as
** oxel_detect_volume_unit counts them, the negative-price note and
** oxel_price_jump, bit for bit. The records: the bundled daily bars, and
** crafted ones (random prices over the whole int32 range, zero, negative
** and extreme prices, random float amounts with subnormals, infinities and
** NaN, ratios exactly on the unit bounds, jumps on the 35 % line, bad and
** unordered dates, a truncated tail), read whole and cut at as-of stamps,
** eight records at a time (AVX2, where it runs), four and one. One DayFeed
** serves every case, as a scan's worker keeps it.
*/
#include "io/bars.h"
#include "io/day_feed.h"
#include "io/ex_rights.h"
#include "io/feed.h"
#include "io/read.h"
#include "io/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct Rec {
  int32_t date, open, high, low, close; /* prices in hundredths */
  float amount;
  uint32_t volume;
};

void put32(std::string *out, uint32_t u) {
  for (int b = 0; b < 4; b++) out->push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
}

std::string bytes_of(const std::vector<Rec> &recs) {
  std::string out;
  for (const Rec &r : recs) {
    uint32_t a;
    memcpy(&a, &r.amount, 4);
    for (int32_t v : {r.date, r.open, r.high, r.low, r.close}) put32(&out, static_cast<uint32_t>(v));
    put32(&out, a);
    put32(&out, r.volume);
    put32(&out, 0);
  }
  return out;
}

/* Consecutive calendar days from 2023-12-27 on: month and year ends, 2024-02-29. */
std::vector<int32_t> days(size_t n) {
  static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<int32_t> d;
  int y = 2023, m = 12, day = 27;
  while (d.size() < n) {
    d.push_back(y * 10000 + m * 100 + day);
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (++day > mdays[m - 1] + (m == 2 && leap)) day = 1, m++;
    if (m > 12) m = 1, y++;
  }
  return d;
}

bool same_bits(const double *a, const double *b, size_t n) {
  return n == 0 || memcmp(a, b, n * sizeof(double)) == 0;
}

/* The plain path's counts of the volume ratios' classes. */
void plain_classes(const InstrumentBars &b, size_t k[5]) {
  for (int j = 0; j < 5; j++) k[j] = 0;
  for (size_t i = 0; i < b.close.size(); i++) {
    double v = b.volume[i], c = b.close[i], a = b.amount[i];
    if (!(v > 0) || !(c > 0) || !std::isfinite(a) || !std::isfinite(v * c)) continue;
    k[oxel_volume_ratio_class(a / (v * c))]++;
  }
}

void cut(InstrumentBars *b, size_t n) {
  b->dates.stamps.resize(n);
  for (std::vector<double> *c : {&b->open, &b->high, &b->low, &b->close, &b->volume, &b->amount})
    c->resize(n);
}

/* The day feed of bytes (cut at lastStamp) against the plain path. */
void expect_plain(const std::string &bytes, int64_t lastStamp, DayFeed *f) {
  InstrumentBars bars;
  std::string err;
  bool plain = oxel_read_day("t.day", bytes, &bars, &err);
  for (int step = 0; step < 6; step++) {
    bool ratios = step % 2;
    const int lanes[3] = {0, 4, 1}; /* eight at a time where AVX2 runs, four, one */
    f->lanes = lanes[step / 2];
    SCOPED_TRACE(testing::Message() << "lanes " << f->lanes);
    ASSERT_EQ(oxel_day_feed(bytes.data(), bytes.size(), lastStamp, ratios, f), plain) << err;
    if (!plain) return;
    const std::vector<int64_t> &st = bars.dates.stamps;
    size_t keep = static_cast<size_t>(std::upper_bound(st.begin(), st.end(), lastStamp) - st.begin());
    InstrumentBars kept = bars;
    cut(&kept, keep);
    ASSERT_EQ(f->bars, keep);
    const std::vector<double> *got[5] = {&f->open, &f->high, &f->low, &f->close, &f->amount};
    const BarColumn cols[5] = {BarColumn::Open, BarColumn::High, BarColumn::Low, BarColumn::Close,
                               BarColumn::Amount};
    for (int k = 0; k < 5; k++) {
      std::vector<double> want = oxel_host_doubles(kept, VolumeUnit::Auto, cols[k]);
      ASSERT_EQ(got[k]->size(), keep);
      EXPECT_TRUE(same_bits(got[k]->data(), want.data(), keep)) << oxel_column_name(cols[k]);
    }
    EXPECT_EQ(f->negative, !oxel_negative_price_note(kept).empty());
    EXPECT_EQ(f->jump, oxel_price_jump(kept, keep, kExRightsJump, nullptr));
    for (size_t i = 0; i < keep; i++) {
      double close = oxel_day_close(bytes.data(), i);
      ASSERT_TRUE(same_bits(&close, &kept.close[i], 1)) << i;
      ASSERT_EQ(oxel_day_stamp(bytes.data(), i), kept.dates.stamps[i]) << i;
    }
    size_t want[5];
    plain_classes(kept, want);
    for (int j = 0; j < 5; j++) EXPECT_EQ(f->ratioClasses[j], ratios ? want[j] : 0) << j;
    VolumeUnit u = VolumeUnit::Auto;
    if (ratios && oxel_volume_unit_of_classes(f->ratioClasses, &u)) {
      EXPECT_EQ(u, oxel_detect_volume_unit(kept, nullptr));
    }
    /* the volume last: it is made in place */
    std::vector<double> asIs = f->volume;
    for (VolumeUnit unit : {VolumeUnit::Shares, VolumeUnit::Lots, VolumeUnit::Auto}) {
      f->volume = asIs;
      oxel_day_feed_volume(unit, f);
      std::vector<double> v = oxel_host_doubles(kept, unit, BarColumn::Volume);
      ASSERT_EQ(f->volume.size(), keep);
      EXPECT_TRUE(same_bits(f->volume.data(), v.data(), keep)) << oxel_volume_unit_name(unit);
    }
  }
}

/* Whole, and cut before the first bar, at a bar, between two and after the last. */
void expect_plain_cuts(const std::vector<Rec> &recs, DayFeed *f) {
  std::string bytes = bytes_of(recs);
  expect_plain(bytes, std::numeric_limits<int64_t>::max(), f);
  if (recs.empty()) return;
  auto stamp = [](int32_t date) { return int64_t(date) * 1000000 * 4; };
  int32_t mid = recs[recs.size() / 2].date;
  for (int64_t at : {stamp(recs[0].date) - 1, stamp(mid), stamp(mid) + 1,
                     stamp(recs.back().date) + 100})
    expect_plain(bytes, at, f);
}

Rec rec(int32_t date, int32_t o, int32_t h, int32_t l, int32_t c, float amount, uint32_t v) {
  return {date, o, h, l, c, amount, v};
}

} // namespace

TEST(DayFeed, BundledBarsAsTheirDailyFile) {
  DayFeed f;
  for (const char *name : {"600000.SH.day.csv", "000151.SZ.day.csv"}) {
    SCOPED_TRACE(name);
    InstrumentBars b;
    std::string err;
    ASSERT_TRUE(oxel_read_bars(std::string(OXEL_DATA_DIR) + "/" + name, &b, &err)) << err;
    std::vector<Rec> recs;
    for (size_t i = 0; i < b.close.size(); i++) {
      auto cents = [](double x) { return static_cast<int32_t>(std::llround(x * 100)); };
      int32_t date = static_cast<int32_t>(b.dates.stamps[i] >> 2) / 1000000;
      recs.push_back(rec(date, cents(b.open[i]), cents(b.high[i]), cents(b.low[i]),
                         cents(b.close[i]), static_cast<float>(b.amount[i]),
                         static_cast<uint32_t>(b.volume[i])));
    }
    ASSERT_GT(recs.size(), 500u);
    expect_plain_cuts(recs, &f);
    /* the same volume in lots: the ratios near 100 */
    for (Rec &r : recs) r.volume /= 100;
    expect_plain_cuts(recs, &f);
  }
}

TEST(DayFeed, RandomRecordsOverTheWholeRange) {
  std::mt19937 engine(24);
  auto rng = [&engine]() { return static_cast<uint32_t>(engine()); };
  DayFeed f;
  std::vector<int32_t> d = days(3000);
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    size_t n = 1 + rng() % d.size();
    std::vector<Rec> recs;
    for (size_t i = 0; i < n; i++) {
      auto price = [&]() -> int32_t {
        switch (rng() % 6) {
        case 0: return static_cast<int32_t>(rng()); /* any int32, negative too */
        case 1: return static_cast<int32_t>(rng() % 3) - 1;
        case 2: return round % 2 ? INT32_MAX - static_cast<int32_t>(rng() % 3) : INT32_MIN;
        default: return 1000 + static_cast<int32_t>(rng() % 2000);
        }
      };
      uint32_t bits = rng();
      float amount;
      memcpy(&amount, &bits, 4);
      if (!std::isfinite(amount) || rng() % 2) amount = static_cast<float>(rng() % 100000) * 37.5f;
      if (rng() % 50 == 0) amount = std::numeric_limits<float>::denorm_min() * float(rng() % 9);
      if (rng() % 50 == 0) amount = std::numeric_limits<float>::max();
      if (rng() % 50 == 0) amount = -0.0f;
      uint32_t volume = rng() % 4 == 0 ? rng() : rng() % 3 == 0 ? 0 : 100 + rng() % 5000;
      int32_t close = price();
      recs.push_back(rec(d[i], round % 3 ? std::abs(price() % 3000) + 1 : price(), price(),
                         price(), round % 3 ? std::abs(close % 3000) + 1 : close, amount, volume));
    }
    expect_plain_cuts(recs, &f);
  }
}

TEST(DayFeed, RatiosOnTheUnitBoundsAndJumpsOnTheLine) {
  DayFeed f;
  std::vector<int32_t> d = days(64);
  /* amount / (volume x close) exactly 0.5, 2, 50, 200 and a float either side */
  std::vector<Rec> recs;
  for (float t : {0.5f, 2.0f, 50.0f, 200.0f}) {
    for (float a : {t, std::nextafter(t, 0.0f), std::nextafter(t, 1e9f)}) {
      recs.push_back(rec(d[recs.size()], 100, 100, 100, 100, a, 1));
      recs.push_back(rec(d[recs.size()], 2500, 2500, 2500, 2500, a * 250, 10));
    }
  }
  /* and within a float's rounding of a bound: a volume of 2^24 + 1 is no float */
  for (float t : {0.5f, 2.0f, 50.0f, 200.0f})
    for (uint32_t v : {16777215u, 16777217u, 16777219u})
      recs.push_back(rec(d[recs.size()], 100, 100, 100, 100, t * 16777216.0f, v));
  for (size_t k = 0; k < recs.size(); k++) {
    SCOPED_TRACE(k);
    expect_plain_cuts({recs[k]}, &f); /* each alone: its class decides */
  }
  expect_plain_cuts(recs, &f);
  /* an open 35 % from the close before, and a hundredth either side; a close of 0 */
  std::vector<Rec> jumps;
  for (int32_t open : {13500, 13499, 13501, 6500, 6501, 6499, 10000}) {
    jumps.push_back(rec(d[jumps.size()], 10000, 10000, 10000, 10000, 1e6f, 1000));
    jumps.push_back(rec(d[jumps.size()], open, open, open, 10000, 1e6f, 1000));
  }
  for (size_t k = 0; k + 1 < jumps.size(); k += 2)
    expect_plain_cuts({jumps[k], jumps[k + 1]}, &f);
  expect_plain_cuts(jumps, &f);
  jumps[6].close = 0, jumps[7].open = 0;
  expect_plain_cuts(jumps, &f);
}

TEST(DayFeed, RefusesWhatTheReaderRefuses) {
  DayFeed f;
  std::vector<int32_t> d = days(40);
  std::vector<Rec> good;
  for (int32_t date : d) good.push_back(rec(date, 1000, 1100, 900, 1050, 5e5f, 5000));
  struct Fault {
    size_t at;
    int32_t date;
    float amount;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  const Fault faults[] = {
      {0, 0, 1},         {0, 18991231, 1}, {0, 100000101, 1}, {3, 20230229, 1},
      {3, 20230431, 1},  {3, 20231232, 1}, {3, 20231300, 1},  {3, 20240100, 1},
      {5, -1, 1},        {0, 0, nan},      {7, 0, inf},       {39, 0, -inf},
      {39, 0, nan},      {20, 0, 1},       {20, 0, 1}, /* see below: equal, earlier */
  };
  for (size_t k = 0; k < sizeof faults / sizeof faults[0]; k++) {
    SCOPED_TRACE(k);
    std::vector<Rec> recs = good;
    const Fault &x = faults[k];
    if (x.date != 0) recs[x.at].date = x.date;
    if (x.amount != 1) recs[x.at].amount = x.amount;
    if (k == 13) recs[x.at].date = recs[x.at - 1].date;     /* the same day again */
    if (k == 14) recs[x.at].date = recs[x.at - 2].date; /* a day before */
    expect_plain_cuts(recs, &f);
  }
  /* a valid leap day, a truncated tail, nothing at all */
  std::vector<Rec> leap = {rec(20240228, 1, 1, 1, 1, 1, 1), rec(20240229, 1, 1, 1, 1, 1, 1),
                           rec(20240301, 1, 1, 1, 1, 1, 1)};
  expect_plain_cuts(leap, &f);
  std::string bytes = bytes_of(good);
  for (size_t drop : {1u, 16u, 31u}) expect_plain(bytes.substr(0, bytes.size() - drop), 0, &f);
  expect_plain("", std::numeric_limits<int64_t>::max(), &f);
}

/*
** The pass takes records four at a time in lanes: each kind of event (a
** negative price, a jump, a ratio on a bound, a fault in a date or an
** amount, a month's end) at every place within a block and in the tail,
** and random records whose amounts are any float bits, NaN and infinities
** included, with every tail length.
*/
TEST(DayFeed, EveryPlaceInTheLanes) {
  DayFeed f;
  std::vector<int32_t> d = days(80);
  using Edit = void (*)(std::vector<Rec> &, size_t);
  const Edit edits[] = {
      [](std::vector<Rec> &r, size_t k) { r[k].low = -1; },
      [](std::vector<Rec> &r, size_t k) { r[k].open = INT32_MIN; },
      [](std::vector<Rec> &r, size_t k) { r[k].open = r[k].high = 1350 * 3; }, /* 35 % up */
      [](std::vector<Rec> &r, size_t k) { r[k].open = 1350 * 2 + 1; },        /* just under */
      [](std::vector<Rec> &r, size_t k) { r[k].open = 0, r[k].close = 0; },
      [](std::vector<Rec> &r, size_t k) { r[k].amount = 0.5f * 5000 * 30.0f; }, /* on 0.5 */
      [](std::vector<Rec> &r, size_t k) { r[k].amount = 200.0f * 5000 * 30.0f; },
      [](std::vector<Rec> &r, size_t k) { r[k].volume = 0, r[k].amount = -1; },
      [](std::vector<Rec> &r, size_t k) { r[k].volume = UINT32_MAX; },
      [](std::vector<Rec> &r, size_t k) { r[k].amount = std::numeric_limits<float>::denorm_min(); },
      [](std::vector<Rec> &r, size_t k) { r[k].amount = std::numeric_limits<float>::quiet_NaN(); },
      [](std::vector<Rec> &r, size_t k) { r[k].amount = -std::numeric_limits<float>::infinity(); },
      [](std::vector<Rec> &r, size_t k) { r[k].date = k > 0 ? r[k - 1].date : 0; },
      [](std::vector<Rec> &r, size_t k) { r[k].date = 20240230; },
      [](std::vector<Rec> &r, size_t k) { r[k].date = 20240132; }, /* a day past January */
      [](std::vector<Rec> &r, size_t k) { /* a month from here on skipped */
        for (size_t j = k; j < r.size(); j++) r[j].date += 100;
      },
  };
  for (size_t n : {1u, 3u, 4u, 5u, 8u, 11u, 13u, 17u}) {
    for (size_t e = 0; e < sizeof edits / sizeof edits[0]; e++) {
      for (size_t k = 0; k < n; k++) {
        SCOPED_TRACE(testing::Message() << n << " bars, edit " << e << " at " << k);
        std::vector<Rec> recs;
        for (size_t i = 0; i < n; i++) /* a ratio of 1 (shares): 3000 x 5000 x 30 */
          recs.push_back(rec(d[i + 20], 3000, 3100, 2900, 3000, 1.5e5f, 5000));
        edits[e](recs, k);
        expect_plain_cuts(recs, &f);
      }
    }
  }
  std::mt19937 engine(2024);
  auto rng = [&engine]() { return static_cast<uint32_t>(engine()); };
  std::vector<int32_t> many = days(700);
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE(round);
    size_t n = 600 + static_cast<size_t>(round % 8);
    std::vector<Rec> recs;
    int32_t close = 2000;
    for (size_t i = 0; i < n; i++) {
      uint32_t bits = rng();
      float amount;
      memcpy(&amount, &bits, 4);
      /* one in ten bits as they come (NaN and infinities refuse the file); else a ratio near 1 */
      if (rng() % 10 != 0 || (round % 2 && !std::isfinite(amount)))
        amount = static_cast<float>(close) * 3000.0f * (0.8f + static_cast<float>(rng() % 400) * 0.001f);
      int32_t open = rng() % 40 == 0 ? close * 3 / 2 : close + static_cast<int32_t>(rng() % 21) - 10;
      close = std::max(1, close + static_cast<int32_t>(rng() % 41) - 20);
      recs.push_back(rec(many[i], open, std::max(open, close) + 5, std::min(open, close) - 5,
                         close, amount, rng() % 30 == 0 ? 0 : 3000));
    }
    if (round % 5 == 0) recs[rng() % n].volume = 100 + rng() % 50; /* a ratio near 30 */
    expect_plain_cuts(recs, &f);
    std::string bytes = bytes_of(recs);
    expect_plain(bytes.substr(0, bytes.size() - 1 - rng() % 31), INT64_MAX, &f);
  }
}

/*
** A price's host float is made as float(x * 0.01), a volume in shares as
** float(v * 0.01): the same as float(x / 100.0) for an int32 x or a uint32 v.
*/
TEST(DayFeed, HundredthsByProductAreTheQuotientsFloats) {
  /* every one was checked once; here all below 2^22 and a stride over the rest */
  for (int64_t x = INT32_MIN; x <= UINT32_MAX; x += (std::llabs(x) < (1 << 22) ? 1 : 997)) {
    double v = static_cast<double>(x);
    ASSERT_EQ(static_cast<float>(v * 0.01), static_cast<float>(v / 100.0)) << x;
  }
}
