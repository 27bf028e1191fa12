/*
** write_csv.cpp: signals as CSV, one row per bar, written as it is formatted.
*/
#include "write.h"

#include <cstdio>

void oxel_csv_write(const Bars &bars, const std::vector<SignalSeries> &signals, OutFile *o) {
  std::string row = bars.dateColumn;
  for (const SignalSeries &s : signals) row += "," + s.name;
  row += "\n";
  oxel_out_put(o, row);
  char num[32];
  for (size_t i = 0; i < bars.dates.size(); i++) {
    row = bars.dates[i];
    for (const SignalSeries &s : signals) {
      snprintf(num, sizeof num, ",%.9g", static_cast<double>(s.values[i]));
      row += num;
    }
    row += "\n";
    oxel_out_put(o, row);
  }
}

std::string oxel_csv_text(const Bars &bars, const std::vector<SignalSeries> &signals) {
  OutFile o;
  oxel_out_memory(&o);
  oxel_csv_write(bars, signals, &o);
  return o.buf;
}
