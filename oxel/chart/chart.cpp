/*
** chart.cpp: the chart page writer.
**
** The page is the template (chart_template.html) with two holes: one takes
** the charting library, inlined at build time, the other the chart's data as
** one JSON document inside <script type="application/json">. The page's own
** script reads that document, so nothing from the input file is ever code.
** Invariant of the data block: it contains no '<', '>' or '&' and no U+2028
** or U+2029 at all (strings carry them as \u escapes), so no input can close
** the script element or open a comment in it, whatever the bytes.
*/
#include "chart/chart.h"
#include "io/write.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

/* Defined by the source generated at build time (chart.cmake). */
extern const unsigned char oxel_chart_template_html[];
extern const unsigned long oxel_chart_template_html_size;
extern const unsigned char oxel_chart_library_js[];
extern const unsigned long oxel_chart_library_js_size;

static const char *bytes(const unsigned char *p) { return reinterpret_cast<const char *>(p); }

static const char LIBRARY_HOLE[] = "/*@OXEL_LIBRARY@*/";
static const char DATA_HOLE[] = "@OXEL_DATA@";

/*
** How the price pane draws each series it knows. Marker shape and position
** together tell the six flags apart even without colour; the colours keep
** clear of the candles' red (up) and green (down).
*/
struct ChartStyle {
  const char *name;
  const char *role; /* "band" or "marker" */
  const char *color;
  const char *shape;    /* markers only */
  const char *position; /* markers only */
};

static const ChartStyle STYLES[] = {
    {"highEma20", "band", "#e8590c", "", ""},
    {"lowEma20", "band", "#3b5bdb", "", ""},
    {"highTurn", "marker", "#f59f00", "arrowDown", "aboveBar"},
    {"highTurnConfirmed", "marker", "#ae3ec9", "square", "aboveBar"},
    {"turnDownAboveConfirm", "marker", "#212529", "circle", "aboveBar"},
    {"lowTurn", "marker", "#1c7ed6", "arrowUp", "belowBar"},
    {"pullbackRiseFirst", "marker", "#15aabf", "circle", "belowBar"},
    {"downOnAmountFirst", "marker", "#8d5524", "square", "belowBar"},
};

static const char *const PRICE_SERIES[] = {"highEma20",
                                           "lowEma20",
                                           "highTurn",
                                           "highTurnConfirmed",
                                           "turnDownAboveConfirm",
                                           "lowTurn",
                                           "pullbackRiseFirst",
                                           "downOnAmountFirst",
                                           nullptr};

const char *const *oxel_chart_price_series() { return PRICE_SERIES; }

static const ChartStyle *style_of(const std::string &name) {
  for (const ChartStyle &s : STYLES)
    if (name == s.name) return &s;
  return nullptr;
}

/* Whether a series only ever holds 0, 1 or nothing. */
static bool only_zero_one(const std::vector<double> &v) {
  for (double x : v)
    if (!std::isnan(x) && x != 0 && x != 1) return false;
  return true;
}

/* ------------------------------------------------------------ input check */

static bool fail(std::string *err, const std::string &why) {
  if (err) *err = why;
  return false;
}

static bool check_input(const ChartInput &in, std::string *err) {
  size_t n = in.dates.size();
  if (n == 0) return fail(err, "no bars to chart");
  const std::vector<double> *cols[] = {&in.open, &in.high, &in.low, &in.close, &in.volume};
  const char *names[] = {"open", "high", "low", "close", "volume"};
  for (size_t k = 0; k < 5; ++k)
    if (cols[k]->size() != n)
      return fail(err, std::string("column ") + names[k] + " has " +
                           std::to_string(cols[k]->size()) + " values for " + std::to_string(n) +
                           " bars");
  for (size_t k = 0; k < in.series.size(); ++k) {
    const ChartSeries &s = in.series[k];
    if (s.name.empty()) return fail(err, "a chart series has no name");
    if (s.values.size() != n)
      return fail(err, "series " + s.name + " has " + std::to_string(s.values.size()) +
                           " values for " + std::to_string(n) + " bars");
    for (size_t j = 0; j < k; ++j)
      if (in.series[j].name == s.name) return fail(err, "series " + s.name + " given twice");
  }
  return true;
}

