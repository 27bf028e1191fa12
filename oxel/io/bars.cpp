/*
** bars.cpp: what the readers share: dates, numbers, text decoding and codes
** from file names.
*/
#include "io/bars.h"
#include "io/os.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

const char *oxel_format_name(BarFormat f) {
  switch (f) {
  case BarFormat::Csv: return "csv";
  case BarFormat::Day: return "day";
  case BarFormat::Text: return "text";
  case BarFormat::Lc1: return "lc1";
  case BarFormat::Lc5: return "lc5";
  default: return "unknown";
  }
}

/* ------------------------------------------------------------------ dates */

static bool all_digits(const std::string &s, size_t from, size_t count) {
  if (from + count > s.size()) return false;
  for (size_t i = from; i < from + count; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

static int digits_value(const std::string &s, size_t from, size_t count) {
  int v = 0;
  for (size_t i = from; i < from + count; i++) v = v * 10 + (s[i] - '0');
  return v;
}

static int days_in_month(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

/* Writes v as width decimal digits, zeros in front (v >= 0, fits); returns the end. */
static char *put_digits(char *p, int v, int width) {
  for (int k = width - 1; k >= 0; k--, v /= 10) p[k] = static_cast<char>('0' + v % 10);
  return p + width;
}

/* "YYYY-MM-DD" at p; returns the end. */
static char *put_day(char *p, int y, int m, int d) {
  p = put_digits(p, y, 4);
  *p++ = '-';
  p = put_digits(p, m, 2);
  *p++ = '-';
  return put_digits(p, d, 2);
}

/* "HH:MM" or, with sec >= 0, "HH:MM:SS" at p; returns the end. */
static char *put_time(char *p, int h, int mi, int sec) {
  p = put_digits(p, h, 2);
  *p++ = ':';
  p = put_digits(p, mi, 2);
  if (sec >= 0) *p++ = ':', p = put_digits(p, sec, 2);
  return p;
}

bool oxel_parse_day(const std::string &s, std::string *norm, size_t *used) {
  int y, m, d;
  if (all_digits(s, 0, 4) && s.size() >= 10 && (s[4] == '-' || s[4] == '/') && s[7] == s[4] &&
      all_digits(s, 5, 2) && all_digits(s, 8, 2)) {
    y = digits_value(s, 0, 4), m = digits_value(s, 5, 2), d = digits_value(s, 8, 2);
    *used = 10;
  } else if (all_digits(s, 0, 8) && (s.size() == 8 || !all_digits(s, 8, 1))) {
    y = digits_value(s, 0, 4), m = digits_value(s, 4, 2), d = digits_value(s, 6, 2);
    *used = 8;
  } else {
    return false;
  }
  if (y < 1900 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return false;
  char buf[16];
  norm->assign(buf, put_day(buf, y, m, d));
  return true;
}

bool oxel_parse_time(const std::string &s, std::string *norm) {
  int h, mi, sec = -1;
  if (s.size() == 4 && all_digits(s, 0, 4)) {
    h = digits_value(s, 0, 2), mi = digits_value(s, 2, 2);
  } else if ((s.size() == 5 || s.size() == 8) && all_digits(s, 0, 2) && s[2] == ':' &&
             all_digits(s, 3, 2)) {
    h = digits_value(s, 0, 2), mi = digits_value(s, 3, 2);
    if (s.size() == 8) {
      if (s[5] != ':' || !all_digits(s, 6, 2)) return false;
      sec = digits_value(s, 6, 2);
    }
  } else {
    return false;
  }
  if (h > 23 || mi > 59 || sec > 59) return false;
  char buf[16];
  norm->assign(buf, put_time(buf, h, mi, sec));
  return true;
}

bool oxel_parse_date(const std::string &s, std::string *norm) {
  size_t used = 0;
  std::string day, time;
  if (!oxel_parse_day(s, &day, &used)) return false;
  if (used == s.size()) {
    *norm = day;
    return true;
  }
  if (s[used] != ' ' && s[used] != 'T') return false;
  if (!oxel_parse_time(s.substr(used + 1), &time)) return false;
  *norm = day + " " + time;
  return true;
}

/* ----------------------------------------------------------------- stamps */

char *oxel_put_stamp(char *p, int64_t stamp) {
  int kind = static_cast<int>(stamp & 3);
  int64_t v = stamp >> 2;
  int64_t day = v / 1000000, t = v % 1000000;
  p = put_day(p, static_cast<int>(day / 10000), static_cast<int>(day / 100 % 100),
              static_cast<int>(day % 100));
  if (kind >= 1)
    *p++ = ' ', p = put_time(p, static_cast<int>(t / 10000), static_cast<int>(t / 100 % 100),
                             kind == 2 ? static_cast<int>(t % 100) : -1);
  return p;
}

std::string oxel_stamp_text(int64_t stamp) {
  char buf[32];
  return std::string(buf, oxel_put_stamp(buf, stamp));
}

static bool digits_at(const char *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned>(p[i] - '0') > 9) return false;
  return true;
}

static int value_at(const char *p, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; i++) v = v * 10 + (p[i] - '0');
  return v;
}

/*
** The forms of oxel_parse_day and oxel_parse_time, tried in the same order, over
** bytes in place: the rows of a large file are read without a string each.
*/
bool oxel_stamp_of_date(const char *p, size_t n, int64_t *stamp) {
  int y, m, d, h = 0, mi = 0, sec = 0, kind = 0;
  size_t used;
  if (n >= 10 && digits_at(p, 4) && (p[4] == '-' || p[4] == '/') && p[7] == p[4] &&
      digits_at(p + 5, 2) && digits_at(p + 8, 2)) {
    y = value_at(p, 4), m = value_at(p + 5, 2), d = value_at(p + 8, 2), used = 10;
  } else if (n >= 8 && digits_at(p, 8) && (n == 8 || !digits_at(p + 8, 1))) {
    y = value_at(p, 4), m = value_at(p + 4, 2), d = value_at(p + 6, 2), used = 8;
  } else {
    return false;
  }
  if (y < 1900 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return false;
  if (used < n) {
    const char *t = p + used + 1;
    size_t tn = n - used - 1;
    if (p[used] != ' ' && p[used] != 'T') return false;
    if (tn == 4 && digits_at(t, 4)) {
      h = value_at(t, 2), mi = value_at(t + 2, 2), kind = 1;
    } else if ((tn == 5 || tn == 8) && digits_at(t, 2) && t[2] == ':' && digits_at(t + 3, 2)) {
      h = value_at(t, 2), mi = value_at(t + 3, 2), kind = 1;
      if (tn == 8) {
        if (t[5] != ':' || !digits_at(t + 6, 2)) return false;
        sec = value_at(t + 6, 2), kind = 2;
      }
    } else {
      return false;
    }
    if (h > 23 || mi > 59 || sec > 59) return false;
  }
  *stamp = oxel_stamp(y, m, d, h, mi, sec, kind);
  return true;
}

bool oxel_stamp_of(const std::string &s, int64_t *stamp) {
  std::string norm;
  if (!oxel_parse_date(s, &norm) || norm != s) return false;
  int hh = 0, mm = 0, ss = 0, kind = 0;
  if (s.size() >= 16) hh = digits_value(s, 11, 2), mm = digits_value(s, 14, 2), kind = 1;
  if (s.size() == 19) ss = digits_value(s, 17, 2), kind = 2;
  *stamp = oxel_stamp(digits_value(s, 0, 4), digits_value(s, 5, 2), digits_value(s, 8, 2), hh, mm,
                      ss, kind);
  return true;
}

const std::string BarDates::operator[](size_t i) const { return oxel_stamp_text(stamps[i]); }

/* Text not in normal form gets -1, a stamp no date has. */
static int64_t stamp_or_none(const std::string &normal) {
  int64_t st = -1;
  return oxel_stamp_of(normal, &st) ? st : -1;
}

void BarDates::push_back(const std::string &normal) { stamps.push_back(stamp_or_none(normal)); }

void BarDates::set(size_t i, const std::string &normal) { stamps[i] = stamp_or_none(normal); }

std::vector<std::string> BarDates::text() const {
  std::vector<std::string> out;
  out.reserve(stamps.size());
  for (int64_t st : stamps) out.push_back(oxel_stamp_text(st));
  return out;
}

/* ---------------------------------------------------------------- numbers */

static size_t skip_digits(const char *s, size_t n, size_t i) {
  while (i < n && s[i] >= '0' && s[i] <= '9') i++;
  return i;
}

/* Powers of ten that a double holds exactly. */
static const double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/*
** The usual cell of a bar file, [sign] digits [. digits] with at most 19
** digits in all: when the digits as an integer m are at most 2^53 and there
** are k <= 22 after the point, m and 10^k are exact doubles, so the one
** correctly rounded division m / 10^k is the nearest double to the text,
** which is what from_chars gives. False for anything else.
*/
static bool short_decimal(const char *s, size_t n, double *v) {
  size_t i = s != nullptr && n > 0 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  uint64_t m = 0;
  size_t intEnd = i;
  for (; intEnd < n && static_cast<unsigned>(s[intEnd] - '0') <= 9; intEnd++)
    m = m * 10 + static_cast<unsigned>(s[intEnd] - '0');
  size_t end = intEnd, frac = 0;
  if (end < n && s[end] == '.') {
    for (end++; end < n && static_cast<unsigned>(s[end] - '0') <= 9; end++, frac++)
      m = m * 10 + static_cast<unsigned>(s[end] - '0');
    if (frac == 0) return false;
  }
  if (end != n || intEnd == i || intEnd - i + frac > 19 || m > (uint64_t(1) << 53)) return false;
  double x = static_cast<double>(m) / kExactPow10[frac];
  *v = s[0] == '-' ? -x : x;
  return true;
}

bool oxel_parse_number(const char *s, size_t n, double *v) {
  if (short_decimal(s, n, v)) return true;
  size_t i = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) i++;
  size_t intEnd = skip_digits(s, n, i);
  size_t digits = intEnd - i;
  i = intEnd;
  if (i < n && s[i] == '.') {
    size_t fracEnd = skip_digits(s, n, i + 1);
    digits += fracEnd - i - 1;
    i = fracEnd;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) j++;
    size_t expEnd = skip_digits(s, n, j);
    if (expEnd == j) return false;
    i = expEnd;
  }
  if (i != n) return false;
  /*
  ** The grammar above is what from_chars reads, but for a leading '+'; it
  ** rounds to nearest as strtod does. Out of range it leaves the value:
  ** strtod then tells an overflow (refused) from an underflow (kept).
  */
  const char *b = s + (s[0] == '+' ? 1 : 0);
  double x = 0;
  std::from_chars_result r = std::from_chars(b, s + n, x);
  if (r.ec == std::errc::result_out_of_range) {
    errno = 0;
    x = strtod(std::string(s, n).c_str(), nullptr);
    if (errno == ERANGE && std::isinf(x)) return false;
  } else if (r.ec != std::errc() || r.ptr != s + n) {
    return false;
  }
  *v = x;
  return true;
}

bool oxel_parse_number(const std::string &s, double *v) {
  return oxel_parse_number(s.data(), s.size(), v);
}

/* ------------------------------------------------------------------- text */

std::string oxel_lower_ascii(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<std::string> oxel_split_lines(const std::string &text) {
  std::vector<std::string> lines;
  /* Files with a carriage return alone at each line end (no '\n' at all) split at '\r'. */
  char sep =
      text.find('\n') == std::string::npos && text.find('\r') != std::string::npos ? '\r' : '\n';
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find(sep, start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(text.substr(start, cut - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

/*
** Why bytes are no text the readers take, placed: "name:LINE: byte B ..."
** for the first NUL byte or the first byte that is neither UTF-8 nor GBK
** (a GB18030 four-byte character named as such); empty when none is found.
*/
static bool is_utf8(const std::string &bytes, bool partial);

std::string oxel_text_fault(const std::string &name, const std::string &bytes) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t n = bytes.size(), at = n;
  std::string what;
  size_t nul = bytes.find('\0');
  bool utf8 = is_utf8(bytes, false);
  for (size_t i = 0; i < n && !utf8;) { /* the GBK structure: lead 81-FE, trail 40-7E, 80-FE */
    if (s[i] < 0x80) {
      i++;
    } else if (s[i] == 0x80 || s[i] == 0xFF) {
      at = i, what = "is not GBK";
      break;
    } else if (i + 1 < n && s[i + 1] >= 0x30 && s[i + 1] <= 0x39) {
      at = i, what = "starts a GB18030 four-byte character; the host's text exports are GBK";
      break;
    } else if (i + 1 >= n || s[i + 1] < 0x40 || s[i + 1] == 0x7F || s[i + 1] == 0xFF) {
      at = i, what = "is not GBK (nor UTF-8)";
      break;
    } else {
      i += 2;
    }
  }
  if (nul < at) at = nul, what = "is a NUL, which no text file holds";
  if (at >= n) return "";
  size_t line = 1 + static_cast<size_t>(
                        std::count(bytes.begin(), bytes.begin() + static_cast<long>(at), '\n'));
  char hex[8];
  snprintf(hex, sizeof hex, "0x%02X", s[at]);
  return name + ":" + std::to_string(line) + ": byte " + std::to_string(at) + " (" + hex + ") " +
         what;
}

/* Length of the UTF-8 sequence at s[i], or 0 when it is not one. */
static size_t utf8_seq(const unsigned char *s, size_t n, size_t i) {
  unsigned char c = s[i];
  size_t len;
  uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2, cp = c & 0x1Fu;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3, cp = c & 0x0Fu;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4, cp = c & 0x07u;
  else
    return 0;
  if (i + len > n) return 0;
  for (size_t k = 1; k < len; k++) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3Fu);
  }
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

/* Whether bytes are UTF-8; with partial set a cut character at the end is fine. */
static bool is_utf8(const std::string &bytes, bool partial) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    size_t len = utf8_seq(s, n, i);
    if (len == 0) return partial && n - i < 4 && s[i] >= 0xC2;
    i += len;
  }
  return true;
}

bool oxel_text_utf8(const std::string &bytes, bool partial, std::string *out) {
  static const char bom[] = "\xEF\xBB\xBF";
  if (bytes.compare(0, 3, bom) == 0) {
    std::string rest = bytes.substr(3);
    if (!is_utf8(rest, partial)) return false;
    *out = std::move(rest);
    return true;
  }
  if (is_utf8(bytes, partial)) {
    *out = bytes;
    return true;
  }
  return oxel_os_gbk_to_utf8(bytes, partial, out);
}

/* ------------------------------------------------------------------ codes */

static std::string base_name(const std::string &path) { return oxel_os_base_name(path); }

static std::string market_suffix(std::string m) {
  m = oxel_lower_ascii(m);
  if (m == "sh" || m == "sz" || m == "bj") return m == "sh" ? "SH" : m == "sz" ? "SZ" : "BJ";
  return "";
}

std::string oxel_code_from_filename(const std::string &path) {
  std::string b = base_name(path);
  /* sh600000.day, SH#600000.txt */
  if (b.size() >= 8 && !market_suffix(b.substr(0, 2)).empty()) {
    size_t at = b[2] == '#' ? 3 : 2;
    if (all_digits(b, at, 6) && (b.size() == at + 6 || !all_digits(b, at + 6, 1)))
      return b.substr(at, 6) + "." + market_suffix(b.substr(0, 2));
  }
  /* 600000.SH.day.csv */
  if (b.size() >= 9 && all_digits(b, 0, 6) && b[6] == '.' &&
      !market_suffix(b.substr(7, 2)).empty() && (b.size() == 9 || b[9] == '.'))
    return b.substr(0, 6) + "." + market_suffix(b.substr(7, 2));
  return "";
}
