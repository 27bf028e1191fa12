/*
** position_names.h: the position names as the plug-in's users know them, in
** position order (position p is kPositionNames[p - 1]), written out here so
** that the emulator tests check the plug-in's table against a list of their
** own rather than against itself. The helpers below read this list only.
*/
#ifndef OXEL_POSITION_NAMES_H
#define OXEL_POSITION_NAMES_H

#include <cstdint>
#include <cstring>
#include <vector>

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

/* A reserved position's name: it answers zeros. */
inline bool reserved_name(const char *name) { return std::strncmp(name, "reserved", 8) == 0; }

/* The first reserved position (p of kPositionNames[p - 1]). */
inline int first_reserved_position() {
  for (int p = 1; p <= 36; p++)
    if (reserved_name(kPositionNames[p - 1])) return p;
  return 0;
}

/* The positions that answer something, in order. */
inline std::vector<int32_t> live_positions() {
  std::vector<int32_t> live;
  for (int32_t p = 1; p <= 36; p++)
    if (!reserved_name(kPositionNames[p - 1])) live.push_back(p);
  return live;
}

#endif
