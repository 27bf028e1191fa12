/*
** tdx_main.cpp: the host interface.
** Registration, load and unload, the bar cache (FeedA, FeedB), the signal
** request dispatcher (GetSig), the probe log, and the position table.
*/
#include "oxel.h"

/*
** The position table: the one place that fixes which token selects which
** signal. Host formulas carry these numbers, so they never change once
** shipped. Names are the series names of the engine and the direct set;
** positions that answer with zeros are reservedNN.
*/
static const OxelPosition OXEL_TOKENS[OXEL_POSITION_COUNT + 1] = {
    {1, 81001, "highEma20"},
    {2, 81002, "upOrHighTurn"},
    {3, 81003, "downOrLowTurn"},
    {4, 81004, "lowEma20"},
    {5, 81005, "activeUp"},
    {6, 81006, "activeDown"},
    {7, 81007, "emaOverheat"},
    {8, 81008, "highTurn"},
    {9, 81009, "lowTurn"},
    {10, 81010, "reserved10"},
    {11, 81011, "reserved11"},
    {12, 81012, "reserved12"},
    {13, 81013, "reserved13"},
    {14, 81014, "reserved14"},
    {15, 81015, "reserved15"},
    {16, 81016, "repeatedHighTurnSignal"},
    {17, 81017, "reserved17"},
    {18, 81018, "turnDownAboveConfirm"},
    {19, 81019, "highTurnConfirmed"},
    {20, 81020, "reserved20"},
    {21, 81021, "reserved21"},
    {22, 81022, "deaPositive"},
    {23, 81023, "pullbackRiseFirst"},
    {24, 81024, "upReqUp"},
    {25, 81025, "upReqDown"},
    {26, 81026, "downReqUp"},
    {27, 81027, "downReqDown"},
    {28, 81028, "flatClose"},
    {29, 81029, "reqChangePct"},
    {30, 81030, "quiet3"},
    {31, 81031, "biasSign"},
    {32, 81032, "quiet3First"},
    {33, 81033, "highNoReqFirst"},
    {34, 81034, "lowNoReqFirst"},
    {35, 81035, "downOnAmountFirst"},
    {36, 81036, "overheatOrUpCount5"},
    {0, 0, nullptr},
};

const OxelPosition *oxelPositions(void) { return OXEL_TOKENS; }
