/*
** day_feed.h: the host's daily file (.day) straight to what a scan hands
** the plug-in, without the bars in between: the columns of the host's
** floats, each widened to double as the host's bar cache holds them, and
** the few facts the scan asks of the bars (the classes of the volume
** ratios, whether a price is negative, the latest ex-rights-like jump).
**
** Invariant: for bytes that oxel_read_day reads, every value is the one
** oxel_read_day, then oxel_host_doubles_into, oxel_detect_volume_unit's
** counts and oxel_price_jump give (tests/emulator/day_feed_test.cpp
** compares them bit for bit); bytes it refuses are refused here too, and
** the plain reader names the fault. The columns keep their capacity from
** file to file (a scan's worker).
*/
#ifndef OXEL_DAY_FEED_H
#define OXEL_DAY_FEED_H

#include "io/feed.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct DayFeed {
  size_t bars = 0; /* the records up to the cut (all of them without one) */
  /* the host's floats widened to double, bars values each; the volume as
     the file has it until oxel_day_feed_volume, once its unit is known */
  std::vector<double> open, high, low, close, volume, amount;
  bool negative = false;            /* an open, high, low or close below zero */
  size_t ratioClasses[5] = {0, 0, 0, 0, 0}; /* with ratios: as oxel_volume_ratio_class counts */
  size_t jump = 0; /* the latest bar after an ex-rights-like jump (kExRightsJump), 0 for none */
  int lanes = 0; /* records a step: the widest the processor has (0), or 4 or 1 (the tests) */
};

/*
** Decodes a daily file's bytes; only records whose stamp is at most
** lastStamp count (INT64_MAX: all), though every record is checked. With
** ratios, the classes of the volume ratios are counted. False when the
** bytes are no valid daily file (the columns then hold nothing useful).
*/
bool oxel_day_feed(const char *bytes, size_t size, int64_t lastStamp, bool ratios, DayFeed *out);

/* Makes the volume column, decoded as it is, the volume fed in unit (Auto: as it is). */
void oxel_day_feed_volume(VolumeUnit unit, DayFeed *out);

/* Bar i's close as oxel_read_day gives it (hundredths as a double), and its stamp. */
double oxel_day_close(const char *bytes, size_t i);
int64_t oxel_day_stamp(const char *bytes, size_t i);

#endif
