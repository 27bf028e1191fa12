/*
** tdx_positions.cpp: the position table, the one place that fixes which
** token selects which signal and who answers it. Host formulas carry these
** numbers, so they never change once shipped. Names are the series names of
** the engine and the direct set; positions that answer with zeros are
** reservedNN.
**
** The dispatcher, the engine's id map, the direct set's entry point, the
** emulator and the test hosts all read this table; nothing else lists
** positions. Each row names its series as an identifier of the engine's
** record (OXEL_ENGINE_SERIES) or of the direct set (OXEL_DIRECT_SERIES), so
** a row whose series does not exist fails to compile, and the counts the C
** interface fixes are checked against the rows below, at compile time.
*/
#include "tdx_core.h"

#include <cstddef>

/* Every field a row leaves out is zero (countMax, volumeUnit). */
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

/* Who answers a row, and its name: the series' own. */
#define ENGINE(s) .name = #s, .route = OXEL_ROUTE_ENGINE, .series = OXEL_SERIES_##s
// Turns one series name into three fields: #s spells the name as text, and the pasted
// OXEL_DIRECT_SLOT_ constant gives its slot in the direct set. That slot numbering is separate
// from the engine's, so a series number means nothing until the route is known. C++ wants
// designated initialisers in the order the fields are declared, so the macro has to sit between
// .token and .value in a row, and its three fields must keep this order.
#define DIRECT(s) .name = #s, .route = OXEL_ROUTE_DIRECT, .series = OXEL_DIRECT_SLOT_##s
/* A reserved row: zeros, under its number. */
#define RESERVED(nn)                                                                               \
  .name = "reserved" #nn, .route = OXEL_ROUTE_RESERVED, .series = -1, .value = OXEL_VALUE_ZERO,    \
  .warmup = 0, .reading = "reserved: always 0",                                                    \
  .definition = "A reserved position: it answers 0 on every bar. Formulas that name it stay "      \
                "valid, and its token stays taken.",                                               \
  .nameZh = "保留", .readingZh = "保留位：恒为 0"

