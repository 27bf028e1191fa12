/*
** feed_test.cpp: from bars to the host's floats: the volume unit, its
** detection on real data, the single rounding, and the safe float
** conversion; and the writers (CSV round trip, JSON, all-or-nothing files).
*/
#include "io/read.h"
#include "emu_support.h"
#include "io/feed.h"
#include "support/same_bits.h"
#include "io/write.h"

#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

InstrumentBars read_data(const char *file) {
  InstrumentBars b;
  std::string err;
  EXPECT_TRUE(oxel_read_bars(std::string(OXEL_DATA_DIR) + "/" + file, &b, &err)) << err;
  return b;
}

InstrumentBars tiny_bars(std::vector<double> volume, std::vector<double> close,
                         std::vector<double> amount) {
  InstrumentBars b;
  b.source = "tiny";
  for (size_t i = 0; i < volume.size(); i++) b.dates.push_back("2024-01-" + std::to_string(10 + i));
  b.volume = volume, b.close = close, b.amount = amount;
  b.open = b.high = b.low = close;
  return b;
}

/* The bundled data count volume in shares (data/README.md). */
TEST(VolumeUnit, DetectedOnTheBundledData) {
  for (const char *f : {"600000.SH.day.csv", "000151.SZ.day.csv", "600000.SH.1min.csv"}) {
    InstrumentBars b = read_data(f);
    double ratio = 0;
    EXPECT_EQ(oxel_detect_volume_unit(b, &ratio), VolumeUnit::Shares) << f << " ratio " << ratio;
    /* The same bars with volume in lots. */
    for (double &v : b.volume) v /= 100;
    EXPECT_EQ(oxel_detect_volume_unit(b, &ratio), VolumeUnit::Lots) << f << " ratio " << ratio;
    /* Neither: an amount in thousands. */
    for (double &a : b.amount) a /= 1000;
    EXPECT_EQ(oxel_detect_volume_unit(b, &ratio), VolumeUnit::Auto) << f << " ratio " << ratio;
  }
}

TEST(VolumeUnit, MedianSkipsBarsThatSayNothing) {
  /* Ratios 1, 1.1, 0.9 (median 1); zero volume, NaN amount and zero close are skipped. */
  InstrumentBars b = tiny_bars({100, 100, 100, 0, 100, 100}, {10, 10, 10, 10, 10, 0},
                               {1000, 1100, 900, 5, NAN, 7});
  EXPECT_DOUBLE_EQ(oxel_volume_ratio(b), 1.0);
  /* An even count takes the mean of the middle two: ratios 1, 2, 3, 100 give 2.5. */
  InstrumentBars e = tiny_bars({1, 1, 1, 1}, {1, 1, 1, 1}, {100, 3, 1, 2});
  EXPECT_DOUBLE_EQ(oxel_volume_ratio(e), 2.5);
  InstrumentBars none = tiny_bars({0, 0}, {1, 1}, {1, 1});
  EXPECT_TRUE(std::isnan(oxel_volume_ratio(none)));
  EXPECT_EQ(oxel_detect_volume_unit(none, nullptr), VolumeUnit::Auto);
}

/*
** Shares are divided by 100 in double and rounded to float once. Rounding
** the count to float first and then dividing gives another float for some
** counts; the test finds such a count and checks that the feed takes the
** once-rounded value.
*/
TEST(HostFeed, SharesDividedBeforeTheOneRounding) {
  double v = 0;
  for (double x = 16777217; x < 16777217 + 100000; x += 1) {
    float once = static_cast<float>(x / 100);
    float twice = static_cast<float>(static_cast<double>(static_cast<float>(x)) / 100);
    if (once != twice) {
      v = x;
      break;
    }
  }
  ASSERT_NE(v, 0) << "no count found where double rounding differs";
  InstrumentBars b = tiny_bars({v, 1000}, {10, 10.5}, {v * 10, 10500});
  HostFeed shares, lots;
  std::string err;
  ASSERT_TRUE(oxel_host_feed(b, VolumeUnit::Shares, BarColumn::Volume, &shares, &err)) << err;
  ASSERT_TRUE(oxel_host_feed(b, VolumeUnit::Lots, BarColumn::Close, &lots, &err)) << err;
  EXPECT_EQ(shares.n, 2);
  EXPECT_EQ(shares.volume[0], static_cast<float>(v / 100));
  EXPECT_NE(shares.volume[0], static_cast<float>(static_cast<double>(static_cast<float>(v)) / 100));
  EXPECT_EQ(shares.volume[1], 10.0f);
  EXPECT_EQ(lots.volume[1], 1000.0f);
  /* The request series is in the units fed to function 2. */
  EXPECT_EQ(shares.req, shares.volume);
  EXPECT_EQ(lots.req, lots.close);
  EXPECT_EQ(shares.amount[1], 10500.0f);
  EXPECT_EQ(shares.open[1], 10.5f);
}

