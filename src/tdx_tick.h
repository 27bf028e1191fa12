/*
** tdx_tick.h: what lets a tick recompute only what changed. The host
** re-feeds the whole chart on every trade and one bar more on a new
** minute; the feeds note the first bar whose inputs changed, and the kept
** answers are brought up to date from there (tdx_tick.cpp). The host
** interface (tdx_main.cpp) owns the blocks; these functions hold no state.
*/
#ifndef TDX_TICK_H
#define TDX_TICK_H

#include "tdx_core.h"

#include <stdint.h>

/* Widens n floats of x into col (NaN for each when x is null) and returns
   the first bar whose double changed its bits (-0 against +0 and NaN
   payloads count), n when none did. kept holds the floats col was widened
   from (the float NaN 0x7fc00000 for a missing input), and the floats of x
   afterwards. */
int32_t oxel_feed_column(double *col, float *kept, int32_t n, const float *x);
/* The same by the narrow build of the comparison (wideIfRuns 0) or the
   wide one where it runs (1); for the tests, which compare both. */
int32_t oxel_feed_column_by(double *col, float *kept, int32_t n, const float *x, int wideIfRuns);

/* The first bar before end where the floats of a and b differ in bits, end
   when none; by either build, as above. */
int32_t oxel_first_float_change(const float *a, const float *b, int32_t end, int wideIfRuns);

/*
** The engine's answers (OXEL_ENGINE_HOST_COUNT series of len floats,
** *stride floats apart, or null) brought up to date with in, whose bars
** before changed are those they were built from (0: none are). Returns the
** answers of in->count bars, the same block when it has room, else one
** with room for a quarter more bars (*stride set), or null after a failed
** allocation, with the old block and the checkpoints freed. *started: the
** bar computing started at (in->count when nothing had changed).
*/
float *oxel_tick_engine(float *answers, int32_t len, int32_t *stride, int32_t changed,
                        const EngineInput *in, OxelEngineCheckpoints **checkpoints,
                        int32_t *started);

/* After the floats of a block either function returns, room for one series
   of stride bytes for each of its series (OXEL_ENGINE_HOST_COUNT or
   OXEL_DIRECT_COUNT), which the caller may use as it likes (the host
   interface keeps the answers that are small whole numbers there); the
   functions leave it alone, and a new block's is uninitialized. Null for a
   null block. */
int8_t *oxel_tick_engine_bytes(float *answers, int32_t stride);
int8_t *oxel_tick_direct_bytes(float *kept, int32_t stride);

/*
** Answers kept as bytes: oxel_copy_pack_by copies n floats of src to out
** (their bits) and writes into b the leading ones that are whole numbers
** from -128 to 127 (not -0: the bits of the byte's float), returning how
** many lead (n when all do; the bytes after them are left as they come).
** oxel_unpack_by writes the floats of n such bytes. By the narrow build
** (wideIfRuns 0) or the AVX2 one where it runs (1); the same bits.
*/
int32_t oxel_copy_pack_by(float *out, const float *src, int8_t *b, int32_t n, int wideIfRuns);
void oxel_unpack_by(float *out, const int8_t *b, int32_t n, int wideIfRuns);
/* oxel_unpack_by, and in the same pass whether the first n floats of x and
   y have the same bits (1) or not (0). */
int32_t oxel_unpack_same_by(float *out, const int8_t *b, int32_t n, const float *x, const float *y,
                            int wideIfRuns);

/*
** The kept direct set (OXEL_DIRECT_COUNT series of len floats, then the
** request series they came from, or null) brought up to date for the
** request series req of n bars over the close, high and low, whose bars
** before changed are those it was computed from. Returns the set of n bars,
** the same block when it can be, or null after a failed allocation, with
** the old block freed. *started as above.
*/
float *oxel_tick_direct(float *kept, int32_t len, int32_t changed, int32_t n, const float *req,
                        const double *C, const double *H, const double *L, int32_t *started);

/* The same over a set laid out *stride floats a series (the request
   series after the last), len of them in use: a set that needs more room
   gets a quarter more than it had when spare is set, else n bars exactly,
   and *stride says the new layout. */
float *oxel_tick_direct_in(float *kept, int32_t len, int32_t *stride, int32_t changed, int32_t n,
                           const float *req, const double *C, const double *H, const double *L,
                           int spare, int32_t *started);

/* The bars before the first change that the direct set is computed again
   over (see oxel_tick_direct); a set whose bars changed sooner is computed
   whole, so it is of no more use. */
enum { OXEL_DIRECT_RESUME_MARGIN = 23 };

#endif /* TDX_TICK_H */
