/*
** write.h: the emulator's outputs: signals as CSV or JSON, and files that
** are either written whole or not at all.
*/
#ifndef OXEL_WRITE_H
#define OXEL_WRITE_H

#include "bars.h"
#include "feed.h"

#include <cstdint>
#include <string>
#include <vector>

/* One signal as the plug-in answered it: n floats, index 0 the oldest bar. */
struct SignalSeries {
  std::string name;
  int32_t position = 0;
  int32_t token = 0;
  std::vector<float> values;
};

/*
** CSV: a header "date" (or "datetime", as the input) and one column per
** signal, then one row per bar; every value printed with %.9g, which reads
** back as the very same float.
*/
std::string oxel_csv_text(const Bars &bars, const std::vector<SignalSeries> &signals);

/*
** JSON: {"instrument": {code, name, source, format}, "dateColumn",
** "volumeUnit", "req", "dates": [...], "positions": {name: {position, token}},
** "signals": {name: [values...]}} with names in the order given. Values are
** the floats widened to double (exact); a non-finite value is null.
*/
std::string oxel_json_text(const Bars &bars, const HostFeed &feed,
                           const std::vector<SignalSeries> &signals);

/*
** The report without --out: instrument, bar count, date range, volume
** unit, and per signal how many bars fired (a value other than zero) and
** the date of the latest one.
*/
std::string oxel_summary_text(const Bars &bars, const HostFeed &feed,
                              const std::vector<SignalSeries> &signals);

/*
** Writes content to path through a temporary file in the same directory,
** renamed over path only when complete: a failure leaves no partial file and
** leaves an existing path as it was. False with a one-line message.
*/
bool oxel_write_file(const std::string &path, const std::string &content, std::string *err);

#endif
