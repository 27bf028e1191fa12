/*
** ex_rights.h: the hint that a price jump is a split or dividend.
*/
#ifndef OXEL_EX_RIGHTS_H
#define OXEL_EX_RIGHTS_H

#include "io/bars.h"

#include <cmath>
#include <cstddef>
#include <string>

/*
** The latest bar i (1 <= i < end) whose open is further than limit (a
** fraction: 0.35 for 35 %) from the previous bar's close, both positive;
** 0 when there is none. Daily files hold unadjusted prices, so such a jump
** is most likely a split or a dividend, not a market move. *count, when
** not null, receives how many there are before end.
*/
size_t oxel_price_jump(const InstrumentBars &bars, size_t end, double limit, size_t *count);

/* The jump beyond which a close-to-open move is taken for ex-rights. */
const double kExRightsJump = 0.35;

/* Whether an open is further than limit from the close before it, both positive. */
inline bool oxel_price_jumps(double prevClose, double open, double limit) {
  return prevClose > 0 && open > 0 && std::fabs(open / prevClose - 1) > limit;
}

/*
** One line for `run` when the bars hold such a jump, naming the latest
** and saying how many there are; empty when there is none.
*/
std::string oxel_price_jump_warning(const InstrumentBars &bars);

#endif
