/*
** read_day.cpp: bars from the host's daily binary files (sh600000.day).
** 32-byte little-endian records, oldest first: int32 date YYYYMMDD, int32
** open, high, low, close in hundredths, float32 amount, int32 volume, int32
** reserved. The code comes from the file name.
*/
#include "bars.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

static const size_t kRecordSize = 32;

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

/* "name: record k (byte b): " for record index r (0-based). */
static std::string place(const std::string &name, size_t r) {
  return name + ": record " + std::to_string(r + 1) + " (byte " +
         std::to_string(r * kRecordSize) + "): ";
}

/* Checks one record and appends its bar; false with a message otherwise. */
static bool add_record(const std::string &name, const unsigned char *rec, size_t r,
                       Bars *bars, std::string *err) {
  int32_t date = le_int(rec);
  std::string norm;
  if (date < 0 || std::to_string(date).size() != 8 ||
      !oxel_parse_date(std::to_string(date), &norm)) {
    *err = place(name, r) + "date " + std::to_string(date) + " is not a date YYYYMMDD";
    return false;
  }
  if (!bars->dates.empty() && !(bars->dates.back() < norm)) {
    *err = place(name, r) + "date " + norm + " is not after the previous record's " +
           bars->dates.back() + " (records must be oldest first)";
    return false;
  }
  int32_t price[4] = {le_int(rec + 4), le_int(rec + 8), le_int(rec + 12), le_int(rec + 16)};
  float amount = le_float(rec + 20);
  int32_t volume = le_int(rec + 24);
  if (!std::isfinite(amount)) {
    *err = place(name, r) + "amount is not a finite number";
    return false;
  }
  bars->dates.push_back(norm);
  bars->open.push_back(price[0] / 100.0);
  bars->high.push_back(price[1] / 100.0);
  bars->low.push_back(price[2] / 100.0);
  bars->close.push_back(price[3] / 100.0);
  bars->amount.push_back(static_cast<double>(amount));
  bars->volume.push_back(static_cast<double>(volume));
  return true;
}

bool oxel_read_day(const std::string &name, const std::string &bytes, Bars *out,
                   std::string *err) {
  if (bytes.empty()) {
    *err = name + ": empty file";
    return false;
  }
  size_t whole = bytes.size() / kRecordSize;
  if (bytes.size() % kRecordSize != 0) {
    *err = name + ": record " + std::to_string(whole + 1) + " (byte " +
           std::to_string(whole * kRecordSize) + "): truncated: " +
           std::to_string(bytes.size() % kRecordSize) + " of " +
           std::to_string(kRecordSize) + " bytes";
    return false;
  }
  Bars bars;
  const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
  for (size_t r = 0; r < whole; r++)
    if (!add_record(name, b + r * kRecordSize, r, &bars, err)) return false;
  bars.source = name;
  bars.format = BarFormat::Day;
  bars.code = oxel_code_from_filename(name);
  bars.dateColumn = "date";
  *out = std::move(bars);
  return true;
}