TEST(HostFeed, FloatConversionIsSafeForAnyDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  const double limit = 0x1.ffffffp127; /* halfway between FLT_MAX and 2^128 */
  struct {
    double in;
    float want;
  } cases[] = {
      {1e300, INFINITY},
      {-1e300, -INFINITY},
      {inf, INFINITY},
      {-inf, -INFINITY},
      {static_cast<double>(FLT_MAX), FLT_MAX},
      {std::nextafter(limit, 0.0), FLT_MAX},
      {limit, INFINITY},
      {-std::nextafter(limit, 0.0), -FLT_MAX},
      {0.1, 0.1f},
      {1e-50, 0.0f},
      {static_cast<double>(std::numeric_limits<float>::denorm_min()),
       std::numeric_limits<float>::denorm_min()},
  };
  for (const auto &c : cases) EXPECT_EQ(oxel_to_float(c.in), c.want) << c.in;
  EXPECT_TRUE(std::isnan(oxel_to_float(NAN)));
  EXPECT_TRUE(std::signbit(oxel_to_float(-0.0)));

  /* A CSV may hold numbers far beyond the float range. */
  InstrumentBars b = tiny_bars({1e300, 1}, {-1e300, 1}, {1e39, 1});
  HostFeed f;
  std::string err;
  ASSERT_TRUE(oxel_host_feed(b, VolumeUnit::Shares, BarColumn::Volume, &f, &err)) << err;
  EXPECT_EQ(f.volume[0], INFINITY);
  EXPECT_EQ(f.close[0], -INFINITY);
  EXPECT_EQ(f.amount[0], INFINITY);
}

/*
** The feed against the plain rule, oxel_to_float of each value (volume in
** shares divided by 100 first), on random doubles of every kind, for every
** request column and unit, on a short history and on one long enough to be
** converted on threads: the very same floats, the request series its column's.
*/
TEST(HostFeed, EveryColumnIsThePlainConversion) {
  std::mt19937_64 rng(5);
  auto any_double = [&rng]() {
    const double special[] = {
        0.0,   -0.0, NAN, INFINITY, -INFINITY, 1e300, -1e39, 0x1.ffffffp127, 3.4028235677973366e38,
        1e-320};
    uint64_t bits = rng();
    double d;
    memcpy(&d, &bits, sizeof d);
    switch (rng() % 4) {
    case 0: return special[rng() % 10];
    case 1: return d;
    default: return static_cast<double>(rng() % 100000000) / 1000;
    }
  };
  for (size_t n : {5u, 70001u}) {
    InstrumentBars b;
    for (size_t i = 0; i < n; i++) {
      b.dates.stamps.push_back(static_cast<int64_t>(i));
      for (std::vector<double> *c : {&b.open, &b.high, &b.low, &b.close, &b.volume, &b.amount})
        c->push_back(any_double());
    }
    const std::vector<double> *cols[6] = {&b.open, &b.high, &b.low, &b.close, &b.volume, &b.amount};
    for (VolumeUnit unit : {VolumeUnit::Shares, VolumeUnit::Lots}) {
      for (int r = 0; r < 6; r++) {
        HostFeed f;
        std::string err;
        ASSERT_TRUE(oxel_host_feed(b, unit, static_cast<BarColumn>(r), &f, &err)) << err;
        const std::vector<float> *got[6] = {&f.open,  &f.high,   &f.low,
                                            &f.close, &f.volume, &f.amount};
        for (int k = 0; k < 6; k++) {
          std::vector<float> want;
          for (double x : *cols[k])
            want.push_back(oxel_to_float(k == 4 && unit == VolumeUnit::Shares ? x / 100 : x));
          ASSERT_TRUE(same_bits(
              std::string("column ") + oxel_column_name(static_cast<BarColumn>(k)), *got[k], want))
              << n << " bars";
        }
        ASSERT_TRUE(same_bits("the request series", f.req, *got[r])) << n << " bars";
      }
    }
  }
}

