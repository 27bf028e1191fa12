/*
** tdx_core.h: the core's own parts, for the core and the host interface:
** what the core derives from the position table (tdx_positions.cpp) at
** compile time, each a constant array, so that no request walks the table
** or compares names; and the entries the answer routine (tdx_answer.cpp)
** builds on.
*/
#ifndef TDX_CORE_H
#define TDX_CORE_H

#include "oxel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------ derived from the table */

/* By position (0 to OXEL_POSITION_COUNT): the engine answer slot, or -1. */
extern const int8_t *const oxel_engine_slot_of;
/* By engine answer slot (0 to OXEL_ENGINE_HOST_COUNT - 1): the record's
   series (an OxelSeries) and the position. */
extern const int16_t *const oxel_engine_slot_series;
extern const int32_t *const oxel_engine_slot_position;
/* By direct-set slot (0 to OXEL_DIRECT_COUNT - 1): the position. */
extern const int32_t *const oxel_direct_slot_position;

/* ------------------------------------------------------ the answer routine */

/*
** oxelSignalsCompute with the request series as the host passes it: req
** or hostReq, exactly one of them given where a position is the direct
** set's (the host's floats are widened a chunk at a time, so the host's
** kept set needs no double copy of them).
*/
int32_t oxel_signals_compute(const EngineInput *input, const double *req, const float *hostReq,
                             const int32_t *positions, int32_t count, int32_t form, void *out);

/* The windowed build (oxelEngineComputeHost) writing the record's series
   series[a] (OxelSeries) into rows[a], for a < answers (at most
   OXEL_ENGINE_HOST_COUNT); 1 when written. */
int32_t oxel_engine_host_rows(const EngineInput *input, const int16_t *series, float *const *rows,
                              int32_t answers);

/* The direct set chunk by chunk as the host's floats into out[k] (n floats
   each, slot k), from req or hostReq (exactly one), with the scratch of
   oxelDirectChunkScratch(n, OXEL_DIRECT_CHUNK) doubles; 1 when written. */
int32_t oxel_direct_host_rows(int32_t n, const double *req, const float *hostReq, const double *C,
                              const double *H, const double *L, float *const *out,
                              double *scratch);

#ifdef __cplusplus
}
#endif

#endif /* TDX_CORE_H */
