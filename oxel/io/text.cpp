/*
** text.cpp: numbers, dates and the volume unit as the emulator writes them.
*/
#include "io/text.h"

#include "io/printable.h"

#include <charconv>
#include <cmath>

/* The longest shortest text of a float ("-1.17549435e-38") with room to spare. */
static const size_t kFloatChars = 24;
static const size_t kDoubleChars = 32;

char *oxel_put_float(char *p, float v) {
  if (v == 0.0f && !std::signbit(v)) return *p++ = '0', p; /* the flags' values, literally */
  if (v == 1.0f) return *p++ = '1', p;
  /*
  ** Counts and signs: a whole number below 10^5 in size has its digits as
  ** its shortest text (the exponent form, "1e+04", is never shorter), and
  ** those print faster as an integer. -0 is not one of them ("-0").
  */
  if (v > -100000.0f && v < 100000.0f && v != 0.0f) {
    int whole = static_cast<int>(v);
    if (static_cast<float>(whole) == v) return std::to_chars(p, p + kFloatChars, whole).ptr;
  }
  return std::to_chars(p, p + kFloatChars, v).ptr;
}

char *oxel_put_double(char *p, double v) { return std::to_chars(p, p + kDoubleChars, v).ptr; }

char *oxel_put_number(char *p, double v) {
  float f = static_cast<float>(v);
  return static_cast<double>(f) == v ? oxel_put_float(p, f) : oxel_put_double(p, v);
}

std::string oxel_float_text(float v) {
  char buf[kFloatChars];
  return std::string(buf, oxel_put_float(buf, v));
}

std::string oxel_double_text(double v) {
  char buf[kDoubleChars];
  return std::string(buf, oxel_put_double(buf, v));
}

int64_t oxel_days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool oxel_volume_unit_from_name(const std::string &name, VolumeUnit *unit) {
  if (name == "shares") return *unit = VolumeUnit::Shares, true;
  if (name == "lots") return *unit = VolumeUnit::Lots, true;
  if (name == "auto") return *unit = VolumeUnit::Auto, true;
  return false;
}

double oxel_host_divisor(VolumeUnit unit, BarColumn column) {
  return column == BarColumn::Volume && unit == VolumeUnit::Shares ? kSharesPerLot : 1;
}

bool oxel_table_kind_from_name(const std::string &name, TableKind *kind) {
  if (name == "csv") return *kind = TableKind::Csv, true;
  if (name == "tsv") return *kind = TableKind::Tsv, true;
  return false;
}

std::string oxel_table_field(TableKind k, const std::string &text) {
  std::string s = oxel_printable(text);
  if (k == TableKind::Tsv || s.find_first_of(",\"") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}