// constexpr is what lets the checks and the slot builders below read the rows while compiling. Row
// order carries meaning twice over: the index gives the position, and the order of the engine rows
// gives their answer slots. Adding a row therefore belongs just before the sentinel, with the next
// position and an unused token; the counts in oxel.h must follow or the build stops. A position
// that is retired keeps its row through RESERVED, because deleting it would shift the ones behind
// it.
static constexpr OxelPosition OXEL_POSITIONS[] = {
    {.position = 1,
     .token = 81001,
     ENGINE(highEma20),
     .value = OXEL_VALUE_PRICE,
     .warmup = 0,
     .reading = "upper band: the high's exponential average with factor 2/20, which is the host's "
                "EMA(H,19)",
     .definition =
         "An exponential average of the highs. It starts at the first bar's high, and each later "
         "bar moves it a tenth of the way (the factor 2/20) towards that bar's high, so it "
         "follows the highs of about the last 20 bars. The host's EMA(H,20) uses the factor 2/21:"
         " this line is its EMA(H,19). A missing high starts it afresh at the next one. With "
         "lowEma20 it makes a band around the price.",
     .nameZh = "上轨",
     .readingZh =
         "最高价的指数均线，平滑系数 2/20（相当于公式里的 EMA(H,19)），与下轨组成价格通道"},
    {.position = 2,
     .token = 81002,
     ENGINE(upOrHighTurn),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading =
         "the 47-bar stochastic rose on this bar, or turned high (highTurn): the up state between"
         " turns",
     .definition =
         "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
         "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
         " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). 1 where "
         "D47, fixed to one decimal, is higher than on the bar before and no turn lies on the "
         "bar, or where highTurn holds.",
     .nameZh = "D47上行",
     .readingZh =
         "D47（即 KDJ(47,3,3) 的 D 值）本根上升，或本根出现高位拐头：两次拐头之间的上行状态"},
    {.position = 3,
     .token = 81003,
     ENGINE(downOrLowTurn),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading =
         "the 47-bar stochastic fell or stayed level on this bar, or turned low (lowTurn): the "
         "down state",
     .definition =
         "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
         "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
         " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). 1 where "
         "D47, fixed to one decimal, is lower than or equal to its value on the bar before and no"
         " turn lies on the bar, or where lowTurn holds.",
     .nameZh = "D47下行",
     .readingZh = "D47 本根下降或持平，或本根出现低位拐头：两次拐头之间的下行状态"},
    {.position = 4,
     .token = 81004,
     ENGINE(lowEma20),
     .value = OXEL_VALUE_PRICE,
     .warmup = 0,
     .reading = "lower band: the low's exponential average with factor 2/20, which is the host's "
                "EMA(L,19)",
     .definition =
         "An exponential average of the lows, made as highEma20 is from the highs: it starts at "
         "the first bar's low and each bar moves it a tenth of the way towards the new low. It is"
         " the host's EMA(L,19). With highEma20 it makes a band around the price.",
     .nameZh = "下轨",
     .readingZh =
         "最低价的指数均线，平滑系数 2/20（相当于公式里的 EMA(L,19)），与上轨组成价格通道"},
    {.position = 5,
     .token = 81005,
     ENGINE(activeUp),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading =
         "active up-trend: DEA above zero while volume is up or the close made a 250-bar high "
         "lately",
     .definition =
         "DEA is the signal line of MACD(12,26,9) built with the plug-in's factor 2/N (the host's"
         " MACD(11,25,8)). 1 where DEA is above zero and trading is active: the 5-bar simple "
         "average of volume is at least the 120-bar one (each needs its full window), or the "
         "close equalled the highest close of the last 250 bars on this bar or one of the two "
         "before.",
     .nameZh = "多头活跃",
     .readingZh = "DEA 在零轴上方，且满足其一：放量（5 周期均量不低于 120 周期均量），或近 3 "
                  "根K线内收盘创 250 周期新高"},
    {.position = 6,
     .token = 81006,
     ENGINE(activeDown),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading =
         "active down-trend: DEA below zero while volume is up or the close made a 250-bar low "
         "lately",
     .definition =
         "As activeUp, with DEA below zero and the lowest close of the last 250 bars: 1 where DEA"
         " is below zero and the 5-bar average volume is at least the 120-bar one, or the close "
         "equalled its 250-bar lowest close on this bar or one of the two before.",
     .nameZh = "空头活跃",
     .readingZh = "DEA 在零轴下方，且满足其一：放量（5 周期均量不低于 120 周期均量），或近 3 "
                  "根K线内收盘创 250 周期新低"},
    {.position = 7,
     .token = 81007,
     ENGINE(emaOverheat),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading =
         "overheated: the close ran over 8.5% above its 13-bar average lately, near the 70-bar "
         "high, DEA above zero",
     .definition =
         "The bias of the close is (C - E) / E x 1000, in per mille, with E the close's "
         "exponential average of factor 2/13. 1 where that bias was above 85 on this bar or one "
         "of the nine before, the high is at least 0.849999999 times the highest close of the "
         "last 70 bars, and DEA is above zero. A warning of a stretched rise, not a turn.",
     .nameZh = "乖离过热",
     .readingZh = "近 10 根K线内收盘对其指数均线（系数 2/13）的乖离超过 8.5%，最高价不低于 70 "
                  "周期最高收盘价的 85%，且 DEA 在零轴上方：涨势过急的警示，不是拐点"},
    {.position = 8,
     .token = 81008,
     ENGINE(highTurn),
     .value = OXEL_VALUE_FLAG,
     .warmup = 3,
     .reading = "stochastic high turn: a top candidate, confirmed later by highTurnConfirmed",
     .definition =
         "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
         "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
         " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). 1 where "
         "D47 rose on this bar but by less than on the bar before, which rose by less than the "
         "one before it (a rise slowing for two bars), while D47 fixed to one decimal is at least"
         " 80.",
     .nameZh = "高位拐头",
     .readingZh = "D47 在 80 以上仍在上升，但涨幅连续两根收窄：可能见顶，待随后的“高位拐头确认”"},
    {.position = 9,
     .token = 81009,
     ENGINE(lowTurn),
     .value = OXEL_VALUE_FLAG,
     .warmup = 3,
     .reading =
         "stochastic low turn: a bottom candidate, a fall slowing for two bars at or below 20",
     .definition =
         "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
         "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
         " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). 1 where "
         "D47 fell on this bar but by less than on the bar before, which fell by less than the "
         "one before it (a fall slowing for two bars), while D47 fixed to one decimal is at most "
         "20.",
     .nameZh = "低位拐头",
     .readingZh = "D47 在 20 以下仍在下降，但跌幅连续两根收窄：可能见底"},
    {.position = 10, .token = 81010, RESERVED(10)},
    {.position = 11, .token = 81011, RESERVED(11)},
    {.position = 12, .token = 81012, RESERVED(12)},
    {.position = 13, .token = 81013, RESERVED(13)},
    {.position = 14, .token = 81014, RESERVED(14)},
    {.position = 15, .token = 81015, RESERVED(15)},
    {.position = 16,
     .token = 81016,
     ENGINE(repeatedHighTurnSignal),
     .value = OXEL_VALUE_FLAG,
     .warmup = 7,
     .reading =
         "a high turn at least the third since DEA crossed above zero, one per MACD-bar crossing:"
         " a tiring up-trend",
     .definition =
         "A high turn (highTurn) counts when it is the first since the MACD bar, 2 x (DIF - DEA),"
         " last crossed above zero (before its first crossing, only the first high turn of the "
         "data counts). 1 on a counted high turn that is at least the third counted one since DEA"
         " last crossed above zero (before DEA's first crossing, since the first bar).",
     .nameZh = "反复高位拐头",
     .readingZh =
         "DEA 上穿零轴以来第三次及以上的高位拐头（MACD 柱每次由绿翻红后只计第一次）：涨势渐显疲态"},
    {.position = 17, .token = 81017, RESERVED(17)},
    {.position = 18,
     .token = 81018,
     ENGINE(turnDownAboveConfirm),
     .value = OXEL_VALUE_FLAG,
     .warmup = 4,
     .reading = "after a confirmed high turn, the first stochastic turn-down in the high zone at a "
                "higher close: a second top",
     .definition =
         "D47 is the 47-bar stochastic of the close: where the close stands between the lowest "
         "low and the highest high of the last 47 bars (fewer at the start), in percent, smoothed"
         " twice by a 3-bar average of weight 1 (each bar moves it a third of the way). After the"
         " latest high-turn confirmation (the first weak bar after a high turn with no other on "
         "the two bars before, as in highTurnConfirmed, without that signal's further filters), 1"
         " on the first bar where D47, fixed to one decimal, stops rising (its change is at most "
         "0 after a rise) while a 5-bar smoothing of D47 of weight 1, fixed to one decimal, is "
         "above 80, provided the close is above the confirmation bar's close.",
     .nameZh = "二次顶",
     .readingZh = "高位拐头确认之后，D47 在高位（其 5 周期平滑值高于 "
                  "80）首次停止上升，且收盘高于确认那根K线的收盘：第二个顶"},
    {.position = 19,
     .token = 81019,
     ENGINE(highTurnConfirmed),
     .value = OXEL_VALUE_FLAG,
     .warmup = 4,
     .reading = "high turn confirmed: the first weak bar (K crossing J, or a close below the open) "
                "within 10 bars of highTurn",
     .definition =
         "A weak bar is one where the K line of KDJ(9,3,3) crosses above its J line, or the close"
         " is below the open. 1 on the first weak bar after a high turn of the last 10 bars (a "
         "weak turn bar itself counts) when no other such first weak bar lies on the two bars "
         "before; not on the bar right after the turn when its close is lower; only where D47 "
         "(see highTurn) fell or stayed level with no turn on the bar, and with no "
         "repeatedHighTurnSignal on this bar or the previous one.",
     .nameZh = "高位拐头确认",
     .readingZh =
         "高位拐头后 10 根K线内的第一根弱势K线（KDJ(9,3,3) 的 J 线下穿 K 线，或收阴线）：确认见顶"},
    {.position = 20, .token = 81020, RESERVED(20)},
    {.position = 21, .token = 81021, RESERVED(21)},
    {.position = 22,
     .token = 81022,
     ENGINE(deaPositive),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading = "DEA above zero: the signal line of MACD(12,26,9) with factor 2/N, the host's "
                "MACD(11,25,8)",
     .definition =
         "DIF is the close's exponential average over 12 bars less the one over 26, DEA the "
         "exponential average of DIF over 9 bars, all with the factor 2/N (so the host's "
         "MACD(11,25,8)). 1 where DEA is above zero.",
     .nameZh = "DEA零轴上方",
     .readingZh =
         "MACD(12,26,9) 的 DEA 在零轴上方（插件的平滑系数为 2/N，相当于公式里的 MACD(11,25,8)）"},
    {.position = 23,
     .token = 81023,
     ENGINE(pullbackRiseFirst),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading =
         "a rise on mild amount in a pullback of an up-trend (stochastic down, DEA up, K below 30"
         " lately), first of a run",
     .definition =
         "1 where the close is above the previous close, the amount is positive and grew, by at "
         "most 30% (or the previous amount was not positive), D47 (see highTurn) fixed to one "
         "decimal fell or stayed level, DEA is above zero with no turn on the bar, and the "
         "KDJ(9,3,3) K line was below 30 on this bar or the previous one; but not where all this "
         "held on the previous bar too and the close rose on both bars.",
     .nameZh = "回调首涨",
     .readingZh = "上升趋势中的回调（D47 下行、DEA 在零轴上方、KDJ(9,3,3) 的 K 值本根或前一根低于 "
                  "30）里收盘上涨，且成交额温和放大（增幅不超过 30%），连续上涨只标首根"},
    {.position = 24,
     .token = 81024,
     DIRECT(upReqUp),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading = "close up and the request series up, by at most 30%",
     .definition =
         "R is the request series, the first series a formula passes to function 3 (VOL in the "
         "generated formulas). 1 where R is positive, the close is above the previous close, R "
         "rose, and R's percent change is at most 30 either way (no jump; the change counts as 0 "
         "when R's previous value was not positive).",
     .nameZh = "价涨量增",
     .readingZh = "收盘上涨，传入序列（公式中的 VOL，默认成交量）增加，增幅不超过 30%"},
    {.position = 25,
     .token = 81025,
     DIRECT(upReqDown),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading = "close up and the request series down, by at most 30%",
     .definition =
         "As upReqUp, with R lower than on the previous bar: 1 where R is positive, the close "
         "rose, R fell, and R's percent change is at most 30 either way.",
     .nameZh = "价涨量缩",
     .readingZh = "收盘上涨，传入序列（默认成交量）减少，减幅不超过 30%"},
    {.position = 26,
     .token = 81026,
     DIRECT(downReqUp),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading = "close down and the request series up, by at most 30%",
     .definition =
         "As upReqUp, with the close below the previous close: 1 where R is positive, the close "
         "fell, R rose, and R's percent change is at most 30 either way.",
     .nameZh = "价跌量增",
     .readingZh = "收盘下跌，传入序列（默认成交量）增加，增幅不超过 30%"},
    {.position = 27,
     .token = 81027,
     DIRECT(downReqDown),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading = "close down and the request series down, by at most 30%",
     .definition =
         "1 where R is positive, the close fell, R fell, and R's percent change is at most 30 "
         "either way.",
     .nameZh = "价跌量缩",
     .readingZh = "收盘下跌，传入序列（默认成交量）减少，减幅不超过 30%"},
    {.position = 28,
     .token = 81028,
     DIRECT(flatClose),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading = "close unchanged, with the request series positive and changed by at most 30%",
     .definition =
         "1 where R is positive, the close equals the previous close, and R's percent change is "
         "at most 30 either way, whichever way R moved.",
     .nameZh = "平盘",
     .readingZh = "收盘与前一根持平，传入序列为正且增减幅不超过 30%"},
    {.position = 29,
     .token = 81029,
     DIRECT(reqChangePct),
     .value = OXEL_VALUE_PERCENT,
     .warmup = 1,
     .reading = "percent change of the request series against the previous bar",
     .definition =
         "(R - R') / R' x 100 with R' the previous bar's value of the request series; 0 on the "
         "first bar and where R' is not positive.",
     .nameZh = "量变动率",
     .readingZh = "传入序列（默认成交量）较前一根的增减百分比"},
    {.position = 30,
     .token = 81030,
     DIRECT(quiet3),
     .value = OXEL_VALUE_FLAG,
     .warmup = 2,
     .reading =
         "three quiet bars in a row: the request series moved less than usual and stayed positive",
     .definition =
         "A bar is quiet when the size of R's percent change is below 0.3 times its 20-bar simple"
         " average, but at least 0.1 (0.1 until that average has 20 bars). 1 where this bar and "
         "the two before are quiet with R positive.",
     .nameZh = "连续量稳",
     .readingZh = "连续三根K线传入序列为正且变化很小（增减幅低于其 20 周期平均增减幅的 0.3 "
                  "倍，门槛不低于 0.1%）：量能平稳"},
    {.position = 31,
     .token = 81031,
     DIRECT(biasSign),
     .value = OXEL_VALUE_SIGN,
     .warmup = 19,
     .reading =
         "+1 on upReqUp with the request series above its 20-bar average, -1 on downReqUp with it"
         " below",
     .definition =
         "+1 where upReqUp holds and R is above its 20-bar simple average; -1 where downReqUp "
         "holds and R is below it; 0 elsewhere, and on the first 19 bars, where the average has "
         "no full window.",
     .nameZh = "量价偏向",
     .readingZh =
         "+1：价涨量增且量在 20 周期均量之上；-1：价跌量增但量仍在 20 周期均量之下；其余为 0"},
    {.position = 32,
     .token = 81032,
     DIRECT(quiet3First),
     .value = OXEL_VALUE_FLAG,
     .warmup = 2,
     .reading = "first bar of a quiet3 run",
     .definition = "1 where quiet3 holds and did not hold on the previous bar.",
     .nameZh = "量稳首根",
     .readingZh = "“连续量稳”出现的第一根（前一根还不是）"},
    {.position = 33,
     .token = 81033,
     DIRECT(highNoReqFirst),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading = "first bar of a 20-bar high that the request series does not share",
     .definition =
         "1 where the high is the highest of the last 20 bars (fewer at the start) while R is "
         "below its own highest of those bars and R's percent change is at most 30 either way, "
         "and this did not hold on the previous bar.",
     .nameZh = "价新高量未跟",
     .readingZh = "最高价创 20 周期新高，而传入序列（默认成交量）未创 20 周期新高、增减幅不超过 "
                  "30%：量价背离，连续出现只标首根"},
    {.position = 34,
     .token = 81034,
     DIRECT(lowNoReqFirst),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading = "first bar of a 20-bar low that the request series does not share",
     .definition =
         "1 where the low is the lowest of the last 20 bars (fewer at the start) while R is above"
         " its own lowest of those bars and R's percent change is at most 30 either way, and this"
         " did not hold on the previous bar.",
     .nameZh = "价新低量未跟",
     .readingZh = "最低价创 20 周期新低，而传入序列（默认成交量）未创 20 周期新低、增减幅不超过 "
                  "30%：连续出现只标首根"},
    {.position = 35,
     .token = 81035,
     ENGINE(downOnAmountFirst),
     .value = OXEL_VALUE_FLAG,
     .warmup = 1,
     .reading =
         "a fall on mild amount near a top signal, or against a rising stochastic with DEA below "
         "zero: first bar",
     .definition =
         "A fall on mild amount: the close below the previous close, the amount positive and "
         "grown by at most 30% (or the previous amount not positive). It raises an alert when "
         "highTurn, turnDownAboveConfirm or highTurnConfirmed holds on this bar or one of the "
         "four before, or when D47 (see highTurn) fixed to one decimal rose with no turn on the "
         "bar while DEA is below zero. 1 on an alert bar where the previous bar had none and D47 "
         "fixed to one decimal is above 40.",
     .nameZh = "放量下跌警示",
     .readingZh =
         "近 5 根K线内有高位拐头、拐头确认或二次顶（或 DEA 在零轴下方而 D47 "
         "上行）时，成交额温和放大（增幅不超过 30%）的下跌，且 D47 高于 40：连续出现只标首根"},
    {.position = 36,
     .token = 81036,
     ENGINE(overheatOrUpCount5),
     .value = OXEL_VALUE_COUNT,
     .countMax = 5,
     .warmup = 0,
     .volumeUnit = 1,
     .reading =
         "how many of the last 5 bars were overheated against the average traded price, or rising"
         " with DEA above zero",
     .definition =
         "The average traded price is the 13-bar exponential average of amount, times 0.01, over "
         "that of volume (factor 2/13): the price itself when volume counts lots of 100 shares, "
         "which is why this count depends on the volume unit. A bar is hot when the close's bias "
         "against that price, (C - P) / P x 1000, was above 85 on it or one of the nine bars "
         "before, with the high near the 70-bar highest close (as in emaOverheat, without the DEA"
         " condition). Counts the bars among the last five that were hot, or where D47 (see "
         "highTurn) fixed to one decimal rose with DEA above zero and no turn.",
     .nameZh = "五根过热计数",
     .readingZh =
         "最近 5 根K线中，收盘相对成交均价乖离过热，或 DEA 在零轴上方且 D47 上行的根数（0 到 5）"},
    {.position = 0, .token = 0, .name = nullptr, .series = -1}, /* the sentinel */
};