/*
** A column of ordinary prices with one value at the edge of the float
** range (or beyond it, or NaN) anywhere: the columns of the feed and the
** host's doubles are the plain conversion of each value, whether the
** column is converted the quick way (every value surely within the range)
** or value by value. Volume in shares too, where the value divided by 100
** is what must fit.
*/
TEST(HostFeed, OneValueAtTheFloatRangesEdge) {
  const double edges[] = {static_cast<double>(FLT_MAX),
                          std::nextafter(static_cast<double>(FLT_MAX), 0.0),
                          0x1.ffffdp127, /* just below the quick way's bound */
                          0x1.ffffep127, /* its bound */
                          std::nextafter(0x1.ffffffp127, 0.0),
                          0x1.ffffffp127,
                          1e39,
                          -1e39,
                          100.0 * static_cast<double>(FLT_MAX),
                          INFINITY,
                          -INFINITY,
                          NAN,
                          -static_cast<double>(FLT_MAX),
                          1e-320};
  const size_t n = 37;
  for (double edge : edges)
    for (size_t at : {size_t(0), size_t(17), n - 1})
      for (bool shares : {false, true}) {
        std::vector<double> x(n), got(n);
        for (size_t i = 0; i < n; i++) x[i] = 10.0 + static_cast<double>(i) / 7;
        x[at] = edge;
        oxel_host_doubles_into(x.data(), n, shares, got.data());
        for (size_t i = 0; i < n; i++) {
          const double want =
              static_cast<double>(oxel_to_float(shares ? x[i] / 100 : x[i]));
          ASSERT_TRUE(same_bits("value " + std::to_string(i), got[i], want))
              << "edge " << edge << " at " << at << (shares ? " in shares" : "");
        }
      }
}

/* --------------------------------------------------------------- writers */

std::vector<SignalSeries> tricky_signals() {
  SignalSeries a{"alpha", 1, 81001, {0.1f, -0.0f, std::numeric_limits<float>::denorm_min()}};
  SignalSeries b{"beta", 2, 81002, {FLT_MAX, 16777217.0f, 1.0f / 3}};
  return {a, b};
}

InstrumentBars three_bars() {
  InstrumentBars b = tiny_bars({1, 1, 1}, {1, 1, 1}, {1, 1, 1});
  b.code = "600000.SH";
  b.source = "x.csv";
  b.format = BarFormat::Csv;
  return b;
}

TEST(Writers, CsvValuesReadBackAsTheSameFloats) {
  InstrumentBars b = three_bars();
  std::vector<SignalSeries> s = tricky_signals();
  std::string text = oxel_csv_text(b, s);
  ASSERT_EQ(text.back(), '\n');
  std::vector<std::string> lines = split(text.substr(0, text.size() - 1), '\n');
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "date,alpha,beta");
  for (size_t i = 0; i < 3; i++) {
    std::vector<std::string> f = split(lines[i + 1], ',');
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], b.dates[i]);
    for (size_t k = 0; k < 2; k++) {
      float back = strtof(f[k + 1].c_str(), nullptr);
      EXPECT_TRUE(same_bits(f[k + 1] + " read back", back, s[k].values[i]));
    }
  }
}

