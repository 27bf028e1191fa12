/*
** tdx_stages.h: what the engine record (tdx_signals.cpp) and the builds of
** its stages (tdx_stages.cpp) share: the stages in the order they run, the
** spacing of the series in the engine block and the entries of the two
** builds, two bars (SSE2) and four bars (AVX2) to a lane.
*/
#ifndef TDX_STAGES_H
#define TDX_STAGES_H

#include "tdx_core.h"

#include <cstddef>
#include <cstdint>

/* The stages of a build, in the order they run. */
enum OxelStage {
  STAGE_MOMENTUM = 1, /* MACD, KDJ, their crossings */
  STAGE_REGIME,       /* volume averages, 250-bar extremes, active regime, bands, deaPositive */
  STAGE_STOCH47,      /* rsv47, k47, d47 */
  STAGE_TURNS,        /* d47r onwards: turns and directions */
  STAGE_OVERHEAT,
  STAGE_CONFIRM,   /* high-turn confirmation */
  STAGE_TURN_DOWN, /* turn-down after a confirmation */
  STAGE_AMOUNT,    /* amount change and pullback rise */
  STAGE_DOWN_ALERT,
  STAGE_LAST = STAGE_DOWN_ALERT
};

/* ------------------------------------------------------------- the block */

/*
** Series start on 64-byte boundaries; a stride that is a whole number of
** pages would put every series on the same cache sets, so it is nudged.
*/
static inline size_t series_stride(int32_t n) {
  size_t stride = ((size_t)n + 7) & ~(size_t)7;
  if (stride % 512 == 0) stride += 8;
  return stride;
}

/*
** The windowed build: the stages run chunk after chunk over windows, each
** series one window of kWindowMargin bars before the chunk (the bars of
** the chunks before, which the stages read back), the chunk's bars, and
** kWindowAhead bars after it, where the smoothed lines run ahead. After a
** chunk every window moves on by the chunk's bars. Only the answers of the
** engine's positions leave a chunk, as the host's floats or as doubles.
*/
enum { kWindowMargin = 16, kWindowAhead = 2 };

/* Doubles of one window for chunks of up to chunk bars, nudged off whole
   pages like series_stride. */
static inline size_t window_doubles(int chunk) {
  size_t w = ((size_t)kWindowMargin + (size_t)chunk + kWindowAhead + 7) & ~(size_t)7;
  if (w % 512 == 0) w += 8;
  return w;
}

/* The windowed build's scratch area after its windows: kWindowTemps
   temporaries of windowed_temp_doubles(chunk) doubles each (the window
   primitives over the inputs write up to kWindowTempFront bars before the
   chunk), then overheatOrUp's window. */
enum { kWindowTemps = 4, kWindowTempFront = 256 };

static inline size_t windowed_temp_doubles(int chunk) {
  size_t t = ((size_t)kWindowTempFront + (size_t)chunk + kWindowAhead + 7) & ~(size_t)7;
  if (t % 512 == 0) t += 8; /* off whole pages, like the windows */
  return t;
}

static inline size_t windowed_scratch_doubles(int chunk) {
  return (size_t)kWindowTemps * windowed_temp_doubles(chunk) + window_doubles(chunk);
}

/* The namespace of the build of the stages w bars to a lane. */
#define OXEL_STAGES_NS_(w) oxel_stages_x##w
#define OXEL_STAGES_NS(w) OXEL_STAGES_NS_(w)

/* Stages first..last of the build over the engine e, whose record and
   input copies are in place; false when the build could not complete. */
namespace oxel_stages_x2 {
bool run_stages_entry(Engine *e, int first, int last);
}
namespace oxel_stages_x4 {
bool run_stages_entry(Engine *e, int first, int last);
}

/* Y[k] = the highest (high) or lowest of X over windows of N[k] bars, for
   k < count, N ascending, as the stages compute them (tdx_hhv's and
   tdx_llv's bits); the last Y is also the passes' work series. */
namespace oxel_stages_x2 {
void fold_extremes_entry(const double *X, int n, const int *N, double *const *Y, int count,
                         bool high);
}
namespace oxel_stages_x4 {
void fold_extremes_entry(const double *X, int n, const int *N, double *const *Y, int count,
                         bool high);
}

/*
** Checkpoints of the windowed build: what a chunk starting at bar `bar`
** reads of the bars before it, taken as a build passes that bar, so that a
** later build over inputs that differ only from bar bar + kWindowAhead on
** can start there (see "resuming" in tdx_stages.cpp). A record is
** kCheckpointRunning doubles of running values, then the kCheckpointSpan
** doubles of each window (its margin and lookahead as a chunk starting at
** bar finds them), the windows in the record's order and overheatOrUp's
** last.
*/
enum {
  kCheckpointRunning = 64,
  kCheckpointSpan = kWindowMargin + kWindowAhead,
  kCheckpointSlots = 4, /* the most checkpoints one build takes */
};

static inline size_t checkpoint_doubles(size_t windowCount) {
  return (size_t)kCheckpointRunning + (windowCount + 1) * (size_t)kCheckpointSpan;
}

/* Where a windowed build starts and the checkpoints it takes: it loads
   record (null: a build from bar 0) and starts at bar from; it writes
   bars[k] to records[k] as it passes them, for k < takes (ascending bars,
   from < bars[k] <= count - 3). */
typedef struct WindowedPlan {
  int from;
  const double *record;
  int takes;
  int bars[kCheckpointSlots];
  double *records[kCheckpointSlots];
} WindowedPlan;

/* The windowed build of the inputs in (every series given) in chunks of
   chunk bars, over the record e whose series are the windowCount windows
   of window_doubles(chunk) doubles at windows, each series at its
   window's kWindowMargin, from the plan's bar on (null: a build from bar
   0 that takes no checkpoint), with windowed_scratch_doubles(chunk)
   doubles of scratch after the windows (64-byte aligned like them). Series
   answer[a] goes to out[a] (in->count
   values), for a < answers, from that bar on: as the host's floats (form
   OXEL_VALUES_HOST, out[a] a float array) or as the series' doubles
   (OXEL_VALUES_DOUBLE). False when the bars or the plan are out of range. */
#define OXEL_WINDOWED_ENTRY_                                                                       \
  bool run_windowed_entry(Engine *e, const EngineInput *in, double *windows, size_t windowCount,   \
                          int chunk, const double *const *answer, int answers, void *const *out,  \
                          int form, const WindowedPlan *plan)
namespace oxel_stages_x2 {
OXEL_WINDOWED_ENTRY_;
}
namespace oxel_stages_x4 {
OXEL_WINDOWED_ENTRY_;
}

#endif /* TDX_STAGES_H */