/* ------------------------------------------------ what the rows must hold */

constexpr int kRows = (int)(sizeof OXEL_POSITIONS / sizeof OXEL_POSITIONS[0]) - 1;
// kRows leaves the sentinel out: the array has 37 elements, so kRows is 36. The same constant
// sizes slotOf and bounds oxelPositionAt, so a count larger than the rows would let a lookup run
// on to the sentinel or beyond it, and a smaller one would hide the last positions.
static_assert(kRows == OXEL_POSITION_COUNT, "OXEL_POSITION_COUNT (oxel.h) is the table's rows");

// Counts rows of one route at compile time, so that the asserts below can hold the header's
// constants against the table. For the rows above it gives 16 for the engine route, 11 for the
// direct route and 9 for the reserved one, 36 together.
constexpr int count_route(int route) {
  int k = 0;
  // The comparison is evaluated before +=, so a matching row adds 1 and another adds 0. Stopping
  // at kRows matters: the sentinel names no route, so its route field is zero, and it would be
  // counted if a real route had that value.
  for (int i = 0; i < kRows; i++) k += OXEL_POSITIONS[i].route == route;
  return k;
}

/* Row p - 1 is position p, tokens are distinct, and the sentinel is all zero. */
constexpr bool rows_in_order(void) {
  // The sentinel is left out here because it breaks both rules for rows on purpose; it gets its
  // own test after the loop.
  for (int i = 0; i < kRows; i++) {
    // Comparing with i + 1 catches a gap, a swap and a repeated position in one test: the row at
    // index 9 must say 10. Token 0 is refused because it belongs to the sentinel.
    if (OXEL_POSITIONS[i].position != i + 1 || OXEL_POSITIONS[i].token == 0) return false;
    // Comparing only with earlier rows meets each pair once: 630 comparisons for 36 rows, spent by
    // the compiler and not at run time.
    for (int j = 0; j < i; j++)
      if (OXEL_POSITIONS[j].token == OXEL_POSITIONS[i].token) return false;
  }
  // oxelPositions hands out a bare pointer with no length, so a reader that walks the table needs
  // an end mark. Holding position, token and name to zero lets a walk stop on whichever of the
  // three it looks at.
  return OXEL_POSITIONS[kRows].position == 0 && OXEL_POSITIONS[kRows].token == 0 &&
         OXEL_POSITIONS[kRows].name == nullptr;
}
// oxelPositionAt indexes by position without searching, and engine_slots writes slotOf[i + 1] for
// row i; both are right only while this holds. A token used twice would leave no single answer to
// the question which signal it selects.
static_assert(rows_in_order(), "row p - 1 holds position p, each with a token of its own");

