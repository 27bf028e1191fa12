/*
** tdx_table.h: what the core derives from the position table
** (tdx_positions.cpp) at compile time, for the routes that read it: the
** engine's answer slots and the direct set's slots, each a constant array,
** so that no request walks the table or compares names.
*/
#ifndef TDX_TABLE_H
#define TDX_TABLE_H

#include "oxel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* By position (0 to OXEL_POSITION_COUNT): the engine answer slot, or -1. */
extern const int8_t *const oxel_engine_slot_of;
/* By engine answer slot (0 to OXEL_ENGINE_HOST_COUNT - 1): the record's
   series (an OxelSeries) and the position. */
extern const int16_t *const oxel_engine_slot_series;
extern const int32_t *const oxel_engine_slot_position;
/* By direct-set slot (0 to OXEL_DIRECT_COUNT - 1): the position. */
extern const int32_t *const oxel_direct_slot_position;

#ifdef __cplusplus
}
#endif

#endif /* TDX_TABLE_H */