/* ------------------------------------------------------------------ dates */

static bool digits(const std::string &s, size_t at, size_t count, unsigned *out) {
  if (at + count > s.size()) return false;
  unsigned v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  *out = v;
  return true;
}

static unsigned days_in_month(unsigned y, unsigned m) {
  static const unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : DAYS[m - 1];
}

/*
** Seconds since 1970 of "YYYY-MM-DD[ HH:MM[:SS]]" ('/' for '-' and 'T' for
** the space allowed), read as UTC so that the axis shows the wall clock of
** the file. False for anything else, or a date before 1970.
*/
static bool parse_date(const std::string &s, long long *secs, bool *has_time) {
  unsigned y, mo, d, h = 0, mi = 0, se = 0;
  char sep = s.size() > 4 ? s[4] : 0;
  if ((sep != '-' && sep != '/') || !digits(s, 0, 4, &y) || !digits(s, 5, 2, &mo) ||
      s.size() < 10 || s[7] != sep || !digits(s, 8, 2, &d))
    return false;
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) return false;
  *has_time = s.size() > 10;
  if (*has_time) {
    bool hm = (s[10] == ' ' || s[10] == 'T') && digits(s, 11, 2, &h) && s.size() >= 16 &&
              s[13] == ':' && digits(s, 14, 2, &mi);
    if (!hm) return false;
    if (s.size() != 16 && !(s.size() == 19 && s[16] == ':' && digits(s, 17, 2, &se))) return false;
    if (h > 23 || mi > 59 || se > 59) return false;
  }
  *secs = oxel_days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
  return true;
}

/*
** The time of each bar for the chart's axis: real times when every date
** parses and they strictly rise, otherwise none (the page then places the
** bars by index and labels them with their date text).
*/
static bool bar_times(const std::vector<std::string> &dates, std::vector<long long> *t,
                      bool *intraday) {
  t->resize(dates.size());
  *intraday = false;
  for (size_t i = 0; i < dates.size(); ++i) {
    bool has_time = false;
    if (!parse_date(dates[i], &(*t)[i], &has_time)) return false;
    if (i > 0 && (*t)[i] <= (*t)[i - 1]) return false;
    *intraday = *intraday || has_time;
  }
  return true;
}

/* ------------------------------------------------------------------- JSON */

/*
** A JSON string that is safe inside a script element: nlohmann encodes it
** (invalid UTF-8 becomes U+FFFD, never an exception), then the characters
** that HTML or old script parsers treat specially are turned into escapes.
** They can only occur inside strings, so the document stays valid JSON.
*/
static void put_string(std::string *out, const std::string &s) {
  std::string j = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (size_t i = 0; i < j.size(); ++i) {
    char c = j[i];
    if (c == '<')
      *out += "\\u003c";
    else if (c == '>')
      *out += "\\u003e";
    else if (c == '&')
      *out += "\\u0026";
    else if (c == '\xE2' && i + 2 < j.size() && j[i + 1] == '\x80' &&
             (j[i + 2] == '\xA8' || j[i + 2] == '\xA9')) {
      *out += j[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else
      *out += c;
  }
}

/*
** A number, or null for NaN and the infinities (JSON has neither). Values
** that are exactly floats, as the plug-in's outputs are, print as the
** shortest float text ("10.13", not "10.130000114440918").
*/
static void put_number(std::string *out, double v) {
  if (!std::isfinite(v)) {
    *out += "null";
    return;
  }
  char buf[64];
  out->append(buf, oxel_put_number(buf, v));
}

static void put_numbers(std::string *out, const std::vector<double> &v) {
  *out += '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) *out += ',';
    put_number(out, v[i]);
  }
  *out += ']';
}

/* A condition series as 1 and 0: true is neither NaN nor zero (so +-inf too). */
static void put_flags(std::string *out, const std::vector<double> &v) {
  *out += '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) *out += ',';
    *out += v[i] != 0 && !std::isnan(v[i]) ? '1' : '0';
  }
  *out += ']';
}

static void put_key(std::string *out, const char *key) {
  *out += '"';
  *out += key;
  *out += "\":";
}

