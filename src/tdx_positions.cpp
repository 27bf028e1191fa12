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
    {1, 81001, "highEma20", OXEL_ROUTE_ENGINE},
    {2, 81002, "upOrHighTurn", OXEL_ROUTE_ENGINE},
    {3, 81003, "downOrLowTurn", OXEL_ROUTE_ENGINE},
    {4, 81004, "lowEma20", OXEL_ROUTE_ENGINE},
    {5, 81005, "activeUp", OXEL_ROUTE_ENGINE},
    {6, 81006, "activeDown", OXEL_ROUTE_ENGINE},
    {7, 81007, "emaOverheat", OXEL_ROUTE_ENGINE},
    {8, 81008, "highTurn", OXEL_ROUTE_ENGINE},
    {9, 81009, "lowTurn", OXEL_ROUTE_ENGINE},
    {10, 81010, "reserved10", OXEL_ROUTE_RESERVED},
    {11, 81011, "reserved11", OXEL_ROUTE_RESERVED},
    {12, 81012, "reserved12", OXEL_ROUTE_RESERVED},
    {13, 81013, "reserved13", OXEL_ROUTE_RESERVED},
    {14, 81014, "reserved14", OXEL_ROUTE_RESERVED},
    {15, 81015, "reserved15", OXEL_ROUTE_RESERVED},
    {16, 81016, "repeatedHighTurnSignal", OXEL_ROUTE_ENGINE},
    {17, 81017, "reserved17", OXEL_ROUTE_RESERVED},
    {18, 81018, "turnDownAboveConfirm", OXEL_ROUTE_ENGINE},
    {19, 81019, "highTurnConfirmed", OXEL_ROUTE_ENGINE},
    {20, 81020, "reserved20", OXEL_ROUTE_RESERVED},
    {21, 81021, "reserved21", OXEL_ROUTE_RESERVED},
    {22, 81022, "deaPositive", OXEL_ROUTE_ENGINE},
    {23, 81023, "pullbackRiseFirst", OXEL_ROUTE_ENGINE},
    {24, 81024, "upReqUp", OXEL_ROUTE_DIRECT},
    {25, 81025, "upReqDown", OXEL_ROUTE_DIRECT},
    {26, 81026, "downReqUp", OXEL_ROUTE_DIRECT},
    {27, 81027, "downReqDown", OXEL_ROUTE_DIRECT},
    {28, 81028, "flatClose", OXEL_ROUTE_DIRECT},
    {29, 81029, "reqChangePct", OXEL_ROUTE_DIRECT},
    {30, 81030, "quiet3", OXEL_ROUTE_DIRECT},
    {31, 81031, "biasSign", OXEL_ROUTE_DIRECT},
    {32, 81032, "quiet3First", OXEL_ROUTE_DIRECT},
    {33, 81033, "highNoReqFirst", OXEL_ROUTE_DIRECT},
    {34, 81034, "lowNoReqFirst", OXEL_ROUTE_DIRECT},
    {35, 81035, "downOnAmountFirst", OXEL_ROUTE_ENGINE},
    {36, 81036, "overheatOrUpCount5", OXEL_ROUTE_ENGINE},
    {0, 0, nullptr, OXEL_ROUTE_RESERVED},
};

const OxelPosition *oxelPositions(void) { return OXEL_POSITIONS; }

/* Entry p - 1 holds position p (a test checks it). */
const OxelPosition *oxelPositionAt(int32_t position) {
  if (position < 1 || position > OXEL_POSITION_COUNT) return nullptr;
  return &OXEL_POSITIONS[position - 1];
}
