/*
** period.h: bars of a longer period, made from shorter ones as the host
** does when its user switches the chart's period.
**
** A period bar takes the first open, the highest high, the lowest low, the
** last close and the summed volume and amount of the bars it covers, and is
** labelled by its last bar's time. Minute periods follow the exchange's two
** sessions, 09:30-11:30 and 13:00-15:00: counted from each session's start,
** so no bar spans the midday break (a bar stamped at or before a session's
** start joins its first period; one stamped after its end, its last).
** Days, weeks (Monday to Sunday) and months follow the calendar.
*/
#ifndef OXEL_PERIOD_H
#define OXEL_PERIOD_H

#include "io/bars.h"

#include <string>
#include <vector>

enum class Period { AsGiven, Min1, Min5, Min15, Min30, Min60, Day, Week, Month };

/* "1min", "5min", "15min", "30min", "60min", "day", "week", "month"; false otherwise. */
bool oxel_period_from_name(const std::string &name, Period *p);
const char *oxel_period_name(Period p); /* "" for AsGiven */

/* The names, for help texts ("1min, 5min, ..., month") and option checks. */
std::string oxel_period_names();
std::vector<std::string> oxel_period_list();

/*
** out = in's bars in period p. Minute periods need intraday bars (1min
** gives them as they are); day, week and month take daily or intraday bars
** and are labelled by date alone ("date" column). AsGiven copies. False
** with a one-line message naming the file when in's bars cannot make p.
*/
bool oxel_period_apply(const InstrumentBars &in, Period p, InstrumentBars *out, std::string *err);

/*
** Reads a bar file (as oxel_read_bars) and makes its bars of the period
** named (as oxel_period_from_name; empty: as the file gives them). False
** with a one-line message for an unreadable file, an unknown name, or bars
** that cannot make the period.
*/
bool oxel_period_read(const std::string &path, const std::string &period, InstrumentBars *out,
                      std::string *err);

#endif