/* No two rows of one route share a series. */
constexpr bool series_distinct(void) {
  // The route is compared as well as the series because the engine and the direct set number their
  // series independently: an engine row and a direct row may carry the same number and still mean
  // different series. Reserved rows are passed over, since they share the series -1 and would
  // otherwise count as duplicates of each other.
  for (int i = 0; i < kRows; i++)
    for (int j = 0; j < i; j++)
      if (OXEL_POSITIONS[i].route != OXEL_ROUTE_RESERVED &&
          OXEL_POSITIONS[i].route == OXEL_POSITIONS[j].route &&
          OXEL_POSITIONS[i].series == OXEL_POSITIONS[j].series)
        return false;
  // Reached only when no pair clashed; a table of one row would pass without a comparison.
  return true;
}
// Besides catching a row copied without changing its name, this supports direct_slots: two direct
// rows with one series would write the same element, the later position replacing the earlier, and
// some other slot would be left at 0.
static_assert(series_distinct(), "two rows name one series");

/* Every row has its Chinese name and reading (the identifiers stay the names above). */
constexpr bool chinese_complete(void) {
  // The null tests must stay in front of the [0] tests. A row that omits a text holds a null
  // pointer there, and reading through null is not allowed in a constant expression, so with the
  // order reversed the build would stop with an obscure error in place of the assert's message. An
  // empty string counts as absent too.
  for (int i = 0; i < kRows; i++)
    if (OXEL_POSITIONS[i].nameZh == nullptr || OXEL_POSITIONS[i].nameZh[0] == '\0' ||
        OXEL_POSITIONS[i].readingZh == nullptr || OXEL_POSITIONS[i].readingZh[0] == '\0')
      return false;
  // Only presence is established: whether a Chinese text agrees with its English reading is for
  // whoever edits the row to see to.
  return true;
}
// The texts are wanted for reserved rows as well; they pass because RESERVED fills in both fields
// itself.
static_assert(chinese_complete(), "a row lacks its nameZh or readingZh");

