/*
** tdx_core.h: the core's own parts, for the core, the host interface and
** the core's tests: the engine's record, the windowed build and the
** direct set's entry points that the answer routine builds on, the series
** primitives, the allocation seam, and what the core derives from the
** position table at compile time (each a constant array, so that no
** request walks the table or compares names). Callers outside the core
** read oxel.h only.
*/
#ifndef TDX_CORE_H
#define TDX_CORE_H

#include "oxel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --------------------------------------------------------------- the record */

/*
** Every computed series of the engine, in record order. The engine allocates,
** frees and (in tests) inspects them through this list.
*/
/* The list is laid out by hand, a few series a line. */
/* clang-format off */
#define OXEL_ENGINE_SERIES(X)                                                                      \
  X(dif) X(dea) X(macdBar) X(kdjK) X(kdjJ) X(kCrossJ) X(deaCrossZero)                              \
  X(macdCrossZero) X(rsv47) X(k47) X(d47) X(d47r) X(d47rChange) X(d47Change)                       \
  X(fallSlowing) X(fallSlowedLow) X(lowTurn) X(riseSlowing) X(riseSlowedHigh)                      \
  X(highTurn) X(volMa5) X(volMa120) X(closeIsHigh250) X(closeIsLow250)                             \
  X(activeUp) X(activeDown) X(highEma20) X(lowEma20) X(anyTurn) X(d47Up)                           \
  X(d47Down) X(deaUpNoTurn) X(upOrHighTurn) X(downOrLowTurn) X(deaPositive)                        \
  X(closeEma13) X(emaBias13) X(emaOverheat) X(crossOrDownCandle)                                   \
  X(crossOrDownSinceHighTurn) X(firstAfterHighTurn) X(highTurnConfirm)                             \
  X(nextDayDrop) X(confirmNotNextDay) X(d47Slow) X(d47rTurnDown)                                   \
  X(d47rTurnDownHigh) X(firstTurnDownSinceConfirm)                                                 \
  X(firstHighTurnSinceBarCross) X(repeatedHighTurn) X(repeatedHighTurnSignal)                      \
  X(noRecentRepeat) X(highTurnConfirmed) X(turnDownAboveConfirm) X(amountCopy)                     \
  X(amountPrev) X(amountChange) X(amountPctAbs) X(amountPositive)                                  \
  X(amountJump) X(closeUpTraded) X(upOnMildAmount) X(kBelow30Count2)                               \
  X(pullbackRise) X(pullbackRiseFirst) X(closeDownTraded) X(downOnMildAmount)                      \
  X(downNearFallSignal) X(downDeaNegative) X(downOnAmountAlert)                                    \
  X(downOnAmountFirst) X(avgPrice13) X(avgBias13) X(overheatOrUpCount5)                            \
  X(zeroSeries)
/* clang-format on */

/* The index of each series in that order: OXEL_SERIES_dif is 0. */
#define OXEL_ENGINE_INDEX_(name) OXEL_SERIES_##name,
enum OxelSeries { OXEL_ENGINE_SERIES(OXEL_ENGINE_INDEX_) OXEL_SERIES_COUNT };
#undef OXEL_ENGINE_INDEX_

#define OXEL_ENGINE_FIELD_(name) double *name;
struct Engine {
  int32_t count;
  double *C, *H, *L, *O, *V, *A; /* copies of the input, or the lent input */
  OXEL_ENGINE_SERIES(OXEL_ENGINE_FIELD_)
};
#undef OXEL_ENGINE_FIELD_


/*
** The same build over the caller's series, lent rather than copied: the
** engine's C to A are the input's pointers (a null series: the engine's own
** zero series), so the series must stay alive and unchanged until the
** engine is destroyed.
*/
Engine *oxelEngineCreateOver(const EngineInput *input);

