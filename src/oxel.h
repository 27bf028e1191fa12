/*
** oxel.h: the one shared header of the plug-in.
** Series conventions, the host ABI, the engine's interface, the direct set
** and the series primitives. Compiles as C and as C++.
*/
#ifndef OXEL_H
#define OXEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
** Series conventions, shared by every module:
** - a series is an array of double, one value per bar, index 0 the oldest bar,
**   n values; NaN (the quiet NaN) is the only missing value, infinities are
**   ordinary numbers;
** - a condition series is true where a value is neither NaN nor zero; every
**   condition written holds exactly 1.0 or 0.0 and never NaN;
** - for n <= 0 nothing is written.
*/

/* The host calls C-convention functions; on 32-bit Windows that must be said. */
#if defined(_WIN32)
#define OXEL_CDECL __cdecl
#else
#define OXEL_CDECL
#endif

/*
** OXEL_API marks what the Linux shared library exports for the emulator and
** the tests. The Windows DLL exports RegisterTdxFunc alone (see oxel.def), so
** there the mark is empty.
*/
#if defined(_WIN32)
#define OXEL_API
#else
#define OXEL_API __attribute__((visibility("default")))
#endif

/* ---------------------------------------------------------------- host ABI */

/* Signature shared by every numbered function of the host table. */
typedef void(OXEL_CDECL *OxelNumberedFunc)(int32_t len, float *out, float *inA, float *inB,
                                           float *inC);

/* One entry of the host function table: packed, no gaps (6 bytes on 32-bit). */
#pragma pack(push, 1)
typedef struct FuncInfo {
  uint16_t number;       /* the number a host formula calls */
  OxelNumberedFunc func; /* null in the terminator */
} FuncInfo;
#pragma pack(pop)

OXEL_API int32_t OXEL_CDECL RegisterTdxFunc(FuncInfo **slot);

void OXEL_CDECL OxelFunc1(int32_t len, float *out, float *inA, float *inB, float *inC);
void OXEL_CDECL OxelFunc2(int32_t len, float *out, float *inA, float *inB, float *inC);
void OXEL_CDECL OxelFunc3(int32_t len, float *out, float *inA, float *inB, float *inC);

/* Load and unload steps, run by the platform's entry point. */
void oxel_on_load(void);
void oxel_on_unload(void);

/*
** Test-only view of the host interface's module state (the Linux library
** exports it; the DLL does not). Pointers are borrowed: valid until the next
** call into the plug-in.
*/
typedef struct OxelHostState {
  /* The two feeds' blocks, each three columns of the bars it was allocated
     for, in the feed's input order: FeedA close, high, low; FeedB volume,
     amount, open. */
  const double *cacheA, *cacheB;
  int32_t cacheCap, cacheLen, cacheDirty;
  const float *engineAnswers; /* the engine positions' kept answers, or null */
  int32_t engineLen;          /* their bar count, 0 when none are kept */
  int32_t engineStride;       /* floats from one answer series to the next (>= engineLen) */
  const double *colC, *colH, *colL, *colO, *colV, *colA; /* the columns, within the blocks */
  uint32_t engineBuilds;  /* engine builds since load */
  int32_t probeOpen;      /* 1 while the probe log is open */
  const float *directSet; /* the kept direct set, or null */
  int32_t directLen;      /* its bar count, 0 when none is kept */
  uint32_t directBuilds;  /* direct-set computations since load */
  /* The bar the last update of the engine's answers started computing at
     (0 for a whole build, a later bar when it resumed, the bar count when
     nothing had changed), and the last computation of the direct set. */
  int32_t engineFrom, directFrom;
  size_t checkpointBytes; /* the engine build's kept checkpoints */
} OxelHostState;
OXEL_API void oxelTestHostState(OxelHostState *state);
/* Unload steps, then all module state back to load time (probe log closed). */
OXEL_API void oxelTestReset(void);

/* The output conversion: NaN gives 0.0f, beyond the float range +-infinity,
   anything else the nearest float. */
OXEL_API float oxelHostFloat(double v);

/*
** The selector positions: position, token, name and route in one table of
** 36 entries (tdx_positions.cpp), ended by a sentinel {0, 0, NULL, 0, ...}. A
** formula passes the token of position p to get signal p. The route says
** who answers it, and everything that dispatches a position reads it there:
** - OXEL_ROUTE_ENGINE: the engine's series of that name;
** - OXEL_ROUTE_DIRECT: the direct set's series of that name, computed from
**   the request series;
** - OXEL_ROUTE_RESERVED: zeros (the engine's zero series); its name is
**   reservedNN.
*/
typedef enum OxelRoute {
  OXEL_ROUTE_RESERVED = 0,
  OXEL_ROUTE_ENGINE = 1,
  OXEL_ROUTE_DIRECT = 2
} OxelRoute;