// The constant is the length of the two per-slot arrays in EngineSlots, and engine_slots fills one
// element for each engine row. With the count too small it would write past their ends; with it
// too large the last slots would keep position 0, which is no position. Turning a reserved row
// into an engine row therefore means raising the constant in the same change.
static_assert(count_route(OXEL_ROUTE_ENGINE) == OXEL_ENGINE_HOST_COUNT,
              "OXEL_ENGINE_HOST_COUNT (oxel.h) is the count of the table's engine rows");
/* Distinct direct rows as many as the set's series: each slot is answered. */
static_assert(count_route(OXEL_ROUTE_DIRECT) == OXEL_DIRECT_COUNT &&
                  OXEL_DIRECT_SLOT_COUNT == OXEL_DIRECT_COUNT,
              "OXEL_DIRECT_COUNT (oxel.h) is the count of the table's direct rows and of the "
              "direct set's series (OXEL_DIRECT_SERIES)");

/* ------------------------------------------------------- the derived routes */

/* The engine's answer slots: the engine rows in table order. */
struct EngineSlots {
  // One element longer than the table so that a position indexes it directly, with no subtraction;
  // element 0 is filler. For instance slotOf[9] is 8, slotOf[10] is -1 because that position is
  // reserved, and slotOf[16] is 9. An int8_t holds slots up to 127, far above the 15 reached here,
  // and must be signed for the -1.
  int8_t slotOf[OXEL_POSITION_COUNT + 1]; /* by position; -1 when not an engine row */
  // Dense, with no holes for reserved or direct positions: a reader can run over the slots without
  // asking for a route. The series numbers have to fit in 16 bits, because engine_slots casts them
  // down.
  int16_t series[OXEL_ENGINE_HOST_COUNT]; /* by slot: the record's series */
  // The way back from a slot to its position, so slotOf[position[k]] == k for each slot k. Slot 9
  // holds 16, since positions 10 to 15 are reserved.
  int32_t position[OXEL_ENGINE_HOST_COUNT];
};

