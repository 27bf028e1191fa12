/*
** position_names.h: the position names as the plug-in's users know them, in
** position order (position p is kPositionNames[p - 1]), written out here so
** that the emulator tests check the plug-in's table against a list of their
** own rather than against itself.
*/
#ifndef OXEL_POSITION_NAMES_H
#define OXEL_POSITION_NAMES_H

/* clang-format off */
inline const char *const kPositionNames[36] = {
  "highEma20", "upOrHighTurn", "downOrLowTurn", "lowEma20", "activeUp", "activeDown",
  "emaOverheat", "highTurn", "lowTurn", "reserved10", "reserved11", "reserved12",
  "reserved13", "reserved14", "reserved15", "repeatedHighTurnSignal", "reserved17",
  "turnDownAboveConfirm", "highTurnConfirmed", "reserved20", "reserved21", "deaPositive",
  "pullbackRiseFirst", "upReqUp", "upReqDown", "downReqUp", "downReqDown", "flatClose",
  "reqChangePct", "quiet3", "biasSign", "quiet3First", "highNoReqFirst", "lowNoReqFirst",
  "downOnAmountFirst", "overheatOrUpCount5"};
/* clang-format on */

#endif
