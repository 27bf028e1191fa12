/*
** read_day.cpp: bars from the host's binary files, 32-byte little-endian
** records, oldest first. The code comes from the file name.
**   daily (sh600000.day): int32 date YYYYMMDD, int32 open, high, low, close
**     in hundredths, float32 amount, uint32 volume, 4 reserved bytes;
**   minutes (*.lc1 in minline, *.lc5 in fzline): uint16 packed date (year 2004 +
**     v / 2048, month (v % 2048) / 100, day (v % 2048) % 100), uint16
**     minutes since midnight, float32 open, high, low, close, amount,
**     uint32 volume, 4 reserved bytes.
**
** A scan reads thousands of these files, so records are decoded straight
** into the columns (sized once), dates checked and compared as integers and
** written out with a few digit stores: no parsing of text per record.
*/
#include "io/bars.h"
#include "io/le_fields.h"
#include "io/readers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

static const size_t kRecordSize = 32;

/* "name: record k (byte b): " for record index r (0-based). */
static std::string place(const std::string &name, size_t r) {
  return name + ": record " + std::to_string(r + 1) + " (byte " + std::to_string(r * kRecordSize) +
         "): ";
}

static bool valid_day(uint32_t y, uint32_t m, uint32_t d) {
  static const uint32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap);
}

static void put2(char *p, uint32_t v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

/* "YYYY-MM-DD" into p (10 bytes); y below 10000. */
static void put_date(char *p, uint32_t y, uint32_t m, uint32_t d) {
  put2(p, y / 100);
  put2(p + 2, y % 100);
  p[4] = '-';
  put2(p + 5, m);
  p[7] = '-';
  put2(p + 8, d);
}

/* The file's size checks, the same for every kind; r is the record count. */
static bool check_size(const std::string &name, const std::string &bytes, size_t *records,
                       std::string *err) {
  if (bytes.empty()) {
    *err = name + ": empty file";
    return false;
  }
  size_t whole = bytes.size() / kRecordSize;
  if (bytes.size() % kRecordSize != 0) {
    *err = name + ": record " + std::to_string(whole + 1) + " (byte " +
           std::to_string(whole * kRecordSize) +
           "): truncated: " + std::to_string(bytes.size() % kRecordSize) + " of " +
           std::to_string(kRecordSize) + " bytes";
    return false;
  }
  *records = whole;
  return true;
}

static void size_columns(InstrumentBars *bars, size_t n) {
  bars->dates.stamps.resize(n);
  for (std::vector<double> *c :
       {&bars->open, &bars->high, &bars->low, &bars->close, &bars->volume, &bars->amount})
    c->resize(n);
}

static void finish(const std::string &name, BarFormat format, const char *dateColumn,
                   InstrumentBars *bars, InstrumentBars *out) {
  bars->source = name;
  bars->format = format;
  bars->code = oxel_code_from_filename(name);
  bars->dateColumn = dateColumn;
  *out = std::move(*bars);
}

/* ------------------------------------------------------------------ daily */

bool oxel_read_day(const std::string &name, const std::string &bytes, InstrumentBars *out,
                   std::string *err) {
  size_t n = 0;
  if (!check_size(name, bytes, &n, err)) return false;
  InstrumentBars bars;
  size_columns(&bars, n);
  const unsigned char *rec = reinterpret_cast<const unsigned char *>(bytes.data());
  int32_t last = 0;
  for (size_t r = 0; r < n; r++, rec += kRecordSize) {
    int32_t date = le_int(rec);
    uint32_t u = static_cast<uint32_t>(date), y = u / 10000, m = u / 100 % 100, d = u % 100;
    if (date < 19000101 || date > 99991231 || !valid_day(y, m, d)) {
      *err = place(name, r) + "date " + std::to_string(date) + " is not a date YYYYMMDD";
      return false;
    }
    if (r > 0 && date <= last) {
      char text[10];
      put_date(text, y, m, d);
      *err = place(name, r) + "date " + std::string(text, 10) +
             " is not after the previous record's " + bars.dates[r - 1] +
             " (records must be oldest first)";
      return false;
    }
    float amount = le_float(rec + 20);
    if (!std::isfinite(amount)) {
      *err = place(name, r) + "amount is not a finite number";
      return false;
    }
    last = date;
    bars.dates.stamps[r] =
        oxel_stamp(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), 0, 0, 0, 0);
    bars.open[r] = le_int(rec + 4) / 100.0;
    bars.high[r] = le_int(rec + 8) / 100.0;
    bars.low[r] = le_int(rec + 12) / 100.0;
    bars.close[r] = le_int(rec + 16) / 100.0;
    bars.amount[r] = static_cast<double>(amount);
    bars.volume[r] = static_cast<double>(le32(rec + 24)); /* a count: unsigned */
  }
  finish(name, BarFormat::Day, "date", &bars, out);
  return true;
}

/* ---------------------------------------------------------------- minutes */

static const char *const kPriceNames[5] = {"open", "high", "low", "close", "amount"};

bool oxel_read_minutes(const std::string &name, const std::string &bytes, BarFormat format,
                       InstrumentBars *out, std::string *err) {
  size_t n = 0;
  if (!check_size(name, bytes, &n, err)) return false;
  InstrumentBars bars;
  size_columns(&bars, n);
  const unsigned char *rec = reinterpret_cast<const unsigned char *>(bytes.data());
  int64_t last = 0;
  for (size_t r = 0; r < n; r++, rec += kRecordSize) {
    uint32_t v = le16(rec), minutes = le16(rec + 2);
    uint32_t y = 2004 + v / 2048, m = v % 2048 / 100, d = v % 2048 % 100;
    if (!valid_day(y, m, d)) {
      *err = place(name, r) + "packed date " + std::to_string(v) + " is not a date (year " +
             std::to_string(y) + ", month " + std::to_string(m) + ", day " + std::to_string(d) +
             ")";
      return false;
    }
    if (minutes >= 24 * 60) {
      *err = place(name, r) + "time " + std::to_string(minutes) +
             " is not a time of day (minutes since midnight, below 1440)";
      return false;
    }
    int64_t stamp =
        oxel_stamp(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d),
                   static_cast<int>(minutes / 60), static_cast<int>(minutes % 60), 0, 1);
    if (r > 0 && stamp <= last) {
      *err = place(name, r) + "time " + oxel_stamp_text(stamp) +
             " is not after the previous record's " + bars.dates[r - 1] +
             " (records must be oldest first)";
      return false;
    }
    float f[5];
    for (int k = 0; k < 5; k++) {
      f[k] = le_float(rec + 4 + 4 * k);
      if (!std::isfinite(f[k])) {
        *err = place(name, r) + kPriceNames[k] + " is not a finite number";
        return false;
      }
    }
    last = stamp;
    bars.dates.stamps[r] = stamp;
    bars.open[r] = static_cast<double>(f[0]);
    bars.high[r] = static_cast<double>(f[1]);
    bars.low[r] = static_cast<double>(f[2]);
    bars.close[r] = static_cast<double>(f[3]);
    bars.amount[r] = static_cast<double>(f[4]);
    bars.volume[r] = static_cast<double>(le32(rec + 24));
  }
  finish(name, format, "datetime", &bars, out);
  return true;
}