/* The shortest text of each float, worked out by hand from its nearest decimals. */
TEST(Writers, FloatsPrintByTheirShortestText) {
  const struct {
    float v;
    const char *text;
  } cases[] = {{0.0f, "0"},
               {1.0f, "1"},
               {-0.0f, "-0"},
               {-1.0f, "-1"},
               {0.1f, "0.1"},
               {14.74f, "14.74"},
               {99.98f, "99.98"},
               {1.0f / 3, "0.33333334"},
               {2.5f, "2.5"},
               {16777217.0f, "16777216"},
               {FLT_MAX, "3.4028235e+38"},
               {std::numeric_limits<float>::denorm_min(), "1e-45"},
               {1e-10f, "1e-10"},
               {0.0001f, "1e-04"}, /* shorter than 0.0001: the scan's listing prints it so too */
               {123456.7f, "123456.7"},
               {1e10f, "1e+10"},
               {NAN, "nan"},
               {INFINITY, "inf"},
               {-INFINITY, "-inf"}};
  for (const auto &c : cases) {
    char buf[32];
    EXPECT_EQ(std::string(buf, oxel_put_float(buf, c.v)), c.text) << c.text;
  }
  /* Random bit patterns: every finite text reads back as the very same float. */
  uint32_t x = 12345;
  for (int k = 0; k < 200000; k++) {
    x = x * 1664525u + 1013904223u;
    float v;
    memcpy(&v, &x, sizeof v);
    if (!std::isfinite(v)) continue;
    char buf[32];
    std::string t(buf, oxel_put_float(buf, v));
    float back = strtof(t.c_str(), nullptr);
    ASSERT_TRUE(same_bits(t + " read back", back, v));
    ASSERT_LE(t.size(), 15u) << t;
    /* and no longer than the shortest %g text that reads back (the plain search) */
    char g[64];
    for (int digits = 1; digits <= 9; digits++) {
      snprintf(g, sizeof g, "%.*g", digits, static_cast<double>(v));
      if (strtof(g, nullptr) == v) break;
    }
    ASSERT_LE(t.size(), strlen(g)) << t << " vs " << g;
    ASSERT_EQ(oxel_float_text(v), t);
  }
  /* Doubles: read back exactly, no longer than the shortest %g text. */
  std::mt19937_64 rng(7);
  for (int k = 0; k < 100000; k++) {
    uint64_t bits = rng();
    double v;
    memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    std::string t = oxel_double_text(v);
    ASSERT_EQ(strtod(t.c_str(), nullptr), v) << t;
    char g[64];
    for (int digits = 1; digits <= 17; digits++) {
      snprintf(g, sizeof g, "%.*g", digits, v);
      if (strtod(g, nullptr) == v) break;
    }
    ASSERT_LE(t.size(), strlen(g)) << t << " vs " << g;
  }
  /* A double that is exactly a float prints as that float, any other as a double. */
  char buf[40];
  EXPECT_EQ(std::string(buf, oxel_put_number(buf, static_cast<double>(10.13f))), "10.13");
  EXPECT_EQ(std::string(buf, oxel_put_number(buf, 10.13)), "10.13");
  EXPECT_EQ(std::string(buf, oxel_put_number(buf, 0.1)), "0.1");
  EXPECT_EQ(std::string(buf, oxel_put_number(buf, 1.0 / 3)), "0.3333333333333333");
}

/* The calendar: day numbers agree with counting the days one by one from 1970-01-01. */
TEST(Text, CivilDaysCountEveryDay) {
  auto month_days = [](int64_t y, int64_t m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
  };
  /* forwards to 2401, backwards to 1599 (both centuries' leap rules, and 1600, 2000, 2400) */
  int64_t y = 1970, m = 1, d = 1;
  for (int64_t n = 0; y < 2401; n++) {
    ASSERT_EQ(oxel_days_from_civil(y, m, d), n) << y << "-" << m << "-" << d;
    if (++d > month_days(y, m)) d = 1, m = m == 12 ? (y++, 1) : m + 1;
  }
  y = 1969, m = 12, d = 31;
  for (int64_t n = -1; y >= 1599; n--) {
    ASSERT_EQ(oxel_days_from_civil(y, m, d), n) << y << "-" << m << "-" << d;
    if (--d < 1) m = m == 1 ? (y--, 12) : m - 1, d = month_days(y, m);
  }
}