/* What kind of number a position's series holds. */
typedef enum OxelValueKind {
  OXEL_VALUE_ZERO = 0,   /* a reserved position: always 0 */
  OXEL_VALUE_FLAG = 1,   /* 0 or 1 */
  OXEL_VALUE_SIGN = 2,   /* -1, 0 or 1 */
  OXEL_VALUE_COUNT = 3,  /* a whole number from 0 to countMax */
  OXEL_VALUE_PRICE = 4,  /* a price level, drawn with the bars */
  OXEL_VALUE_PERCENT = 5 /* a ratio in percent */
} OxelValueKind;

/*
** Besides what selects a signal, each entry says what its series is, for
** the emulator's reference and the formulas it writes: the kind of value;
** the warm-up, the first bar (counted from 0) on which the series can be
** nonzero, as its windows and averages allow; whether the unit of volume
** (shares or lots of 100) changes its values; a one-line reading and a
** definition in words.
*/
typedef struct OxelPosition {
  int32_t position;
  int32_t token;
  const char *name;
  int32_t route;      /* an OxelRoute */
  int32_t value;      /* an OxelValueKind */
  int32_t countMax;   /* OXEL_VALUE_COUNT: the largest count; 0 otherwise */
  int32_t warmup;     /* first bar that can be nonzero */
  int32_t volumeUnit; /* 1 when volume's unit changes the values */
  const char *reading;
  const char *definition;
} OxelPosition;

#define OXEL_POSITION_COUNT 36
OXEL_API const OxelPosition *oxelPositions(void);
/* The entry of position (1 to 36), or null for any other number. */
OXEL_API const OxelPosition *oxelPositionAt(int32_t position);

/* --------------------------------------------------------------- the engine */

typedef struct EngineInput {
  int32_t count;                       /* bars, > 0 */
  const double *C, *H, *L, *O, *V, *A; /* a null series stands for n zeros */
} EngineInput;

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

#define OXEL_ENGINE_FIELD_(name) double *name;
typedef struct Engine {
  int32_t count;
  double *C, *H, *L, *O, *V, *A; /* copies of the input, or the lent input */
  OXEL_ENGINE_SERIES(OXEL_ENGINE_FIELD_)
} Engine;
#undef OXEL_ENGINE_FIELD_

OXEL_API Engine *oxelEngineCreate(const EngineInput *input);
/*
** The same build over the caller's series, lent rather than copied: the
** engine's C to A are the input's pointers (a null series: the engine's own
** zero series), so the series must stay alive and unchanged until the
** engine is destroyed.
*/
Engine *oxelEngineCreateOver(const EngineInput *input);
OXEL_API const double *oxelEngineSignal(const Engine *engine, uint32_t id);
OXEL_API int32_t oxelEngineLen(const Engine *engine);
OXEL_API int32_t oxelEngineDebug(void);
OXEL_API void oxelEngineDestroy(Engine *engine);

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
#define OXEL_ENGINE_HOST_COUNT 16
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

/* ----------------------------------------------------------- the direct set */

/* The direct set's answers: one series per position routed to it. */
#define OXEL_DIRECT_COUNT 11

/*
** Computes the direct set over n bars from the request series req and the
** close, high and low: all eleven series into out, OXEL_DIRECT_COUNT series
** of n doubles one after another, slot by slot (NaN kept). A pure
** function: no module state. Returns 1 when out was written; 0 when n < 1,
** an input is null, or a scratch allocation failed, and then out is left
** untouched.
*/
OXEL_API int32_t oxelDirectComputeAll(int32_t n, const double *req, const double *C,
                                      const double *H, const double *L, double *out);

/*
** The slot of a position's series in the output of oxelDirectComputeAll
** (0 to OXEL_DIRECT_COUNT - 1): the set's series named as the position's
** table entry. -1 when the position is not routed to the direct set.
*/
OXEL_API int32_t oxelDirectSlot(int32_t position);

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

/*
** The same with the answers as the host is answered (each value as
** oxelHostFloat gives it, the same bits as converting the doubles): out
** holds OXEL_DIRECT_COUNT series of n floats one after another, slot by
** slot, and scratch OXEL_DIRECT_HOST_SCRATCH series of n doubles; all
** distinct from each other and from the inputs. Allocates nothing; 0 only
** for n < 1 or a null pointer. The host interface keeps its set this way.
*/
#define OXEL_DIRECT_HOST_SCRATCH 6
int32_t oxelDirectComputeHost(int32_t n, const double *req, const double *C, const double *H,
                              const double *L, float *out, double *scratch);

