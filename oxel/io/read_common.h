/*
** read_common.h: the row checks that the text readers (CSV and the host's
** text export) share. Internal to the readers.
*/
#ifndef OXEL_READ_COMMON_H
#define OXEL_READ_COMMON_H

#include "io/bars.h"

#include <string>
#include <vector>

/*
** Where the columns of a row are (field indexes, -1 when absent) and how to
** name them in messages. value[] is open, high, low, close, volume, amount.
** time is set only for exports with a separate time-of-day column.
*/
struct BarColumns {
  int date = -1;
  int time = -1;
  std::string dateName, timeName;
  int value[6] = {-1, -1, -1, -1, -1, -1};
  std::string valueName[6];
};

std::string oxel_trim(const std::string &s);

/*
** Names the six value columns for messages (names[] in the order of
** BarColumns::value) and checks that the header had each; false with
** "header has no ... column" for the first one missing.
*/
bool oxel_value_columns_found(BarColumns *cols, const char *const names[6], std::string *why);

/*
** A field of the file as a message shows it: quoted, at most 40 bytes,
** control characters replaced, so that an error stays one harmless line.
*/
std::string oxel_shown(const std::string &text);

/*
** Appends the bar of one row (line numbers start at 1). False with a
** one-line message "name:line: ..." for a missing or empty field, a value
** that is not a number, a date that is not one or not after the last bar's.
*/
bool oxel_add_row(const std::string &name, size_t line, const std::vector<std::string> &fields,
                  const BarColumns &cols, InstrumentBars *bars, std::string *err);

/*
** The checks of oxel_add_row without the bars: the stamp and the six values
** of one row, previous the stamp of the bar before it (null for the first).
*/
bool oxel_parse_row(const std::string &name, size_t line, const std::vector<std::string> &fields,
                    const BarColumns &cols, const int64_t *previous, int64_t *stamp, double v[6],
                    std::string *err);

/* False with a message when the file gave no bar at all. */
bool oxel_check_rows(const std::string &name, const InstrumentBars &bars, std::string *err);

#endif
