/*
** write_summary.cpp: the short report `oxel run` prints without --out.
*/
#include "io/write.h"

#include "oxel.h" /* OxelValueKind */

#include <charconv>
#include <cstdio>

// Any unit other than shares or lots gets the neutral wording.
static std::string volume_note(const HostFeed &feed) {
  switch (feed.volumeUnit) {
  case VolumeUnit::Shares: return "volume in shares, passed as lots (divided by 100)";
  case VolumeUnit::Lots: return "volume in lots, passed as it is";
  default: return "volume passed as it is (unit unknown)";
  }
}

// Needs at least one bar: the first and last dates are read unconditionally, and a price or
// percent series is read at its size minus one.
std::string oxel_summary_text(const InstrumentBars &bars, const HostFeed &feed,
                              const std::vector<SignalSeries> &signals) {
  std::string out;
  std::string title = oxel_printable(bars.code), source = oxel_printable(bars.source);
  // The space goes in only when a code precedes the name. With neither code nor name, the source
  // takes the title's place.
  if (!bars.name.empty()) title += (title.empty() ? "" : " ") + oxel_printable(bars.name);
  if (title.empty())
    out += source + " (" + oxel_format_name(bars.format) + ")\n";
  else
    out += title + " (" + oxel_format_name(bars.format) + ": " + source + ")\n";
  out += std::to_string(bars.dates.size()) + (bars.dates.size() == 1 ? " bar, " : " bars, ") +
         oxel_printable(bars.dates.front()) + " to " + oxel_printable(bars.dates.back()) + "; " +
         volume_note(feed) + "; request series " + oxel_column_name(feed.reqColumn) + "\n";
  // Starts at the length of the heading "signal", so the heading fits even when all names are
  // shorter.
  size_t width = 6;
  for (const SignalSeries &s : signals) width = s.name.size() > width ? s.name.size() : width;
  char line[256];
  snprintf(line, sizeof line, "%-*s %6s  %s\n", static_cast<int>(width), "signal", "fired",
           "latest");
  out += line;
  for (const SignalSeries &s : signals) {
    if (s.kind == OXEL_VALUE_PRICE || s.kind == OXEL_VALUE_PERCENT) {
      /* A level has a value on every bar: its latest one says more than a count. */
      size_t last = s.size() - 1;
      // to_chars writes no terminator, so one byte is held back for the zero stored at the end it
      // returns.
      char value[32];
      *std::to_chars(value, value + sizeof value - 1, s.at(last)).ptr = '\0';
      snprintf(line, sizeof line, "%-*s %6s  %s on %s\n", static_cast<int>(width), s.name.c_str(),
               "-", value, bars.dates[last].c_str());
      out += line;
      continue;
    }
    // Any nonzero value counts, negative ones included: 0, 1, 0, -1 gives fired 2 and latest 3.
    size_t fired = 0, latest = 0;
    for (size_t i = 0; i < s.size(); i++)
      if (s.at(i) != 0.0f) fired++, latest = i;
    // With no firing, latest is still 0 and would wrongly name the first bar, so a dash is printed
    // instead.
    snprintf(line, sizeof line, "%-*s %6zu  %s\n", static_cast<int>(width), s.name.c_str(), fired,
             fired ? oxel_printable(bars.dates[latest]).c_str() : "-");
    out += line;
  }
  return out;
}
