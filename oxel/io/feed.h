/*
** feed.h: what the host would pass to the plug-in for a set of bars.
** The six float arrays of the two feed calls and the request series of the
** signal calls, with volume in the unit the host uses (lots of 100 shares
** for A-share stocks).
*/
#ifndef OXEL_FEED_H
#define OXEL_FEED_H

#include "io/bars.h"
#include "io/column.h"

#include <string>
#include <vector>

/* "auto", "shares", "lots". */
const char *oxel_volume_unit_name(VolumeUnit u);

/*
** Median over the bars of amount / (volume x close), over bars where all
** three are finite and volume and close are positive; NaN when there is no
** such bar. About 1 when volume counts shares, about 100 when it counts lots.
*/
double oxel_volume_ratio(const InstrumentBars &bars);
/* The same over n bars of three columns. */
double oxel_volume_ratio(size_t n, const double *volume, const double *close, const double *amount);

/*
** The unit that the ratio points to: Shares for a ratio within [0.5, 2],
** Lots within [50, 200], Auto (undecided) otherwise. *ratio receives the
** median when ratio is not null; without it, the unit is mostly told from
** counts alone, which is quicker than finding the median.
*/
VolumeUnit oxel_detect_volume_unit(const InstrumentBars &bars, double *ratio);
VolumeUnit oxel_detect_volume_unit(size_t n, const double *volume, const double *close,
                                   const double *amount, double *ratio);

/*
** The class of one such ratio: 0 below shares, 1 shares, 2 between, 3 lots,
** 4 above lots (NaN too); the unit of the median depends on its class alone.
*/
inline int oxel_volume_ratio_class(double r) {
  return r < 0.5 ? 0 : r <= 2.0 ? 1 : r < 50.0 ? 2 : r <= 200.0 ? 3 : 4;
}
/*
** The unit from the counts of the ratios' classes (no NaN ratio among
** them), without the median: false when the counts do not tell it (the two
** middle ratios in different classes). Auto for no ratio, or a median
** outside both units.
*/
bool oxel_volume_unit_of_classes(const size_t counts[5], VolumeUnit *unit);

/*
** The line that says the unit could not be told, "source: cannot tell ...",
** for the median ratio found: its value, or, when there is none, why (the
** closes are all zero or negative, the volumes all zero, ...).
*/
std::string oxel_volume_unit_note(const InstrumentBars &bars, double ratio);
/* The same for n bars of two columns, from source. */
std::string oxel_volume_unit_note(const std::string &source, size_t n, const double *close,
                                  const double *volume, double ratio);

/*
** One line for a file with a negative price, naming the first such bar and
** how many there are, or empty: prices below zero are no stock prices,
** though they are computed as given.
*/
std::string oxel_negative_price_note(const InstrumentBars &bars);

/* The request series' column by its name, and back. */
bool oxel_column_from_name(const std::string &name, BarColumn *col);
const char *oxel_column_name(BarColumn col);

/*
** The host's arrays, n floats each, index 0 the oldest bar. FeedA gets
** close, high, low; FeedB volume, amount, open; req is inA of every signal
** request. volumeUnit is the unit the file's volume was taken to be in
** (Shares: divided by 100 on the way; Lots or Auto: passed as it is).
*/
struct HostFeed {
  int n = 0;
  VolumeUnit volumeUnit = VolumeUnit::Auto;
  BarColumn reqColumn = BarColumn::Volume;
  std::vector<float> close, high, low, volume, amount, open, req;
};

/*
** Fills feed from bars. unit must be Shares, Lots or Auto, where Auto means
** "as it is" (resolve a detection first). Every float is the file's value
** (for volume in shares: the value / 100, computed in double) rounded to
** float once; values beyond the float range become infinities and NaN stays
** NaN, without undefined behaviour. False when the bar count does not fit
** the host's 32-bit count.
*/
bool oxel_host_feed(const InstrumentBars &bars, VolumeUnit unit, BarColumn req, HostFeed *feed,
                    std::string *err);

/*
** One column of the feed's floats (as oxel_host_feed makes them), each
** widened back to double, as the host's bar cache holds them: for code that
** hands the bars to the engine without the floats in between.
*/
std::vector<double> oxel_host_doubles(const InstrumentBars &bars, VolumeUnit unit,
                                      BarColumn column);
/* The same, into *out (resized to the bars, its capacity kept). */
void oxel_host_doubles_into(const InstrumentBars &bars, VolumeUnit unit, BarColumn column,
                            std::vector<double> *out);
/* The same of the n values x into out: volumeInShares for a volume in
   shares, which the host is fed divided by 100. */
void oxel_host_doubles_into(const double *x, size_t n, bool volumeInShares, double *out);

/* double to float, rounded to nearest, safe for any input. */
float oxel_to_float(double v);

#endif
