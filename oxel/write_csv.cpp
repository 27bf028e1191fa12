/*
** write_csv.cpp: signals as CSV, one row per bar, written as it is formatted.
*/
#include "write.h"

#include <charconv>
#include <cmath>

/* The longest shortest text of a float ("-1.17549435e-38") with room to spare. */
static const size_t kFloatChars = 24;

char *oxel_put_float(char *p, float v) {
  if (v == 0.0f && !std::signbit(v)) return *p++ = '0', p; /* the flags' values, literally */
  if (v == 1.0f) return *p++ = '1', p;
  return std::to_chars(p, p + kFloatChars, v).ptr;
}

/* ",value": a double by its shortest exact text; a missing value leaves the cell empty. */
static char *put_double(char *p, double v) {
  *p++ = ',';
  if (std::isnan(v)) return p;
  return std::to_chars(p, p + kFloatChars + 8, v).ptr;
}

/* Exact series: the bars' columns after the date, then the signals' doubles. */
static void csv_write_exact(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                            OutFile *o) {
  std::string head = bars.dateColumn + ",open,high,low,close,volume,amount";
  for (const SignalSeries &s : signals) head += "," + s.name;
  head += "\n";
  oxel_out_put(o, head);
  const std::vector<double> *cols[] = {&bars.open,  &bars.high,   &bars.low,
                                       &bars.close, &bars.volume, &bars.amount};
  std::string row(32 + (6 + signals.size()) * (kFloatChars + 9), '\0');
  for (size_t i = 0; i < bars.dates.size(); i++) {
    std::string date = bars.dates[i];
    char *p = std::copy(date.begin(), date.end(), &row[0]);
    for (const std::vector<double> *c : cols) p = put_double(p, (*c)[i]);
    for (const SignalSeries &s : signals) p = put_double(p, s.exact[i]);
    *p++ = '\n';
    oxel_out_put(o, row.data(), static_cast<size_t>(p - row.data()));
  }
}

void oxel_signal_pack(SignalSeries *s) {
  for (float v : s->values)
    if (!(v == 1.0f || (v == 0.0f && !std::signbit(v)))) return;
  if (s->values.empty()) return;
  s->flags.resize(s->values.size());
  for (size_t i = 0; i < s->values.size(); i++) s->flags[i] = s->values[i] == 1.0f;
  std::vector<float>().swap(s->values);
}

void oxel_csv_write(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                    OutFile *o) {
  if (!signals.empty() && !signals.front().exact.empty()) return csv_write_exact(bars, signals, o);
  std::string head = bars.dateColumn;
  for (const SignalSeries &s : signals) head += "," + s.name;
  head += "\n";
  oxel_out_put(o, head);
  std::string row(32 + signals.size() * (kFloatChars + 1), '\0');
  for (size_t i = 0; i < bars.dates.size(); i++) {
    std::string date = bars.dates[i];
    char *p = &row[0];
    p = std::copy(date.begin(), date.end(), p);
    for (const SignalSeries &s : signals) {
      *p++ = ',';
      p = oxel_put_float(p, s.at(i));
    }
    *p++ = '\n';
    oxel_out_put(o, row.data(), static_cast<size_t>(p - row.data()));
  }
}

std::string oxel_csv_text(const InstrumentBars &bars, const std::vector<SignalSeries> &signals) {
  OutFile o;
  oxel_out_memory(&o);
  oxel_csv_write(bars, signals, &o);
  return o.buf;
}