// Derives the three arrays from the table in a single pass, so the slot numbers are never written
// by hand. A slot is simply the number of engine rows that come before the row: position 35 gets
// slot 14, after the nine of positions 1 to 9 and those of 16, 18, 19, 22 and 23. Changing the
// route of an early row thus renumbers the slots behind it, so slots should be looked up here and
// not stored as constants elsewhere.
constexpr EngineSlots engine_slots(void) {
  // The braces zero the arrays. The result initialises a constexpr object, which may not hold
  // elements without a value.
  EngineSlots s{};
  // The next free slot; it is also the number of engine rows met so far.
  int k = 0;
  // No row writes this element, and the zero from the braces would read as slot 0, which is
  // position 1's. With -1 an index of 0 answers "not an engine row".
  s.slotOf[0] = -1;
  // i is the row index, so the row's position is i + 1; rows_in_order has already proved that the
  // two agree.
  for (int i = 0; i < kRows; i++) {
    const OxelPosition &e = OXEL_POSITIONS[i];
    // Written before the skip below, so that reserved and direct rows get their -1 too. For an
    // engine row k has not moved yet, so this is the same slot that the next lines fill.
    s.slotOf[i + 1] = (int8_t)(e.route == OXEL_ROUTE_ENGINE ? k : -1);
    // Leaves k where it is, which keeps the slots dense: positions 17 and 18 follow slot 9, 17
    // takes none, and 18 gets slot 10.
    if (e.route != OXEL_ROUTE_ENGINE) continue;
    // Only engine rows arrive here, so the number is one of the OXEL_SERIES_ constants and never
    // the -1 of a reserved row.
    s.series[k] = (int16_t)e.series;
    // k moves on in the last use of the slot; advancing it any earlier would put a row's series
    // and its position into different slots.
    s.position[k++] = e.position;
  }
  // On return k has reached OXEL_ENGINE_HOST_COUNT, as the assert on that count demands, so no
  // element of series or position is left at its initial zero.
  return s;
}

