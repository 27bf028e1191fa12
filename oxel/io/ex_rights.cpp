/*
** ex_rights.cpp: the price jumps that are likely splits or dividends.
*/
#include "io/ex_rights.h"

#include <cmath>
#include <cstdio>

// Reads the bar before i, so i must be at least 1.
static bool jump_at(const InstrumentBars &b, size_t i, double limit) {
  return oxel_price_jumps(b.close[i - 1], b.open[i], limit);
}

size_t oxel_price_jump(const InstrumentBars &bars, size_t end, double limit, size_t *count) {
  size_t latest = 0, n = 0;
  if (end > bars.open.size()) end = bars.open.size();
  // Bar 0 has no close before it, which leaves 0 free to mean no jump; the loop runs on past a
  // hit, so the last one found is the latest.
  for (size_t i = 1; i < end; i++)
    if (jump_at(bars, i, limit)) latest = i, n++;
  if (count) *count = n;
  return latest;
}

std::string oxel_price_jump_warning(const InstrumentBars &bars) {
  size_t count = 0, i = oxel_price_jump(bars, bars.open.size(), kExRightsJump, &count);
  if (i == 0) return "";
  char pct[32];
  // A jump needs a positive previous close, so this never divides by zero; a close of 10 then an
  // open of 5 gives -50%.
  snprintf(pct, sizeof pct, "%+.0f%%", (bars.open[i] / bars.close[i - 1] - 1) * 100);
  std::string more = count > 1 ? " (the latest of " + std::to_string(count) + ")" : "";
  return bars.source + ": the open of " + bars.dates[i] + " is " + pct + " from the close before" +
         more +
         ": likely ex-rights (split or dividend; the host's files are not adjusted), so "
         "signals near it may not be market moves";
}