/*
** The same computed chunk by chunk, with the same bits: the passes run over
** at most chunk bars at a time, so the scratch is OXEL_DIRECT_CHUNK_SERIES
** series of the chunk plus the windows' look-back, oxelDirectChunkScratch(n,
** chunk) doubles (0 for n < 1), instead of series of n. The doubles' form
** writes out as oxelDirectComputeAll does (the tests compare its bits); the
** host's form, which the host interface keeps its set with, widens its float
** request series a chunk at a time and writes out as oxelDirectComputeHost
** does. scratch is distinct from the inputs and out. Allocate nothing; 0
** only for n < 1, chunk < 1 or a null pointer. OXEL_DIRECT_CHUNK is the
** chunk the host interface uses.
*/
#define OXEL_DIRECT_CHUNK 2048
#define OXEL_DIRECT_CHUNK_SERIES 7
OXEL_API size_t oxelDirectChunkScratch(int32_t n, int32_t chunk);
int32_t oxelDirectComputeChunks(int32_t n, const double *req, const double *C, const double *H,
                                const double *L, double *out, int32_t chunk, double *scratch);
OXEL_API int32_t oxelDirectComputeHostChunks(int32_t n, const float *req, const double *C,
                                             const double *H, const double *L, float *out,
                                             int32_t chunk, double *scratch);

/*
** The series of one position routed to the direct set into out (n doubles).
** Returns 1 when out was written; 0 when position is not a direct-set
** position, or as above, and then out is left untouched.
*/
OXEL_API int32_t oxelDirectCompute(int32_t position, int32_t n, const double *req, const double *C,
                                   const double *H, const double *L, double *out);

/* ------------------------------------------------------ the series primitives */

void tdx_ma(const double *X, int n, int N, double *Y);
void tdx_ema(const double *X, int n, int N, double *Y);
void tdx_sma(const double *X, int n, int N, int M, double *Y);
void tdx_hhv(const double *X, int n, int N, double *Y);
void tdx_llv(const double *X, int n, int N, double *Y);
void tdx_ref(const double *X, int n, int s, double *Y);
void tdx_ref_dyn(const double *X, int n, const double *S, double *Y);
void tdx_hhv_dyn(const double *X, int n, const double *P, double *Y);
void tdx_llv_dyn(const double *X, int n, const double *P, double *Y);
void tdx_count(const double *C, int n, int N, double *Y);
void tdx_count_dyn(const double *C, int n, const double *P, double *Y);
void tdx_barslast(const double *C, int n, double *Y);
void tdx_cross(const double *A, const double *B, int n, double *Y);
void tdx_valuewhen(const double *C, const double *X, int n, double *Y);
void tdx_scalar_op(const double *X, int n, double x, int op, double *Y);
void tdx_and(const double *A, const double *B, int n, double *Y);
void tdx_or(const double *A, const double *B, int n, double *Y);
void tdx_not(const double *A, int n, double *Y);
double tdx_round1(double v, int d);
/* tdx_macd and tdx_kdj take scratch from the allocation seam: they return 1
   when the three outputs were written, 0 when the scratch could not be had
   and nothing was written (also 1 for n <= 0, where nothing is to write). */
int32_t tdx_macd(const double *X, int n, int shortN, int longN, int signalN, double *DIF,
                 double *DEA, double *BAR);
int32_t tdx_kdj(const double *H, const double *L, const double *C, int n, int N, int M1, int M2,
                double *K, double *D, double *J);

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
** Fault injection: the k-th allocation from now fails (k >= 1); with persist
** set, every allocation after it fails too. k = 0 switches injection off.
*/
OXEL_API void oxelMemFailAt(long k, int persist);
OXEL_API long oxelMemLive(void);     /* blocks allocated and not yet freed */
OXEL_API long oxelMemInjected(void); /* failures injected since the last oxelMemFailAt */

/*
** Large released blocks are kept for the next allocation of the same size;
** a kept block counts as freed. oxelMemTrim gives them back to the C heap.
*/
OXEL_API void oxelMemTrim(void);
/* Most bytes allocated and not freed at one time; reset restarts from now. */
OXEL_API size_t oxelMemPeakBytes(int reset);

#ifdef __cplusplus
}
#endif

#endif /* OXEL_H */