/* The volume unit: its names, and only a volume in shares is divided on the way to the host. */
TEST(Text, VolumeUnitNamesAndDivisor) {
  for (VolumeUnit u : {VolumeUnit::Shares, VolumeUnit::Lots, VolumeUnit::Auto}) {
    VolumeUnit back = VolumeUnit::Lots == u ? VolumeUnit::Shares : VolumeUnit::Lots;
    ASSERT_TRUE(oxel_volume_unit_from_name(oxel_volume_unit_name(u), &back));
    EXPECT_EQ(back, u);
  }
  VolumeUnit u = VolumeUnit::Lots;
  EXPECT_FALSE(oxel_volume_unit_from_name("Shares", &u));
  EXPECT_FALSE(oxel_volume_unit_from_name("", &u));
  EXPECT_EQ(u, VolumeUnit::Lots);
  for (int c = 0; c <= static_cast<int>(BarColumn::Amount); c++) {
    BarColumn col = static_cast<BarColumn>(c);
    EXPECT_EQ(oxel_host_divisor(VolumeUnit::Shares, col), col == BarColumn::Volume ? 100 : 1);
    EXPECT_EQ(oxel_host_divisor(VolumeUnit::Lots, col), 1);
    EXPECT_EQ(oxel_host_divisor(VolumeUnit::Auto, col), 1);
  }
}

/*
** A series kept as flags must read back with the very bits it came with, and
** only a series of +0 and 1 alone may be kept so: -0, NaN, 2 or a value near
** 1 keep the floats. The texts written from a packed series are the same.
*/
TEST(Writers, FlagSeriesPackedKeepTheirBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> v;
    bool packs;
  } cases[] = {
      {{0.0f, 1.0f, 1.0f}, true},      {{1.0f, 1.0f, 1.0f}, true},
      {{0.0f, -0.0f, 1.0f}, false},    {{0.0f, nan, 1.0f}, false},
      {{0.0f, 2.0f, 1.0f}, false},     {{0.0f, std::nextafter(1.0f, 2.0f), 1.0f}, false},
      {{0.0f, 1.0f, INFINITY}, false},
  };
  InstrumentBars b = three_bars();
  for (const Case &c : cases) {
    SignalSeries plain{"s", 1, 81001, c.v};
    SignalSeries packed = plain;
    oxel_signal_pack(&packed);
    EXPECT_EQ(packed.flags.empty(), !c.packs);
    EXPECT_EQ(packed.values.empty(), c.packs);
    ASSERT_EQ(packed.size(), c.v.size());
    std::vector<float> unpacked;
    for (size_t i = 0; i < c.v.size(); i++) unpacked.push_back(packed.at(i));
    EXPECT_TRUE(same_bits("the packed series", unpacked, c.v));
    EXPECT_EQ(oxel_csv_text(b, {packed}), oxel_csv_text(b, {plain}));
    HostFeed f;
    EXPECT_EQ(oxel_json_text(b, f, {packed}), oxel_json_text(b, f, {plain}));
    EXPECT_EQ(oxel_summary_text(b, f, {packed}), oxel_summary_text(b, f, {plain}));
  }
}

TEST(Writers, JsonHoldsDatesAndSignalsByName) {
  InstrumentBars b = three_bars();
  HostFeed feed;
  feed.volumeUnit = VolumeUnit::Shares;
  std::vector<SignalSeries> s = tricky_signals();
  s[1].values[0] = INFINITY;
  auto doc = nlohmann::json::parse(oxel_json_text(b, feed, s));
  EXPECT_EQ(doc["instrument"]["code"], "600000.SH");
  EXPECT_EQ(doc["volumeUnit"], "shares");
  EXPECT_EQ(doc["req"], "volume");
  EXPECT_EQ(doc["dates"].size(), 3u);
  EXPECT_EQ(doc["positions"]["beta"]["token"], 81002);
  ASSERT_EQ(doc["signals"]["alpha"].size(), 3u);
  /* each value the float's shortest text: read as a float it is that float */
  EXPECT_EQ(doc["signals"]["alpha"][0].get<double>(), 0.1);
  EXPECT_EQ(static_cast<float>(doc["signals"]["alpha"][2].get<double>()),
            std::numeric_limits<float>::denorm_min());
  EXPECT_TRUE(doc["signals"]["beta"][0].is_null()); /* JSON has no infinity */
  EXPECT_EQ(doc["signals"]["beta"][1].get<double>(), 16777216.0);

  /* A name that is not UTF-8 (a file name can be anything) still gives JSON. */
  b.source = "bad\xFF.csv";
  EXPECT_NO_THROW(nlohmann::json::parse(oxel_json_text(b, feed, s)));
}