/* The direct rows by slot. */
struct DirectSlots {
  // Indexed by the direct set's own slot, not by the order of the rows. There is no counterpart of
  // slotOf, because a direct row's series field is already its slot.
  int32_t position[OXEL_DIRECT_COUNT];
};

// Inverts the series field of the direct rows. Unlike engine_slots it counts nothing: the slot
// comes from the row itself, so moving a series to another position changes the value stored but
// not the slot. The count and distinctness checks above together mean that 11 rows fill 11
// different slots.
constexpr DirectSlots direct_slots(void) {
  DirectSlots s{};
  // The route test is also what keeps the index in range: a reserved row's series is -1, and an
  // engine row's number belongs to another numbering.
  for (int i = 0; i < kRows; i++)
    if (OXEL_POSITIONS[i].route == OXEL_ROUTE_DIRECT)
      s.position[OXEL_POSITIONS[i].series] = OXEL_POSITIONS[i].position;
  // A 0 left in an element would mean a slot without a row, since positions start at 1; the
  // asserts above rule that out.
  return s;
}

// Being constexpr, this is computed by the compiler and is there before any start-up code runs.
// Code that uses the slots from a static constructor, or from several threads, needs no
// initialisation step and no lock.
static constexpr EngineSlots kEngineSlots = engine_slots();
// Computed once at compile time like the engine's slots, and read-only afterwards, so the pointers
// below stay valid for as long as the module is loaded.
static constexpr DirectSlots kDirectSlots = direct_slots();

