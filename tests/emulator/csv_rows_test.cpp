/*
** csv_rows_test.cpp: the CSV reader's rows read in place and in slices on
** several threads, and the CSV writer's rows formatted in blocks on several
** threads, each against a plain version: the reader against a reading line
** by line through the general row checks (a string per field, oxel_add_row),
** the writer against each value printed by std::to_chars. Random files mix
** every form of date and number the reader takes with faults placed at
** random; bars, values (bit for bit) and messages must be the same.
*/
#include "io/bars.h"
#include "io/read_common.h"
#include "io/readers.h"
#include "support/same_bits.h"
#include "io/write.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

/* ------------------------------------------------------------ the plain reader */

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

/* Fields as the tests write them: a field may be wholly quoted, with no comma or quote inside. */
std::vector<std::string> plain_fields(const std::string &line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    std::string f = trim(line.substr(start, comma == std::string::npos ? comma : comma - start));
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = trim(f.substr(1, f.size() - 2));
    fields.push_back(f);
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

/* The generated files' header: date, open, high, low, close, volume, amount, note. */
const char *const kValueNames[6] = {"open", "high", "low", "close", "volume", "amount"};

BarColumns plain_columns() {
  BarColumns cols;
  cols.date = 0, cols.dateName = "date";
  for (int k = 0; k < 6; k++) cols.value[k] = k + 1;
  std::string why;
  oxel_value_columns_found(&cols, kValueNames, &why);
  return cols;
}

/*
** Line by line, each row through oxel_add_row; the header is the first
** line. Lines end at '\n', or at '\r' in a file without a '\n'.
*/
bool plain_read(const std::string &name, const std::string &text, InstrumentBars *bars,
                std::string *err) {
  BarColumns cols = plain_columns();
  char sep = text.find('\n') == std::string::npos ? '\r' : '\n';
  size_t start = 0, line = 0;
  while (start < text.size()) {
    size_t nl = text.find(sep, start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string l = text.substr(start, end - start);
    start = end + 1, line++;
    if (line == 1 || trim(l).empty()) continue;
    if (!oxel_add_row(name, line, plain_fields(l), cols, bars, err)) return false;
  }
  return true;
}

/* ------------------------------------------------------------ random files */

struct Gen {
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}
  size_t below(size_t n) { return static_cast<size_t>(rng() % n); }
  bool chance(size_t in) { return below(in) == 0; }
  std::string digits(size_t n) {
    std::string d;
    for (size_t k = 0; k < n; k++) d += static_cast<char>('0' + below(10));
    return d;
  }
};

/* A number in any form the reader meets: prices, counts, long and short decimals, exponents. */
std::string number_text(Gen &g) {
  static const char *const edges[] = {"0",
                                      "-0",
                                      "0.0",
                                      "-0.0",
                                      "+5",
                                      ".5",
                                      "5.",
                                      "007",
                                      "9007199254740992",
                                      "9007199254740993",
                                      "9007199254740991",
                                      "900719925474099.3",
                                      "0.9007199254740993",
                                      "1234567890123456789",
                                      "12345678901234567890",
                                      "0.0000000000000000000001",
                                      "1e-400",
                                      "4.9e-324",
                                      "2.2250738585072011e-308",
                                      "1.7976931348623157e308",
                                      "1e22",
                                      "0.1",
                                      "0.3",
                                      "2.675",
                                      "1.005",
                                      "123456789012.345678"};
  switch (g.below(6)) {
  case 0: return edges[g.below(sizeof edges / sizeof *edges)];
  case 1: return std::to_string(g.below(100000)) + "." + g.digits(2);
  case 2: return std::to_string(g.rng() % 10000000000ull);
  case 3: {
    std::string t = g.chance(4) ? (g.chance(2) ? "-" : "+") : "";
    t += g.digits(1 + g.below(19));
    if (g.chance(2)) t += "." + g.digits(1 + g.below(22));
    return t;
  }
  case 4:
    return g.digits(1 + g.below(3)) + "." + g.digits(g.below(4)) + "e" + (g.chance(2) ? "-" : "") +
           std::to_string(g.below(30));
  default: return g.digits(1 + g.below(6));
  }
}

/* A text that is no number, or one beyond the range, in a cell that must hold one. */
std::string bad_number(Gen &g) {
  static const char *const bad[] = {"nan",  "inf", "1e999", "-1e400x", "1.2.3", "--1",
                                    "0x10", ".",   "-",     "1e",      "abc"};
  return bad[g.below(sizeof bad / sizeof *bad)];
}

/* The bar's date day written in one of the forms the reader takes, with a time or not. */
std::string date_text(Gen &g, int64_t day, int minute, int form, bool withTime) {
  int y = static_cast<int>(day / 10000), m = static_cast<int>(day / 100 % 100),
      d = static_cast<int>(day % 100);
  char buf[40];
  static const char *const days[] = {"%04d-%02d-%02d", "%04d/%02d/%02d", "%04d%02d%02d"};
  snprintf(buf, sizeof buf, days[form], y, m, d);
  std::string t = buf;
  if (!withTime) return t;
  int h = minute / 60, mi = minute % 60;
  static const char *const times[] = {" %02d:%02d", "T%02d:%02d", " %02d%02d", " %02d:%02d:%02d"};
  int tf = static_cast<int>(g.below(4));
  snprintf(buf, sizeof buf, times[tf], h, mi, 30);
  return t + buf;
}

/* What may be wrong with a row, one kind each. */
std::string fault_row(Gen &g, const std::string &date, const std::vector<std::string> &v) {
  std::vector<std::string> f = {date};
  f.insert(f.end(), v.begin(), v.end());
  switch (g.below(6)) {
  case 0: f[0] = g.chance(2) ? "2023-02-30" : "yesterday"; break;
  case 1: f[1 + g.below(6)] = bad_number(g); break;
  case 2: f[1 + g.below(6)] = "  "; break;
  case 3: f.resize(1 + g.below(6)); break;
  case 4: f[0] = "1900-01-01"; break; /* not after the bar before */
  default: f[0] = "2024-13-01 10:00"; break;
  }
  std::string row;
  for (size_t k = 0; k < f.size(); k++) row += (k ? "," : "") + f[k];
  return row;
}

struct File {
  std::string text;
  size_t rows = 0;
};

/* A file of about n rows; with faults, bad rows at random places among them. */
File random_file(Gen &g, size_t n, size_t faults) {
  File file;
  file.text = "date,open,high,low,close,volume,amount,note\n";
  bool intraday = g.chance(2);
  int form = static_cast<int>(g.below(3));
  int64_t day = 19950101 + static_cast<int64_t>(g.below(20)) * 10000;
  int minute = 9 * 60 + 30;
  std::vector<size_t> bad;
  for (size_t k = 0; k < faults; k++) bad.push_back(g.below(n));
  for (size_t i = 0; i < n; i++) {
    /* The next date: a minute on, or a day on (every month given 28 days). */
    if (!intraday || ++minute > 15 * 60) {
      minute = 9 * 60 + 30;
      day = day % 100 < 28 ? day + 1 : day % 10000 / 100 < 12 ? day - 27 + 100 : day - 1127 + 10000;
    }
    std::vector<std::string> v;
    for (int k = 0; k < 6; k++) v.push_back(number_text(g));
    std::string date =
        date_text(g, day, minute, g.chance(50) ? static_cast<int>(g.below(3)) : form, intraday);
    std::string row;
    if (std::find(bad.begin(), bad.end(), i) != bad.end()) {
      row = fault_row(g, date, v);
    } else {
      bool quoted = g.chance(40);
      row = quoted ? "\"" + date + "\"" : date;
      for (const std::string &x : v)
        row += (g.chance(30) ? ", " : ",") + x + (g.chance(30) ? "\t" : "");
      if (g.chance(3)) row += g.chance(2) ? ",a note" : ",\"a, quoted note\"";
      file.rows++;
    }
    file.text += row + (g.chance(20) ? "\r\n" : "\n");
    if (g.chance(60)) file.text += g.chance(2) ? "\n" : "  \t\n";
  }
  if (g.chance(2) && !file.text.empty()) file.text.pop_back(); /* no line end after the last */
  /* Now and then the old line ends: a carriage return alone. */
  if (g.chance(8)) {
    std::string cr;
    for (char c : file.text)
      if (c != '\r') cr += c == '\n' ? '\r' : c;
    file.text = cr;
  }
  return file;
}

void expect_same_bars(const InstrumentBars &want, const InstrumentBars &got,
                      const std::string &label) {
  ASSERT_EQ(want.dates.stamps, got.dates.stamps) << label;
  const std::vector<double> *a[] = {&want.open,  &want.high,   &want.low,
                                    &want.close, &want.volume, &want.amount};
  const std::vector<double> *b[] = {&got.open,  &got.high,   &got.low,
                                    &got.close, &got.volume, &got.amount};
  for (int k = 0; k < 6; k++) ASSERT_TRUE(same_bits(label + " " + kValueNames[k], *b[k], *a[k]));
}

/* Every file read in 1, 2, 3 and 7 slices gives the plain reading's bars or its message. */
TEST(CsvRows, SlicedReadingMatchesLineByLine) {
  Gen g(20261218);
  for (int round = 0; round < 300; round++) {
    size_t faults = round % 3 == 0 ? 0 : 1 + g.below(3);
    File f = random_file(g, 1 + g.below(round % 10 == 0 ? 5000 : 300), faults);
    InstrumentBars want;
    std::string wantErr;
    bool ok = plain_read("t.csv", f.text, &want, &wantErr);
    if (ok && want.dates.empty())
      ok = false, wantErr = "t.csv: no bars (the file has a header but no rows)";
    for (size_t jobs : {1, 2, 3, 7}) {
      std::string label =
          "round " + std::to_string(round) + ", " + std::to_string(jobs) + " slices";
      InstrumentBars got;
      std::string err;
      ASSERT_EQ(oxel_read_csv_jobs("t.csv", f.text, jobs, &got, &err), ok) << label << ": " << err;
      if (!ok) {
        ASSERT_EQ(err, wantErr) << label;
        continue;
      }
      if (faults == 0) {
        ASSERT_EQ(want.dates.size(), f.rows) << label;
      }
      expect_same_bars(want, got, label);
    }
  }
}

/* A fault in a later slice must not hide an earlier one; order across slices is checked. */
TEST(CsvRows, FirstBadLineWhateverTheSlices) {
  std::string head = "date,open,high,low,close,volume,amount\n";
  std::string rows;
  for (int i = 1; i <= 28; i++) {
    char buf[64];
    snprintf(buf, sizeof buf, "2024-02-%02d,1,2,0.5,1.5,100,150\n", i);
    rows += buf;
  }
  struct {
    const char *label;
    std::string text;
    std::string err;
  } cases[] = {
      {"two faults", head + rows.substr(0, 20 * 31) + "2024-03-01,1,x,1,1,1,1\n" + rows,
       "t.csv:22: column high: 'x' is not a number"},
      {"a date going back where a slice starts", head + rows + rows,
       "t.csv:30: date 2024-02-01 is not after the previous bar's 2024-02-28 (bars must be oldest "
       "first, one per date)"},
      {"a fault on the last line, no line end", head + rows + "2024-03-01,1,1,1,1,1,",
       "t.csv:30: column amount is empty"},
  };
  for (const auto &c : cases) {
    for (size_t jobs = 1; jobs <= 9; jobs++) {
      InstrumentBars bars;
      std::string err;
      EXPECT_FALSE(oxel_read_csv_jobs("t.csv", c.text, jobs, &bars, &err)) << c.label;
      EXPECT_EQ(err, c.err) << c.label << ", " << jobs << " slices";
    }
  }
}

/* The dates read in place against oxel_parse_date and oxel_stamp_of, on every form and near misses. */
TEST(CsvRows, DatesInPlaceMatchTheGeneralReading) {
  Gen g(77);
  const char alphabet[] = "0123456789-/: T";
  for (int k = 0; k < 300000; k++) {
    std::string t;
    if (g.chance(3)) {
      size_t n = g.below(21);
      for (size_t i = 0; i < n; i++) t += alphabet[g.below(sizeof alphabet - 1)];
    } else {
      int64_t day = static_cast<int64_t>(1890 + g.below(140)) * 10000 +
                    static_cast<int64_t>(g.below(14)) * 100 + static_cast<int64_t>(g.below(33));
      t = date_text(g, day, static_cast<int>(g.below(26 * 60)), static_cast<int>(g.below(3)),
                    g.chance(2));
      if (g.chance(10)) t[g.below(t.size())] = alphabet[g.below(sizeof alphabet - 1)];
    }
    std::string norm;
    int64_t plain = -1, fast = -1;
    bool want = oxel_parse_date(t, &norm) && oxel_stamp_of(norm, &plain);
    ASSERT_EQ(oxel_stamp_of_date(t.data(), t.size(), &fast), want) << t;
    if (want) {
      ASSERT_EQ(fast, plain) << t;
    }
  }
}

/* Short decimals (read by one division) against strtod, near 2^53 and the 19-digit limit. */
TEST(CsvRows, ShortDecimalsMatchStrtodBitForBit) {
  Gen g(4242);
  for (int k = 0; k < 400000; k++) {
    std::string t = g.chance(3) ? (g.chance(2) ? "-" : "+") : "";
    size_t all = 1 + g.below(21);
    size_t point = g.below(all + 1);
    std::string d = g.chance(4) ? "900719925474099" + g.digits(all) : g.digits(all);
    t += point == 0 || point == d.size() ? d : d.substr(0, point) + "." + d.substr(point);
    double v = -7;
    ASSERT_TRUE(oxel_parse_number(t.data(), t.size(), &v)) << t;
    double plain = strtod(t.c_str(), nullptr);
    ASSERT_TRUE(same_bits(t, v, plain));
  }
}

/* ------------------------------------------------------------ the writer */

/* A float of any kind: random bits (subnormals, NaN, infinities among them), flags, counts, prices. */
float random_float(Gen &g) {
  switch (g.below(6)) {
  case 0: {
    uint32_t bits = static_cast<uint32_t>(g.rng());
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
  }
  case 1: {
    const float special[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min(),
                             1e5f,
                             99999.0f,
                             16777216.0f,
                             1e-7f,
                             0.1f};
    return special[g.below(sizeof special / sizeof *special)];
  }
  case 2: return static_cast<float>(g.below(2));
  case 3: return static_cast<float>(static_cast<int>(g.below(200000)) - 100000);
  default: return static_cast<float>(g.below(1000000)) / 100.0f;
  }
}

std::string plain_float(float v) {
  if (v == 0.0f && !std::signbit(v)) return "0";
  if (v == 1.0f) return "1";
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string plain_double(double v) {
  if (std::isnan(v)) return "";
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

/* Row by row, each value by std::to_chars. */
std::string plain_csv(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                      bool exact) {
  std::string t = bars.dateColumn + (exact ? ",open,high,low,close,volume,amount" : "");
  for (const SignalSeries &s : signals) t += "," + s.name;
  t += "\n";
  const std::vector<double> *cols[] = {&bars.open,  &bars.high,   &bars.low,
                                       &bars.close, &bars.volume, &bars.amount};
  for (size_t i = 0; i < bars.dates.size(); i++) {
    t += bars.dates[i];
    if (exact)
      for (const std::vector<double> *c : cols) t += "," + plain_double((*c)[i]);
    for (const SignalSeries &s : signals)
      t += "," + (exact ? plain_double(s.exact[i]) : plain_float(s.at(i)));
    t += "\n";
  }
  return t;
}

/* The plain rule: a series is kept as flags when every value has the bits of +0 or 1. */
bool plain_all_flags(const std::vector<float> &v) {
  for (float x : v) {
    uint32_t u;
    memcpy(&u, &x, sizeof u);
    if (u != 0 && u != 0x3f800000u) return false;
  }
  return !v.empty();
}

/*
** Packing flags, against the plain rule on random series: lengths around
** the packer's strides and blocks, flags with one value of any kind planted
** anywhere (the last bar, a block's first or last), and series of other
** values. The packed series reads back with the very bits it came with, and
** taking a series moves the floats in only when they are not flags.
*/
TEST(CsvRows, FlagPackingFollowsThePlainRule) {
  Gen g(7);
  const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 4095, 4096, 4097, 8207, 20000};
  for (size_t n : lengths) {
    for (int round = 0; round < 40; round++) {
      std::vector<float> v(n);
      for (float &x : v) x = static_cast<float>(g.below(2));
      if (n > 0 && round % 4 != 0) {
        size_t at = round % 4 == 1   ? n - 1
                    : round % 4 == 2 ? g.below(n)
                                     : (g.below(n) / 4096) * 4096;
        v[at] = round % 8 < 4 ? -0.0f : random_float(g);
      }
      if (round == 39)
        for (float &x : v) x = random_float(g);
      bool flags = plain_all_flags(v);
      SignalSeries packed;
      packed.values = v;
      oxel_signal_pack(&packed);
      SignalSeries taken;
      std::vector<float> buffer = v;
      oxel_signal_take(&taken, &buffer);
      for (const SignalSeries *s : {&packed, &taken}) {
        ASSERT_EQ(s->flags.empty(), !flags) << n << " bars, round " << round;
        ASSERT_EQ(s->values.empty(), flags || n == 0);
        ASSERT_EQ(s->size(), n);
        std::vector<float> back;
        for (size_t i = 0; i < n; i++) back.push_back(s->at(i));
        ASSERT_TRUE(same_bits("read back", back, v)) << n << " bars, round " << round;
      }
      EXPECT_TRUE(same_bits("the buffer", buffer, flags ? v : std::vector<float>()));
    }
  }
}

/* Bars of n rows: dates of every kind, values of any kind. */
InstrumentBars random_bars(Gen &g, size_t n) {
  InstrumentBars bars;
  bars.dateColumn = n % 2 ? "datetime" : "date";
  for (size_t i = 0; i < n; i++) {
    bars.dates.stamps.push_back(
        oxel_stamp(2000 + static_cast<int>(i / 10000), 1 + static_cast<int>(i / 800 % 12),
                   1 + static_cast<int>(i / 30 % 28), static_cast<int>(i % 24),
                   static_cast<int>(i % 60), static_cast<int>(i % 7), static_cast<int>(i % 3)));
    for (std::vector<double> *c :
         {&bars.open, &bars.high, &bars.low, &bars.close, &bars.volume, &bars.amount})
      c->push_back(static_cast<double>(random_float(g)) * (g.chance(3) ? 1.0 / 3 : 1.0));
  }
  return bars;
}

/*
** Series by a layout, one letter a series: 'f' flags (kept packed), 'v'
** values of any kind, 'z' flags all zero, 'o' flags all one.
*/
std::vector<SignalSeries> layout_series(Gen &g, const std::string &layout, size_t n) {
  std::vector<SignalSeries> out;
  for (size_t p = 0; p < layout.size(); p++) {
    SignalSeries s;
    s.name = "s" + std::to_string(p + 1);
    for (size_t i = 0; i < n; i++) {
      char c = layout[p];
      s.values.push_back(c == 'v'   ? random_float(g)
                         : c == 'z' ? 0.0f
                         : c == 'o' ? 1.0f
                                    : static_cast<float>(g.below(2)));
    }
    if (layout[p] != 'v') oxel_signal_pack(&s);
    out.push_back(s);
  }
  return out;
}

/* Blocks on 1 to 5 threads, row counts around the block size: the text of the plain writer. */
TEST(CsvRows, BlocksOnThreadsWriteThePlainText) {
  Gen g(99);
  for (size_t n : {0, 1, 8191, 8192, 8193, 30001}) {
    InstrumentBars bars = random_bars(g, n);
    std::vector<SignalSeries> host, exact;
    for (int p = 1; p <= 9; p++) {
      SignalSeries s;
      s.name = "s" + std::to_string(p);
      for (size_t i = 0; i < n; i++)
        s.values.push_back(p % 3 == 0 ? static_cast<float>(g.below(2)) : random_float(g));
      SignalSeries e = s;
      for (float v : s.values) e.exact.push_back(static_cast<double>(v) / 7);
      e.values.clear();
      if (p % 3 == 0) oxel_signal_pack(&s);
      host.push_back(s);
      exact.push_back(e);
    }
    /* Without rows the series are empty and read as the host's (no reader gives no bars). */
    std::string wantHost = plain_csv(bars, host, false), wantExact = plain_csv(bars, exact, n > 0);
    for (size_t jobs = 1; jobs <= 5; jobs++) {
      OutFile a, b;
      oxel_out_memory(&a);
      oxel_out_memory(&b);
      oxel_csv_write_jobs(bars, host, jobs, &a);
      oxel_csv_write_jobs(bars, exact, jobs, &b);
      ASSERT_EQ(a.buf, wantHost) << n << " rows, " << jobs << " threads";
      ASSERT_EQ(b.buf, wantExact) << n << " rows, " << jobs << " threads";
    }
  }
}

/*
** Runs of flag series are written eight series and eight bars at a time:
** runs of every length up to and beyond eight, between and around value
** series, row counts that end inside a byte of flags, and TSV: the text of
** the plain writer, whatever the threads.
*/
TEST(CsvRows, RunsOfFlagsWriteThePlainText) {
  Gen g(7);
  const char *const layouts[] = {"f",
                                 "ffffffff",
                                 "fffffffff",
                                 "vffvffffffffffffffffffffffffvfffffff", /* the positions' mix */
                                 "zofzofzofzofzofzofz",
                                 "vfvfvfvfv",
                                 "ffffffffffffffffffffffffffffffffffffffffv",
                                 "fffffffvfffffffffffffffffv"};
  for (const char *layout : layouts) {
    for (size_t n : {1, 7, 8, 9, 15, 17, 8199, 20003}) {
      InstrumentBars bars = random_bars(g, n);
      std::vector<SignalSeries> series = layout_series(g, layout, n);
      std::string want = plain_csv(bars, series, false);
      for (size_t jobs : {1, 3}) {
        OutFile csv, tsv;
        oxel_out_memory(&csv);
        oxel_out_memory(&tsv);
        oxel_csv_write_jobs(bars, series, jobs, &csv);
        oxel_table_write_jobs(bars, series, TableKind::Tsv, jobs, &tsv);
        ASSERT_EQ(csv.buf, want) << layout << ", " << n << " rows, " << jobs << " threads";
        std::string wantTsv = want;
        std::replace(wantTsv.begin(), wantTsv.end(), ',', '\t');
        ASSERT_EQ(tsv.buf, wantTsv) << layout << ", " << n << " rows, " << jobs << " threads";
      }
    }
  }
}

} // namespace
