/*
** wild_bars.h: random bars for comparing two computations of the same
** series: prices in cents (so ties), a flat stretch that leaves ranges
** empty, and now and then NaN, an infinity of either sign, a zero of either
** sign or a huge value in any column. Plain C++, also built for the Windows
** hosts run under Wine.
*/
#ifndef OXEL_SUPPORT_WILD_BARS_H
#define OXEL_SUPPORT_WILD_BARS_H

#include "support/price_bars.h"

/* n bars from seed; the same seed gives the same bars. */
PriceBars wild_bars(unsigned seed, int n);

#endif
