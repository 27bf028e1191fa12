/*
** price_bars.cpp: the bundled CSV files as columns of doubles.
*/
#include "support/price_bars.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

/*
** Decimal text to double: the digits as an integer (exact below 2^53),
** divided once by an exact power of ten (exact up to 1e22). One correctly
** rounded division of two exact numbers is the correctly rounded value of
** the text, whatever the C library's strtod does. Returns the end of the
** number, or null for text that is not one of these numbers.
*/
static const char *parse_number(const char *s, double *v) {
  bool neg = false, dot = false;
  int digits = 0, frac = 0;
  uint64_t m = 0;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  for (; (*s >= '0' && *s <= '9') || (*s == '.' && !dot); s++) {
    if (*s == '.') {
      dot = true;
      continue;
    }
    if (++digits > 15) return nullptr;
    m = m * 10u + (uint64_t)(*s - '0');
    frac += dot;
  }
  if (digits == 0 || frac > 22) return nullptr;
  double p = 1.0;
  for (int i = 0; i < frac; i++) p *= 10.0;
  *v = (double)m / p;
  if (neg) *v = -*v;
  return s;
}

static std::vector<std::string> fields_of(const std::string &line) {
  std::vector<std::string> f(1);
  for (char c : line) {
    if (c == ',')
      f.emplace_back();
    else if (c != '\r' && c != '\n')
      f.back() += c;
  }
  return f;
}

static bool read_lines(const std::string &path, std::vector<std::string> *lines) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string text;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  std::fclose(f);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool read_price_bars(const std::string &path, PriceBars *out, std::string *err) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines) || lines.empty()) {
    *err = path + ": cannot read";
    return false;
  }
  static const char *const kColumns[6] = {"open", "high", "low", "close", "volume", "amount"};
  std::vector<std::string> header = fields_of(lines[0]);
  size_t col[6];
  for (int k = 0; k < 6; k++) {
    col[k] = header.size();
    for (size_t i = 1; i < header.size(); i++)
      if (header[i] == kColumns[k]) col[k] = i;
    if (col[k] == header.size()) {
      *err = path + ": no column " + kColumns[k];
      return false;
    }
  }
  if (header[0] != "date" && header[0] != "datetime") {
    *err = path + ": the first column is neither date nor datetime";
    return false;
  }
  PriceBars b;
  std::vector<double> *columns[6] = {&b.open, &b.high, &b.low, &b.close, &b.volume, &b.amount};
  for (size_t row = 1; row < lines.size(); row++) {
    std::vector<std::string> f = fields_of(lines[row]);
    if (f.size() == 1 && f[0].empty()) continue; /* an empty last line */
    if (f.size() != header.size()) {
      *err = path + ":" + std::to_string(row + 1) + ": " + std::to_string(f.size()) +
             " fields, want " + std::to_string(header.size());
      return false;
    }
    b.time.push_back(f[0]);
    for (int k = 0; k < 6; k++) {
      double v = 0;
      const char *end = parse_number(f[col[k]].c_str(), &v);
      if (!end || *end) {
        *err =
            path + ":" + std::to_string(row + 1) + ": bad " + kColumns[k] + " '" + f[col[k]] + "'";
        return false;
      }
      columns[k]->push_back(v);
    }
  }
  *out = b;
  return true;
}

std::string bundled_path(const std::string &file) { return OXEL_SUPPORT_DATA_DIR "/" + file; }

PriceBars bundled_bars(const std::string &file) {
  PriceBars b;
  std::string err;
  if (!read_price_bars(bundled_path(file), &b, &err)) throw std::runtime_error(err);
  return b;
}
