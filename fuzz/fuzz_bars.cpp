/*
** fuzz_bars.cpp: libFuzzer harness over the emulator's bar file readers.
**
** The input is the whole content of a file; oxel_parse_bars picks the reader
** (CSV, the host's .day or minute records, the host's text export) from the
** content and the name.
** Whatever the bytes, the result is either bars that keep the promises of
** bars.h (one value per date in every column, dates normalised and strictly
** increasing, every value a finite number, at least one bar) or a
** non-empty one-line message that names the file and shows no control
** characters. A CSV read in three slices on as many threads gives what it
** gives read in one. The scan's one-pass decoding of a daily file takes
** the bytes the reader takes, and gives the reader's values as the host's
** doubles, its negative prices, volume ratios' classes and latest jump. The text decoder is run on the same bytes, whole and
** as a head cut anywhere.
*/
#include "io/bars.h"
#include "io/day_feed.h"
#include "io/ex_rights.h"
#include "io/read.h"
#include "io/readers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_CHECK(cond, ...)                                                                      \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "fuzz_bars: check failed: %s: ", #cond);                                     \
      fprintf(stderr, __VA_ARGS__);                                                                \
      fputc('\n', stderr);                                                                         \
      abort();                                                                                     \
    }                                                                                              \
  } while (0)

static bool has_control(const std::string &s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

static void check_bars(const InstrumentBars &b) {
  size_t n = b.dates.size();
  FUZZ_CHECK(n > 0, "bars without a single date");
  FUZZ_CHECK(b.format != BarFormat::Unknown, "bars of an unknown format");
  const std::vector<double> *cols[6] = {&b.open, &b.high, &b.low, &b.close, &b.volume, &b.amount};
  for (const std::vector<double> *c : cols) {
    FUZZ_CHECK(c->size() == n, "a column of %zu values for %zu dates", c->size(), n);
    for (double v : *c) FUZZ_CHECK(std::isfinite(v), "a value that is not finite: %g", v);
  }
  for (size_t i = 0; i < n; i++) {
    std::string norm;
    FUZZ_CHECK(oxel_parse_date(b.dates[i], &norm) && norm == b.dates[i],
               "date %zu '%s' is not in normal form", i, b.dates[i].c_str());
    FUZZ_CHECK(i == 0 || b.dates[i - 1] < b.dates[i], "date %zu '%s' is not after '%s'", i,
               b.dates[i].c_str(), b.dates[i - 1].c_str());
  }
}

/* The same bytes as a daily file and as a minute file (told by its name). */
static void check_file(const char *name, const std::string &bytes) {
  InstrumentBars bars;
  std::string err;
  if (oxel_parse_bars(name, bytes, &bars, &err)) {
    check_bars(bars);
  } else {
    FUZZ_CHECK(!err.empty(), "a failure without a message");
    FUZZ_CHECK(err.find('\n') == std::string::npos, "a message of more than one line: %s",
               err.c_str());
    FUZZ_CHECK(!has_control(err), "a control character in the message: %s", err.c_str());
    FUZZ_CHECK(err.compare(0, strlen(name), name) == 0, "a message without the file: %s",
               err.c_str());
  }
}

/* A CSV read in slices on several threads gives what it gives in one: bars or the message. */
static void check_slices(const std::string &bytes) {
  if (oxel_sniff_bars(bytes) != BarFormat::Csv) return;
  InstrumentBars one, many;
  std::string errOne, errMany;
  bool ok = oxel_read_csv_jobs("t.csv", bytes, 1, &one, &errOne);
  FUZZ_CHECK(oxel_read_csv_jobs("t.csv", bytes, 3, &many, &errMany) == ok, "1 slice: %s, 3: %s",
             errOne.c_str(), errMany.c_str());
  FUZZ_CHECK(errOne == errMany, "1 slice: %s, 3: %s", errOne.c_str(), errMany.c_str());
  if (!ok) return;
  FUZZ_CHECK(one.dates == many.dates, "the dates differ in 3 slices");
  const std::vector<double> *a[6] = {&one.open,  &one.high,   &one.low,
                                     &one.close, &one.volume, &one.amount};
  const std::vector<double> *b[6] = {&many.open,  &many.high,   &many.low,
                                     &many.close, &many.volume, &many.amount};
  for (int k = 0; k < 6; k++)
    FUZZ_CHECK(a[k]->size() == b[k]->size() &&
                   memcmp(a[k]->data(), b[k]->data(), a[k]->size() * sizeof(double)) == 0,
               "column %d differs in 3 slices", k);
}

/* The day feed against the plain reader, bit for bit. */
static void check_day_feed(const std::string &bytes) {
  InstrumentBars b;
  std::string err;
  DayFeed f;
  bool plain = oxel_read_day("t.day", bytes, &b, &err);
  bool fast = oxel_day_feed(bytes.data(), bytes.size(), INT64_MAX, true, &f);
  FUZZ_CHECK(fast == plain, "the day feed %s what the reader %s: %s", fast ? "takes" : "refuses",
             plain ? "takes" : "refuses", err.c_str());
  if (!plain) return;
  size_t n = b.close.size(), k[5] = {0, 0, 0, 0, 0}, jump = 0;
  FUZZ_CHECK(f.bars == n, "%zu bars for the reader's %zu", f.bars, n);
  const std::vector<double> *want[6] = {&b.open, &b.high, &b.low, &b.close, &b.amount, &b.volume};
  const std::vector<double> *got[6] = {&f.open, &f.high, &f.low, &f.close, &f.amount, &f.volume};
  bool negative = false;
  for (size_t i = 0; i < n; i++) {
    for (int c = 0; c < 6; c++) {
      /* the volume as it is until its unit is known */
      double w = c == 5 ? b.volume[i] : static_cast<double>(static_cast<float>((*want[c])[i]));
      FUZZ_CHECK(memcmp(&w, &(*got[c])[i], sizeof w) == 0, "column %d differs at bar %zu", c, i);
    }
    negative = negative || b.open[i] < 0 || b.high[i] < 0 || b.low[i] < 0 || b.close[i] < 0;
    if (b.volume[i] > 0 && b.close[i] > 0)
      k[oxel_volume_ratio_class(b.amount[i] / (b.volume[i] * b.close[i]))]++;
    if (i > 0 && oxel_price_jumps(b.close[i - 1], b.open[i], kExRightsJump)) jump = i;
    double close = oxel_day_close(bytes.data(), i);
    FUZZ_CHECK(memcmp(&close, &b.close[i], sizeof close) == 0, "the close of bar %zu", i);
    FUZZ_CHECK(oxel_day_stamp(bytes.data(), i) == b.dates.stamps[i], "the stamp of bar %zu", i);
  }
  FUZZ_CHECK(f.negative == negative, "negative prices: %d for %d", f.negative, negative);
  FUZZ_CHECK(f.jump == jump, "the jump at %zu for %zu", f.jump, jump);
  for (int c = 0; c < 5; c++)
    FUZZ_CHECK(f.ratioClasses[c] == k[c], "class %d: %zu for %zu", c, f.ratioClasses[c], k[c]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  check_file("sh600000.day", bytes);
  check_file("sh600000.lc1", bytes);
  check_slices(bytes);
  check_day_feed(bytes);
  std::string text;
  oxel_text_utf8(bytes, false, &text);
  oxel_text_utf8(bytes.substr(0, size / 2), true, &text);
  return 0;
}
