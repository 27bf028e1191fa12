/*
** tdx_positions.cpp: the position table, the one place that fixes which
** token selects which signal and who answers it. Host formulas carry these
** numbers, so they never change once shipped. Names are the series names of
** the engine and the direct set; positions that answer with zeros are
** reservedNN.
**
** The dispatcher, the engine's id map, the direct set's entry point, the
** emulator and the test hosts all read this table; nothing else lists
** positions.
*/
#include "oxel.h"

static const OxelPosition OXEL_POSITIONS[OXEL_POSITION_COUNT + 1] = {
    {1, 81001, "highEma20", OXEL_ROUTE_ENGINE, OXEL_VALUE_PRICE, 0, 0, 0,
     "upper band: the high's exponential average with factor 2/20, which is the host's "
     "EMA(H,19)",
     "An exponential average of the highs. It starts at the first bar's high, and each later "
     "bar moves it a tenth of the way (the factor 2/20) towards that bar's high, so it "
     "follows the highs of about the last 20 bars. The host's EMA(H,20) uses the factor 2/21:"
     " this line is its EMA(H,19). A missing high starts it afresh at the next one. With "
     "lowEma20 it makes a band around the price."},
    {2, 81002, "upOrHighTurn", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 1, 0,
     "the 47-bar stochastic rose on this bar, or turned high (highTurn): the up state between"
     " turns",
     "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
     "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
     " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). 1 where "
     "D47, fixed to one decimal, is higher than on the bar before and no turn lies on the "
     "bar, or where highTurn holds."},
    {3, 81003, "downOrLowTurn", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 1, 0,
     "the 47-bar stochastic fell or stayed level on this bar, or turned low (lowTurn): the "
     "down state",
     "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
     "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
     " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). 1 where "
     "D47, fixed to one decimal, is lower than or equal to its value on the bar before and no"
     " turn lies on the bar, or where lowTurn holds."},
    {4, 81004, "lowEma20", OXEL_ROUTE_ENGINE, OXEL_VALUE_PRICE, 0, 0, 0,
     "lower band: the low's exponential average with factor 2/20, which is the host's "
     "EMA(L,19)",
     "An exponential average of the lows, made as highEma20 is from the highs: it starts at "
     "the first bar's low and each bar moves it a tenth of the way towards the new low. It is"
     " the host's EMA(L,19). With highEma20 it makes a band around the price."},
    {5, 81005, "activeUp", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 1, 0,
     "active up-trend: DEA above zero while volume is up or the close made a 250-bar high "
     "lately",
     "DEA is the signal line of MACD(12,26,9) built with the plug-in's factor 2/N (the host's"
     " MACD(11,25,8)). 1 where DEA is above zero and trading is active: the 5-bar simple "
     "average of volume is at least the 120-bar one (each needs its full window), or the "
     "close equalled the highest close of the last 250 bars on this bar or one of the two "
     "before."},
    {6, 81006, "activeDown", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 1, 0,
     "active down-trend: DEA below zero while volume is up or the close made a 250-bar low "
     "lately",
     "As activeUp, with DEA below zero and the lowest close of the last 250 bars: 1 where DEA"
     " is below zero and the 5-bar average volume is at least the 120-bar one, or the close "
     "equalled its 250-bar lowest close on this bar or one of the two before."},
    {7, 81007, "emaOverheat", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 1, 0,
     "overheated: the close ran over 8.5% above its 13-bar average lately, near the 70-bar "
     "high, DEA above zero",
     "The bias of the close is (C - E) / E x 1000, in per mille, with E the close's "
     "exponential average of factor 2/13. 1 where that bias was above 85 on this bar or one "
     "of the nine before, the high is at least 0.849999999 times the highest close of the "
     "last 70 bars, and DEA is above zero. A warning of a stretched rise, not a turn."},
    {8, 81008, "highTurn", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 3, 0,
     "stochastic high turn: a top candidate, confirmed later by highTurnConfirmed",
     "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
     "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
     " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). 1 where "
     "D47 rose on this bar but by less than on the bar before, which rose by less than the "
     "one before it (a rise slowing for two bars), while D47 fixed to one decimal is at least"
     " 80."},
    {9, 81009, "lowTurn", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 3, 0,
     "stochastic low turn: a bottom candidate, a fall slowing for two bars at or below 20",
     "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
     "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
     " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). 1 where "
     "D47 fell on this bar but by less than on the bar before, which fell by less than the "
     "one before it (a fall slowing for two bars), while D47 fixed to one decimal is at most "
     "20."},
    {10, 81010, "reserved10", OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, "reserved: always 0",
     "A reserved position: it answers 0 on every bar. Formulas that name it stay valid, and "
     "its token stays taken."},
    {11, 81011, "reserved11", OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, "reserved: always 0",
     "A reserved position: it answers 0 on every bar. Formulas that name it stay valid, and "
     "its token stays taken."},
    {12, 81012, "reserved12", OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, "reserved: always 0",
     "A reserved position: it answers 0 on every bar. Formulas that name it stay valid, and "
     "its token stays taken."},
    {13, 81013, "reserved13", OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, "reserved: always 0",
     "A reserved position: it answers 0 on every bar. Formulas that name it stay valid, and "
     "its token stays taken."},
    {14, 81014, "reserved14", OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, "reserved: always 0",
     "A reserved position: it answers 0 on every bar. Formulas that name it stay valid, and "
     "its token stays taken."},
    {15, 81015, "reserved15", OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, "reserved: always 0",
     "A reserved position: it answers 0 on every bar. Formulas that name it stay valid, and "
     "its token stays taken."},
    {16, 81016, "repeatedHighTurnSignal", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 7, 0,
     "a high turn at least the third since DEA crossed above zero, one per MACD-bar crossing:"
     " a tiring up-trend",
     "A high turn (highTurn) counts when it is the first since the MACD bar, 2 x (DIF - DEA),"
     " last crossed above zero (before its first crossing, only the first high turn of the "
     "data counts). 1 on a counted high turn that is at least the third counted one since DEA"
     " last crossed above zero (before DEA's first crossing, since the first bar)."},
    {17, 81017, "reserved17", OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, "reserved: always 0",
     "A reserved position: it answers 0 on every bar. Formulas that name it stay valid, and "
     "its token stays taken."},
    {18, 81018, "turnDownAboveConfirm", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 4, 0,
     "after a confirmed high turn, the first stochastic turn-down in the high zone at a "
     "higher close: a second top",
     "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
     "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
     " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). After the"
     " latest high-turn confirmation (the first weak bar after a high turn with no other on "
     "the two bars before, as in highTurnConfirmed, without that signal's further filters), 1"
     " on the first bar where D47, fixed to one decimal, stops rising (its change is at most "
     "0 after a rise) while a 5-bar smoothing of D47 of weight 1, fixed to one decimal, is "
     "above 80, provided the close is above the confirmation bar's close."},
    {19, 81019, "highTurnConfirmed", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 4, 0,
     "high turn confirmed: the first weak bar (K crossing J, or a close below the open) "
     "within 10 bars of highTurn",
     "A weak bar is one where the K line of KDJ(9,3,3) crosses above its J line, or the close"
     " is below the open. 1 on the first weak bar after a high turn of the last 10 bars (a "
     "weak turn bar itself counts) when no other such first weak bar lies on the two bars "
     "before; not on the bar right after the turn when its close is lower; only where D47 "
     "(see highTurn) fell or stayed level with no turn on the bar, and with no "
     "repeatedHighTurnSignal on this bar or the previous one."},
    {20, 81020, "reserved20", OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, "reserved: always 0",
     "A reserved position: it answers 0 on every bar. Formulas that name it stay valid, and "
     "its token stays taken."},
    {21, 81021, "reserved21", OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, "reserved: always 0",
     "A reserved position: it answers 0 on every bar. Formulas that name it stay valid, and "
     "its token stays taken."},
    {22, 81022, "deaPositive", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 1, 0,
     "DEA above zero: the signal line of MACD(12,26,9) with factor 2/N, the host's "
     "MACD(11,25,8)",
     "DIF is the close's exponential average over 12 bars less the one over 26, DEA the "
     "exponential average of DIF over 9 bars, all with the factor 2/N (so the host's "
     "MACD(11,25,8)). 1 where DEA is above zero."},
    {23, 81023, "pullbackRiseFirst", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 1, 0,
     "a rise on mild amount in a pullback of an up-trend (stochastic down, DEA up, K below 30"
     " lately), first of a run",
     "1 where the close is above the previous close, the amount is positive and grew, by at "
     "most 30% (or the previous amount was not positive), D47 (see highTurn) fixed to one "
     "decimal fell or stayed level, DEA is above zero with no turn on the bar, and the "
     "KDJ(9,3,3) K line was below 30 on this bar or the previous one; but not where all this "
     "held on the previous bar too and the close rose on both bars."},
    {24, 81024, "upReqUp", OXEL_ROUTE_DIRECT, OXEL_VALUE_FLAG, 0, 1, 0,
     "close up and the request series up, by at most 30%",
     "R is the request series, the first series a formula passes to function 3 (VOL in the "
     "generated formulas). 1 where R is positive, the close is above the previous close, R "
     "rose, and R's percent change is at most 30 either way (no jump; the change counts as 0 "
     "when R's previous value was not positive)."},
    {25, 81025, "upReqDown", OXEL_ROUTE_DIRECT, OXEL_VALUE_FLAG, 0, 1, 0,
     "close up and the request series down, by at most 30%",
     "As upReqUp, with R lower than on the previous bar: 1 where R is positive, the close "
     "rose, R fell, and R's percent change is at most 30 either way."},
    {26, 81026, "downReqUp", OXEL_ROUTE_DIRECT, OXEL_VALUE_FLAG, 0, 1, 0,
     "close down and the request series up, by at most 30%",
     "As upReqUp, with the close below the previous close: 1 where R is positive, the close "
     "fell, R rose, and R's percent change is at most 30 either way."},
    {27, 81027, "downReqDown", OXEL_ROUTE_DIRECT, OXEL_VALUE_FLAG, 0, 1, 0,
     "close down and the request series down, by at most 30%",
     "1 where R is positive, the close fell, R fell, and R's percent change is at most 30 "
     "either way."},
    {28, 81028, "flatClose", OXEL_ROUTE_DIRECT, OXEL_VALUE_FLAG, 0, 1, 0,
     "close unchanged, with the request series positive and changed by at most 30%",
     "1 where R is positive, the close equals the previous close, and R's percent change is "
     "at most 30 either way, whichever way R moved."},
    {29, 81029, "reqChangePct", OXEL_ROUTE_DIRECT, OXEL_VALUE_PERCENT, 0, 1, 0,
     "percent change of the request series against the previous bar",
     "(R - R') / R' x 100 with R' the previous bar's value of the request series; 0 on the "
     "first bar and where R' is not positive."},
    {30, 81030, "quiet3", OXEL_ROUTE_DIRECT, OXEL_VALUE_FLAG, 0, 2, 0,
     "three quiet bars in a row: the request series moved less than usual and stayed positive",
     "A bar is quiet when the size of R's percent change is below 0.3 times its 20-bar simple"
     " average, but at least 0.1 (0.1 until that average has 20 bars). 1 where this bar and "
     "the two before are quiet with R positive."},
    {31, 81031, "biasSign", OXEL_ROUTE_DIRECT, OXEL_VALUE_SIGN, 0, 19, 0,
     "+1 on upReqUp with the request series above its 20-bar average, -1 on downReqUp with it"
     " below",
     "+1 where upReqUp holds and R is above its 20-bar simple average; -1 where downReqUp "
     "holds and R is below it; 0 elsewhere, and on the first 19 bars, where the average has "
     "no full window."},
    {32, 81032, "quiet3First", OXEL_ROUTE_DIRECT, OXEL_VALUE_FLAG, 0, 2, 0,
     "first bar of a quiet3 run", "1 where quiet3 holds and did not hold on the previous bar."},
    {33, 81033, "highNoReqFirst", OXEL_ROUTE_DIRECT, OXEL_VALUE_FLAG, 0, 1, 0,
     "first bar of a 20-bar high that the request series does not share",
     "1 where the high is the highest of the last 20 bars (fewer at the start) while R is "
     "below its own highest of those bars and R's percent change is at most 30 either way, "
     "and this did not hold on the previous bar."},
    {34, 81034, "lowNoReqFirst", OXEL_ROUTE_DIRECT, OXEL_VALUE_FLAG, 0, 1, 0,
     "first bar of a 20-bar low that the request series does not share",
     "1 where the low is the lowest of the last 20 bars (fewer at the start) while R is above"
     " its own lowest of those bars and R's percent change is at most 30 either way, and this"
     " did not hold on the previous bar."},
    {35, 81035, "downOnAmountFirst", OXEL_ROUTE_ENGINE, OXEL_VALUE_FLAG, 0, 1, 0,
     "a fall on mild amount near a top signal, or against a rising stochastic with DEA below "
     "zero: first bar",
     "A fall on mild amount: the close below the previous close, the amount positive and "
     "grown by at most 30% (or the previous amount not positive). It raises an alert when "
     "highTurn, turnDownAboveConfirm or highTurnConfirmed holds on this bar or one of the "
     "four before, or when D47 (see highTurn) fixed to one decimal rose with no turn on the "
     "bar while DEA is below zero. 1 on an alert bar where the previous bar had none and D47 "
     "fixed to one decimal is above 40."},
    {36, 81036, "overheatOrUpCount5", OXEL_ROUTE_ENGINE, OXEL_VALUE_COUNT, 5, 0, 1,
     "how many of the last 5 bars were overheated against the average traded price, or rising"
     " with DEA above zero",
     "The average traded price is the 13-bar exponential average of amount, times 0.01, over "
     "that of volume (factor 2/13): the price itself when volume counts lots of 100 shares, "
     "which is why this count depends on the volume unit. A bar is hot when the close's bias "
     "against that price, (C - P) / P x 1000, was above 85 on it or one of the nine bars "
     "before, with the high near the 70-bar highest close (as in emaOverheat, without the DEA"
     " condition). Counts the bars among the last five that were hot, or where D47 (see "
     "highTurn) fixed to one decimal rose with DEA above zero and no turn."},
    {0, 0, nullptr, OXEL_ROUTE_RESERVED, OXEL_VALUE_ZERO, 0, 0, 0, nullptr, nullptr},
};

const OxelPosition *oxelPositions(void) { return OXEL_POSITIONS; }

/* Entry p - 1 holds position p (a test checks it). */
const OxelPosition *oxelPositionAt(int32_t position) {
  if (position < 1 || position > OXEL_POSITION_COUNT) return nullptr;
  return &OXEL_POSITIONS[position - 1];
}
