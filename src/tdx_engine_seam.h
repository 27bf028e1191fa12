/*
** tdx_engine_seam.h: the engine's test seam, for its own tests only (they
** link the core; no library exports it). Declared once, here, for the
** source and the tests alike, so that a signature that drifts is a compile
** error.
*/
#ifndef TDX_ENGINE_SEAM_H
#define TDX_ENGINE_SEAM_H

#include "tdx_core.h"
#include "tdx_stages.h" /* OxelStage */

#ifdef __cplusplus
extern "C" {
#endif

/* A zero-filled engine of n bars, and one stage of the build run over it
   (1 when it completed). */
Engine *oxel_engine_blank(int32_t n);
int oxel_engine_run_stage(Engine *e, int stage);
/* The same by the wide (1) or the narrow (0) build of the stages; 0 also
   when the wide one is asked for and does not run on this processor. */
int oxel_engine_run_stage_variant(Engine *e, int stage, int wide);
/* A full build by the wide (1) or the narrow (0) build of the stages; null
   when the wide one is asked for and does not run on this processor. */
Engine *oxel_engine_create_variant(const EngineInput *input, int wide);
/* oxelEngineComputeHost in chunks of chunk bars (>= 1), by the wide (1) or
   the narrow (0) build of the stages; 0 also when the wide one is asked for
   and does not run on this processor. */
int oxel_engine_host_variant(const EngineInput *input, float *out, int chunk, int wide);
/* The same answers as the series' doubles (the windowed build's double
   form), OXEL_ENGINE_HOST_COUNT series of input->count doubles. */
int oxel_engine_double_variant(const EngineInput *input, double *out, int chunk, int wide);
/* oxelEngineUpdateHost by the wide (1) or the narrow (0) build of the
   stages; 0 also when the wide one cannot run here. */
int oxel_engine_update_variant(const EngineInput *input, float *out, int32_t changed,
                               OxelEngineCheckpoints **kept, int wide);

/* The stages' window extremes (highest for high 1, lowest for 0) of X over
   windows of N[k] bars into Y[k], k < count, N ascending, by the wide (1)
   or the narrow (0) build; 0 when the wide one cannot run here. */
int oxel_stage_extremes_variant(const double *X, int32_t n, const int *N, double *const *Y,
                                int count, int high, int wide);

#ifdef __cplusplus
}
#endif

#endif /* TDX_ENGINE_SEAM_H */