/* "band" and "marker" for the price pane, "row" for a flag of the strip, else "panel". */
static const char *role_of(const ChartSeries &s, const ChartStyle *st) {
  switch (s.kind) {
  case OXEL_VALUE_PRICE: return "band";
  case OXEL_VALUE_FLAG: return st && std::strcmp(st->role, "marker") == 0 ? "marker" : "row";
  case OXEL_VALUE_ZERO: return only_zero_one(s.values) ? "row" : "panel";
  default: return "panel";
  }
}

static void put_series(std::string *out, const std::vector<ChartSeries> &series) {
  put_key(out, "series");
  *out += '[';
  for (size_t k = 0; k < series.size(); ++k) {
    const ChartSeries &s = series[k];
    const ChartStyle *st = style_of(s.name);
    const char *role = role_of(s, st);
    if (k) *out += ',';
    *out += "{\"name\":";
    put_string(out, s.name);
    *out += ",\"role\":";
    put_string(out, role);
    *out += ",\"label\":";
    put_string(out, s.reading);
    *out += ",\"nameZh\":";
    put_string(out, s.nameZh);
    *out += ",\"labelZh\":";
    put_string(out, s.readingZh);
    if (st && std::strcmp(st->role, role) == 0) {
      const char *keys[] = {"color", "shape", "position"};
      const char *vals[] = {st->color, st->shape, st->position};
      for (size_t j = 0; j < 3; ++j) {
        *out += ',';
        put_key(out, keys[j]);
        put_string(out, vals[j]);
      }
    }
    *out += ",\"values\":";
    bool flag = std::strcmp(role, "marker") == 0 || std::strcmp(role, "row") == 0;
    if (flag)
      put_flags(out, s.values);
    else
      put_numbers(out, s.values);
    *out += '}';
  }
  *out += ']';
}

static void put_data(std::string *out, const ChartInput &in) {
  std::vector<long long> t;
  bool intraday = false;
  bool timed = bar_times(in.dates, &t, &intraday);
  *out += "{\"lang\":";
  put_string(out, in.lang == "zh" ? "zh" : "en");
  *out += ",\"code\":";
  put_string(out, in.code);
  *out += ",\"name\":";
  put_string(out, in.name);
  *out += ",\"dates\":[";
  for (size_t i = 0; i < in.dates.size(); ++i) {
    if (i) *out += ',';
    put_string(out, in.dates[i]);
  }
  *out += "],\"time\":";
  if (timed) {
    *out += '[';
    for (size_t i = 0; i < t.size(); ++i) *out += (i ? "," : "") + std::to_string(t[i]);
    *out += ']';
  } else
    *out += "null";
  *out += intraday ? ",\"intraday\":true" : ",\"intraday\":false";
  const std::vector<double> *cols[] = {&in.open, &in.high, &in.low, &in.close, &in.volume};
  const char *keys[] = {"open", "high", "low", "close", "volume"};
  for (size_t k = 0; k < 5; ++k) {
    *out += ',';
    put_key(out, keys[k]);
    put_numbers(out, *cols[k]);
  }
  *out += ',';
  put_series(out, in.series);
  *out += '}';
}

/* ------------------------------------------------------------------- page */

bool oxel_chart_render(const ChartInput &in, std::string *html, std::string *err) {
  if (!check_input(in, err)) return false;
  std::string tpl(bytes(oxel_chart_template_html), oxel_chart_template_html_size);
  size_t lib = tpl.find(LIBRARY_HOLE);
  size_t data = tpl.find(DATA_HOLE);
  if (lib == std::string::npos || data == std::string::npos || data < lib)
    return fail(err, "the built-in chart template is damaged");
  html->clear();
  html->reserve(tpl.size() + oxel_chart_library_js_size + in.dates.size() * 200);
  html->append(tpl, 0, lib);
  html->append(bytes(oxel_chart_library_js), oxel_chart_library_js_size);
  size_t after_lib = lib + sizeof LIBRARY_HOLE - 1;
  html->append(tpl, after_lib, data - after_lib);
  put_data(html, in);
  html->append(tpl, data + sizeof DATA_HOLE - 1, std::string::npos);
  return true;
}

bool oxel_chart_write(const ChartInput &in, const std::string &path, std::string *err) {
  std::string html;
  if (!oxel_chart_render(in, &html, err)) return false;
  return oxel_write_file(path, html, err);
}