// Indexed by position from 0 to OXEL_POSITION_COUNT inclusive. The pointer carries no length, so a
// position that comes from outside has to be range-checked first, and the answer compared with -1
// before it is used as an index into the next two arrays. A const object at namespace scope is
// private to its file unless declared extern beforehand, so these four definitions rely on such a
// declaration to be linked from elsewhere.
const int8_t *const oxel_engine_slot_of = kEngineSlots.slotOf;
// Indexed by slot, from 0 to OXEL_ENGINE_HOST_COUNT - 1. It leads from an answer slot to the
// engine's series without going through the table.
const int16_t *const oxel_engine_slot_series = kEngineSlots.series;
// Shares its index with oxel_engine_slot_series: one slot number picks the series from one array
// and the position it answers from the other.
const int32_t *const oxel_engine_slot_position = kEngineSlots.position;
// Indexed by OXEL_DIRECT_SLOT_ values, below OXEL_DIRECT_COUNT. An engine slot must not be used
// here: both numberings start low, so a mix-up would return a plausible but wrong position.
const int32_t *const oxel_direct_slot_position = kDirectSlots.position;

/* ----------------------------------------------------------------- access */

const OxelPosition *oxelPositions(void) { return OXEL_POSITIONS; }

/* Row p - 1 holds position p (checked above). */
const OxelPosition *oxelPositionAt(int32_t position) {
  // Tests the range before any indexing, so 0, negative numbers and 37 give null and the sentinel
  // is never returned as if it were a position. A reserved position does get its row, so a caller
  // that cares must look at the route as well as at null.
  if (position < 1 || position > OXEL_POSITION_COUNT) return nullptr;
  // Points into the static table: the caller must not free it and may keep it. The lookup takes
  // the same time for any position, for example 36 reads element 35.
  return &OXEL_POSITIONS[position - 1];
}
