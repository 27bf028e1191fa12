/*
** oxel.h: the plug-in's public header: the series conventions, the host
** ABI and the core's exported interface (the position table, the engine,
** the direct set, the routine that answers a set of positions). Compiles
** as C and as C++. The core's own parts are in tdx_core.h, the test hooks
** in oxel_test.h.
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

/* The numbered functions 1, 2 and 3 of the table. */
void OXEL_CDECL OxelFeedA(int32_t len, float *out, float *inA, float *inB, float *inC);
void OXEL_CDECL OxelFeedB(int32_t len, float *out, float *inA, float *inB, float *inC);
void OXEL_CDECL OxelGetSig(int32_t len, float *out, float *inA, float *inB, float *inC);

/*
** The selector positions: position, token, name and route in one table of
** 36 entries (tdx_positions.cpp), ended by a sentinel of zeros. A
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
  int32_t route; /* an OxelRoute */
  /* where the route finds the series: the engine record's series index
     (OXEL_ENGINE_SERIES order) or the direct set's slot; -1 when reserved */
  int32_t series;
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

/* The engine: an opaque record of every series of one build. */
typedef struct Engine Engine;

OXEL_API Engine *oxelEngineCreate(const EngineInput *input);
OXEL_API const double *oxelEngineSignal(const Engine *engine, uint32_t id);
OXEL_API int32_t oxelEngineLen(const Engine *engine);
OXEL_API void oxelEngineDestroy(Engine *engine);

/* The count of the table's engine rows (checked there, at compile time). */
#define OXEL_ENGINE_HOST_COUNT 16

/* ----------------------------------------------------------- the direct set */

/* The direct set's answers: one series per position routed to it, in slot
   order (OXEL_DIRECT_SLOT_upReqUp is 0); the table's entries count them. */
#define OXEL_DIRECT_COUNT 11
#define OXEL_DIRECT_SERIES(X)                                                                      \
  X(upReqUp) X(upReqDown) X(downReqUp) X(downReqDown) X(flatClose) X(reqChangePct) X(quiet3)       \
  X(biasSign) X(quiet3First) X(highNoReqFirst) X(lowNoReqFirst)
#define OXEL_DIRECT_INDEX_(name) OXEL_DIRECT_SLOT_##name,
enum OxelDirectSlot { OXEL_DIRECT_SERIES(OXEL_DIRECT_INDEX_) OXEL_DIRECT_SLOT_COUNT };
#undef OXEL_DIRECT_INDEX_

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
** The series of one position routed to the direct set into out (n doubles).
** Returns 1 when out was written; 0 when position is not a direct-set
** position, or as above, and then out is left untouched.
*/
OXEL_API int32_t oxelDirectCompute(int32_t position, int32_t n, const double *req, const double *C,
                                   const double *H, const double *L, double *out);

/* ---------------------------------------------------- the signals, routed */

/* The output conversion, which every answer as the host's float goes
   through: NaN gives 0.0f, beyond the float range +-infinity, anything else
   the nearest float. */
OXEL_API float oxelHostFloat(double v);

/* The values oxelSignalsCompute writes. */
typedef enum OxelValues {
  OXEL_VALUES_HOST = 0,  /* floats, each as oxelHostFloat gives it: what the host is answered */
  OXEL_VALUES_DOUBLE = 1 /* the series' own doubles */
} OxelValues;

/*
** The answers of count positions over input->count bars, as the host
** interface gives them: out holds count rows of input->count values (floats
** or doubles, as form says), row k for positions[k]. Each position is
** answered where the table routes it: the engine's series (from input),
** the direct set's (from req and input's close, high and low), zeros for a
** reserved position or a number outside the table. The engine is built at
** most once and the direct set computed at most once, however many of
** their positions are asked. A null input series stands for zeros; req and
** the close, high and low are needed only when a direct position is asked.
** Returns 1 when out was written; 0 for a null or empty input, a bad form
** or count, a missing series or a failed allocation, and then out may hold
** part of the answers.
*/
OXEL_API int32_t oxelSignalsCompute(const EngineInput *input, const double *req,
                                    const int32_t *positions, int32_t count, int32_t form,
                                    void *out);

#ifdef __cplusplus
}
#endif

#endif /* OXEL_H */