/*
** The answers of the engine's positions as the host is answered (each
** value as oxelHostFloat gives it, the same bits as converting the
** engine's series), built without keeping the engine: the stages run chunk
** by chunk over small windows, and only the answers are written, into out,
** OXEL_ENGINE_HOST_COUNT series of input->count floats one after another,
** slot by slot. Every input series must be given. Returns 1 when out was
** written; 0 for a null or empty input or a failed allocation, and then out
** may hold part of the answers. The host interface answers this way.
*/
#define OXEL_ENGINE_HOST_CHUNK 2048
int32_t oxelEngineComputeHost(const EngineInput *input, float *out);
/*
** The same answers brought up to date: out holds the answers of an earlier
** build of input->count bars or fewer, each series stride floats after the
** one before (at least input->count; 0: input->count), correct
** for the bars before changed (the first bar whose inputs differ from that
** build's, or that it did not have); *kept, null at first, holds that
** build's checkpoints, from which the build starts at the latest one the
** change leaves whole (bar 0 when there is none), into *started when it
** is not null. Every answer is what oxelEngineComputeHost gives. Returns 1
** when out is up to date; 0 on a failed allocation, and then *kept is
** freed and null and out may hold part of the answers.
*/
typedef struct OxelEngineCheckpoints OxelEngineCheckpoints;
int32_t oxelEngineUpdateHost(const EngineInput *input, float *out, size_t stride, int32_t changed,
                             OxelEngineCheckpoints **kept, int32_t *started);
void oxelEngineCheckpointsFree(OxelEngineCheckpoints *kept);
/* The bytes of the checkpoints' records, and the bars they are at (at most
   4, into bars), for tests and benchmarks. */
size_t oxelEngineCheckpointsBytes(const OxelEngineCheckpoints *kept);
int32_t oxelEngineCheckpointBars(const OxelEngineCheckpoints *kept, int32_t *bars);
/* The slot of an engine position's series in that output (0 to
   OXEL_ENGINE_HOST_COUNT - 1), in table order; -1 for any other position. */
int32_t oxelEngineHostSlot(int32_t position);

/* n doubles, zero-filled, then the first n values of src when src is not null. */
double *duparr(const double *src, int32_t n);


/*
** The same with the series wherever the caller wants them: out[k] (n
** doubles) for slot k, and the caller's scratch, OXEL_DIRECT_SCRATCH series
** of n doubles; all distinct from each other and from the inputs.
** Allocates nothing; 0 only for n < 1 or a null pointer.
*/
#define OXEL_DIRECT_SCRATCH 2
OXEL_API int32_t oxelDirectComputeInto(int32_t n, const double *req, const double *C,
                                       const double *H, const double *L, double *const *out,
                                       double *scratch);


/* ------------------------------------------------------ the series primitives */

