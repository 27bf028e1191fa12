/*
** period.cpp: bars of a longer period, made from shorter ones.
**
** Every input bar gets a group key; consecutive bars with the same key make
** one output bar. Dates are strictly increasing, so a key that comes back
** after another one cannot happen for the calendar periods, and for minute
** periods the key includes the date and the session.
*/
#include "io/period.h"
#include "io/read.h"
#include "io/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

static const struct {
  Period p;
  const char *name;
  int minutes; /* 0: a calendar period */
} PERIODS[] = {
    {Period::Min1, "1min", 1},    {Period::Min5, "5min", 5},    {Period::Min15, "15min", 15},
    {Period::Min30, "30min", 30}, {Period::Min60, "60min", 60}, {Period::Day, "day", 0},
    {Period::Week, "week", 0},    {Period::Month, "month", 0},
};

bool oxel_period_from_name(const std::string &name, Period *p) {
  for (const auto &e : PERIODS)
    if (name == e.name) return *p = e.p, true;
  return false;
}

const char *oxel_period_name(Period p) {
  for (const auto &e : PERIODS)
    if (e.p == p) return e.name;
  return "";
}

std::string oxel_period_names() {
  std::string s;
  for (const auto &e : PERIODS) s += (s.empty() ? "" : ", ") + std::string(e.name);
  return s;
}

std::vector<std::string> oxel_period_list() {
  std::vector<std::string> v;
  for (const auto &e : PERIODS) v.push_back(e.name);
  return v;
}

static int period_minutes(Period p) {
  for (const auto &e : PERIODS)
    if (e.p == p) return e.minutes;
  return 0;
}

/* Digits of text at [at, at + len) as a number. */
static int digits(const std::string &text, size_t at, size_t len) {
  return std::atoi(text.substr(at, len).c_str());
}

/* Days since 1970-01-01 of a "YYYY-MM-DD..." date (proleptic Gregorian). */
static long day_number(const std::string &date) {
  return static_cast<long>(
      oxel_days_from_civil(digits(date, 0, 4), digits(date, 5, 2), digits(date, 8, 2)));
}

/*
** The period of the day a bar stamped at minute t (minutes since midnight,
** the bar's end) belongs to: morning periods count from 1, afternoon
** periods from 1001, so the two sessions never share one.
*/
static long session_slot(int t, int minutes) {
  const int amOpen = 9 * 60 + 30, amClose = 11 * 60 + 30, pmOpen = 13 * 60;
  bool morning = t <= (amClose + pmOpen) / 2;
  int from = morning ? t - amOpen : t - pmOpen;
  if (from < 1) from = 1;
  if (from > 120) from = 120; /* each session is two hours */
  return (morning ? 0 : 1000) + (from + minutes - 1) / minutes;
}

/* The bar's end as minutes since midnight; a stamp with seconds ends in the next minute. */
static int minute_of_day(const std::string &stamp) {
  int t = digits(stamp, 11, 2) * 60 + digits(stamp, 14, 2);
  if (stamp.size() >= 19 && digits(stamp, 17, 2) > 0) t++;
  return t;
}

static long group_key(const std::string &stamp, Period p) {
  long day = day_number(stamp);
  switch (p) {
  case Period::Day: return day;
  /* 1970-01-01 was a Thursday: day + 3 counts from a Monday. */
  case Period::Week: return (day + 3 >= 0 ? (day + 3) / 7 : (day + 3 - 6) / 7);
  case Period::Month: return digits(stamp, 0, 4) * 12L + digits(stamp, 5, 2);
  default: return day * 10000 + session_slot(minute_of_day(stamp), period_minutes(p));
  }
}

static bool intraday(const InstrumentBars &b) {
  return !b.dates.empty() && b.dates.front().size() > 10;
}

/* A period's highest high (lowest low) so far with one more bar's, a NaN giving way to a number. */
static double highest(double a, double b) { return std::isnan(a) || b > a ? b : a; }
static double lowest(double a, double b) { return std::isnan(a) || b < a ? b : a; }

bool oxel_period_apply(const InstrumentBars &in, Period p, InstrumentBars *out, std::string *err) {
  bool minutes = period_minutes(p) > 0;
  if (minutes && !intraday(in)) {
    *err = in.source + ": --period " + oxel_period_name(p) + " needs intraday bars, and " +
           "the file has daily bars";
    return false;
  }
  *out = in;
  if (p == Period::AsGiven || p == Period::Min1) return true;
  out->dates.clear(), out->open.clear(), out->high.clear(), out->low.clear();
  out->close.clear(), out->volume.clear(), out->amount.clear();
  bool dateOnly = !minutes;
  if (dateOnly) out->dateColumn = "date";
  long key = 0;
  for (size_t i = 0; i < in.dates.size(); i++) {
    long k = group_key(in.dates[i], p);
    std::string label = dateOnly ? in.dates[i].substr(0, 10) : in.dates[i];
    if (i == 0 || k != key) {
      out->dates.push_back(label);
      out->open.push_back(in.open[i]), out->high.push_back(in.high[i]);
      out->low.push_back(in.low[i]), out->close.push_back(in.close[i]);
      out->volume.push_back(in.volume[i]), out->amount.push_back(in.amount[i]);
      key = k;
      continue;
    }
    out->dates.set(out->dates.size() - 1, label);
    out->high.back() = highest(out->high.back(), in.high[i]);
    out->low.back() = lowest(out->low.back(), in.low[i]);
    out->close.back() = in.close[i];
    out->volume.back() += in.volume[i];
    out->amount.back() += in.amount[i];
  }
  return true;
}

bool oxel_period_read(const std::string &path, const std::string &period, InstrumentBars *out,
                      std::string *err) {
  Period p = Period::AsGiven;
  if (!period.empty() && !oxel_period_from_name(period, &p)) {
    *err = "unknown period '" + period + "'; one of " + oxel_period_names();
    return false;
  }
  if (p == Period::AsGiven) return oxel_read_bars(path, out, err);
  InstrumentBars given;
  return oxel_read_bars(path, &given, err) && oxel_period_apply(given, p, out, err);
}