TEST(Writers, FilesAreWrittenWholeOrNotAtAll) {
  std::string dir = make_temp_dir("oxel_emu");
  std::string path = dir + "/out.csv", err;
  ASSERT_TRUE(oxel_write_file(path, "first\n", &err)) << err;
  ASSERT_TRUE(oxel_write_file(path, "second\n", &err)) << err;
  EXPECT_EQ(read_file(path), "second\n");
  EXPECT_EQ(list_dir(dir), std::vector<std::string>{"out.csv"}); /* no temporary left */
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  /* A target that cannot be replaced (a folder) fails and leaves nothing. */
  std::string sub = dir + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  EXPECT_FALSE(oxel_write_file(sub, "x", &err));
  EXPECT_NE(err.find(sub), std::string::npos) << err;
  EXPECT_EQ(list_dir(dir).size(), 2u);
  EXPECT_TRUE(list_dir(sub).empty());
  EXPECT_FALSE(oxel_write_file(dir + "/missing/out.csv", "x", &err));
  EXPECT_EQ(err.find('\n'), std::string::npos);
  rmdir(sub.c_str());
  unlink(path.c_str());
  rmdir(dir.c_str());
}

/* An interrupting signal removes the temporary; the old file stays as it was. */
TEST(Writers, SignalDuringAWriteRemovesTheTemporary) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::string dir = make_temp_dir("oxel_emu"), path = dir + "/out.csv";
    write_file(path, "old\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutFile o;
      std::string err;
      if (!oxel_out_open(path, &o, &err)) _exit(3);
      oxel_out_put(&o, std::string(1 << 20, 'x')); /* past the buffer: on disk */
      if (list_dir(dir).size() != 2) _exit(4);     /* the temporary is there */
      raise(sig);
      _exit(5);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFSIGNALED(st)) << "exit " << WEXITSTATUS(st);
    EXPECT_EQ(WTERMSIG(st), sig);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(read_file(path), "old\n");
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
}

/* What reaches a terminal from a file: every control character escaped. */
TEST(Writers, PrintableEscapesControlCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"sh600000.day", "sh600000.day"},
      {"浦发银行", "浦发银行"},    /* UTF-8 kept */
      {"a\x1b[2Kb", "a\\x1b[2Kb"}, /* ESC: erase line */
      {"a\rb\nc\td", "a\\rb\\nc\\td"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7f"}, /* DEL */
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},           /* C1 CSI, UTF-8 encoded */
      {"\xc2\x85", "\\u0085"},  /* NEL */
      {"\xc2\xa0", "\xc2\xa0"}, /* U+00A0 is no control */
      {"\x9b"
       "2J",
       "\\x9b2J"},                /* raw C1 byte */
      {"\xb0\xd7", "\\xb0\\xd7"}, /* GBK bytes: not UTF-8 */
      {"\xe2\x80", "\\xe2\\x80"}, /* a cut character */
  };
  for (const auto &c : cases) EXPECT_EQ(oxel_printable(c.in), c.out) << c.in;
}

/* JSON strings escape the same controls and replace bytes that are not UTF-8. */
TEST(Writers, JsonStringsEscapeControls) {
  InstrumentBars b = three_bars();
  HostFeed feed;
  b.name = std::string("\x1b[31m\xc2\x9b\x7f\"\\\n", 10) + "浦发";
  b.source = "bad\xFF.csv";
  std::string text = oxel_json_text(b, feed, {});
  for (char c : text.substr(0, text.size() - 1))
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << int(c);
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
  auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["instrument"]["name"], b.name);
  EXPECT_EQ(doc["instrument"]["source"], "bad\xEF\xBF\xBD.csv");
}

} // namespace