/*
** The primitives, listed once: ENTRY(result, name, parameters) for each.
** Declared here for the build every processor runs, and from the same list
** in the namespace of the AVX2 build (tdx_wide.h). tdx_macd and tdx_kdj
** take scratch from the allocation seam: they return 1 when the three
** outputs were written, 0 when the scratch could not be had and nothing was
** written (also 1 for n <= 0, where nothing is to write).
*/
/* clang-format off */
#define OXEL_PRIMITIVES(ENTRY)                                                                     \
  ENTRY(void, tdx_ma, (const double *X, int n, int N, double *Y))                                  \
  ENTRY(void, tdx_ema, (const double *X, int n, int N, double *Y))                                 \
  ENTRY(void, tdx_sma, (const double *X, int n, int N, int M, double *Y))                          \
  ENTRY(void, tdx_hhv, (const double *X, int n, int N, double *Y))                                 \
  ENTRY(void, tdx_llv, (const double *X, int n, int N, double *Y))                                 \
  ENTRY(void, tdx_ref, (const double *X, int n, int s, double *Y))                                 \
  ENTRY(void, tdx_ref_dyn, (const double *X, int n, const double *S, double *Y))                   \
  ENTRY(void, tdx_hhv_dyn, (const double *X, int n, const double *P, double *Y))                   \
  ENTRY(void, tdx_llv_dyn, (const double *X, int n, const double *P, double *Y))                   \
  ENTRY(void, tdx_count, (const double *C, int n, int N, double *Y))                               \
  ENTRY(void, tdx_count_dyn, (const double *C, int n, const double *P, double *Y))                 \
  ENTRY(void, tdx_barslast, (const double *C, int n, double *Y))                                   \
  ENTRY(void, tdx_cross, (const double *A, const double *B, int n, double *Y))                     \
  ENTRY(void, tdx_valuewhen, (const double *C, const double *X, int n, double *Y))                 \
  ENTRY(void, tdx_scalar_op, (const double *X, int n, double x, int op, double *Y))                \
  ENTRY(void, tdx_and, (const double *A, const double *B, int n, double *Y))                       \
  ENTRY(void, tdx_or, (const double *A, const double *B, int n, double *Y))                        \
  ENTRY(void, tdx_not, (const double *A, int n, double *Y))                                        \
  ENTRY(double, tdx_round1, (double v, int d))                                                     \
  ENTRY(int32_t, tdx_macd, (const double *X, int n, int shortN, int longN, int signalN,            \
                            double *DIF, double *DEA, double *BAR))                                \
  ENTRY(int32_t, tdx_kdj, (const double *H, const double *L, const double *C, int n, int N,        \
                           int M1, int M2, double *K, double *D, double *J))
/* clang-format on */
#define OXEL_DECLARE_PRIMITIVE(result, name, parameters) result name parameters;
OXEL_PRIMITIVES(OXEL_DECLARE_PRIMITIVE)

/* ------------------------------------------------------- the allocation seam */

/*
** Every heap allocation of the plug-in goes through these, so that a test can
** make the k-th one fail. count * size is checked for overflow (size_t is 32
** bits on Windows); an overflow is a failed allocation.
*/
void *oxel_malloc(size_t count, size_t size); /* uninitialised */
void *oxel_calloc(size_t count, size_t size); /* zero-filled */
void oxel_free(void *p);


/*
** Large released blocks are kept for the next allocation of the same size;
** a kept block counts as freed. oxelMemTrim gives them back to the C heap.
*/
OXEL_API void oxelMemTrim(void);

/*
** The direct set computed chunk by chunk, with the same bits: the passes
** run over at most chunk bars at a time, so the scratch is
** OXEL_DIRECT_CHUNK_SERIES series of the chunk plus the windows' look-back,
** oxelDirectChunkScratch(n, chunk) doubles (0 for n < 1), instead of series
** of n. OXEL_DIRECT_CHUNK is the chunk the answer routine uses for the
** host's floats (oxel_direct_rows).
*/
#define OXEL_DIRECT_CHUNK 2048
#define OXEL_DIRECT_CHUNK_SERIES 7
OXEL_API size_t oxelDirectChunkScratch(int32_t n, int32_t chunk);

/* Load and unload steps, run by the platform's entry point. */
void oxel_on_load(void);
void oxel_on_unload(void);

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
   OXEL_ENGINE_HOST_COUNT), as the host's floats or as the series' doubles
   (form, an OxelValues: the same bits as the full build's series); 1 when
   written. */
int32_t oxel_engine_host_rows(const EngineInput *input, const int16_t *series, void *const *rows,
                              int32_t answers, int32_t form);

/* The direct set chunk by chunk into out[k] (n values each, slot k), as
   the host's floats or as doubles (form, an OxelValues; the same bits as
   over the whole series), from req or hostReq (exactly one; hostReq only
   for the host's floats). A null out[k] is a slot not wanted: its values
   go to a chunk's sink in the scratch, oxel_direct_rows_scratch(n)
   doubles. 1 when written. */
int32_t oxel_direct_rows(int32_t n, const double *req, const float *hostReq, const double *C,
                         const double *H, const double *L, int32_t form, void *const *out,
                         double *scratch);
size_t oxel_direct_rows_scratch(int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* TDX_CORE_H */
