/*
** write_csv.cpp: signals as CSV, one row per bar.
*/
#include "write.h"

#include <cstdio>

std::string oxel_csv_text(const Bars &bars, const std::vector<SignalSeries> &signals) {
  std::string out = bars.dateColumn;
  for (const SignalSeries &s : signals) out += "," + s.name;
  out += "\n";
  char num[32];
  for (size_t i = 0; i < bars.dates.size(); i++) {
    out += bars.dates[i];
    for (const SignalSeries &s : signals) {
      snprintf(num, sizeof num, ",%.9g", static_cast<double>(s.values[i]));
      out += num;
    }
    out += "\n";
  }
  return out;
}
