/*
** tdx_signals.cpp: the signal engine.
** Builds the engine's whole signal set from six input series in one go and
** answers requests for single series by signal id.
**
** Layout: an engine is one heap block holding the record, the six input
** copies and every computed series, `stride` doubles apart, in record order;
** an engine built over lent inputs (oxelEngineCreateOver) has no copies.
** Only zeroSeries is cleared: every other series is written in full by the
** step that defines it (the input copies by the copy), so clearing them
** first would cost page touches for nothing. A step reads only the input
** copies and series written by earlier steps. The steps are the stages of
** tdx_stages.cpp, built for two bars to a lane and, where the processor has
** AVX2, four; this file chooses between them.
**
** The windowed build (oxelEngineComputeHost) runs the same stages chunk by
** chunk over a record whose series are small windows, and keeps nothing
** but the answers of the engine's positions, as the host's floats (what
** the host interface answers from) or as the series' doubles (what the
** exact values and Python answer from).
**
** Failure: when any allocation of a build fails (the engine block or the
** scratch area), the build stops at once, everything is freed and the
** caller gets null. No step runs after a failure, so nothing is written into
** a missing series.
*/

#include "tdx_engine_seam.h"
#include "tdx_stages.h"
#include "tdx_core.h"

#include <cstdint>
#include <cstring>

#define OXEL_COUNT_(name) +1
enum {
  kInputCount = 6,
  kSeriesCount = 0 OXEL_ENGINE_SERIES(OXEL_COUNT_),
};
#undef OXEL_COUNT_

/* ------------------------------------------------------------- the block */

static size_t record_doubles(void) { return (sizeof(Engine) + 63) / sizeof(double) + 8; }

/* The engine block, the record filled in, the series not cleared; null when
   it cannot be had (a bar count whose block size overflows included). With
   inputs, the block holds the six input copies before the series; without,
   the caller points C to A at series it lends. */
static Engine *engine_block(int32_t n, bool zero, bool inputs) {
  size_t stride = series_stride(n);
  size_t series = (size_t)((inputs ? kInputCount : 0) + kSeriesCount);
  size_t head = record_doubles();
  if (stride > (((size_t)-1) / sizeof(double) - head) / series) return nullptr;
  size_t doubles = head + series * stride;
  Engine *e = (Engine *)(zero ? oxel_calloc(doubles, sizeof(double))
                              : oxel_malloc(doubles, sizeof(double)));
  if (!e) return nullptr;
  std::memset((void *)e, 0, sizeof *e);
  uintptr_t first = ((uintptr_t)(e + 1) + 63) & ~(uintptr_t)63;
  double *p = (double *)first;
  e->count = n;
  if (inputs) {
    e->C = p, p += stride;
    e->H = p, p += stride;
    e->L = p, p += stride;
    e->O = p, p += stride;
    e->V = p, p += stride;
    e->A = p, p += stride;
  }
#define OXEL_PLACE_(name) e->name = p, p += stride;
  OXEL_ENGINE_SERIES(OXEL_PLACE_)
#undef OXEL_PLACE_
  return e;
}

static void copy_input(double *dst, const double *src, int32_t n) {
  if (src)
    std::memcpy(dst, src, (size_t)n * sizeof(double));
  else
    std::memset(dst, 0, (size_t)n * sizeof(double));
}

double *duparr(const double *src, int32_t n) {
  if (n <= 0) return nullptr;
  double *p = (double *)oxel_calloc((size_t)n, sizeof(double));
  if (p && src) std::memcpy(p, src, (size_t)n * sizeof(double));
  return p;
}

/* The record's series by index (an OxelSeries), as the table's rows name them. */
#define OXEL_MEMBER_(name) &Engine::name,
static double *Engine::*const kRecordSeries[] = {OXEL_ENGINE_SERIES(OXEL_MEMBER_)};
#undef OXEL_MEMBER_
static_assert(sizeof kRecordSeries / sizeof kRecordSeries[0] == OXEL_SERIES_COUNT,
              "one member per series");

/* ------------------------------------------------------------ construction */

/* The build in stages (named in tdx_engine_seam.h), in the order they must run. */
enum { kStageCount = STAGE_LAST };

/*
** The wide build: tdx_stages.cpp compiled once more with AVX2 enabled, its
** element-wise steps four bars at a time. The same operations on every lane
** give the same bits as the narrow build, which every processor can run and
** which serves where the wide one is not built or the processor (or the
** system, which must save the wide registers) lacks AVX2, or (64-bit
** builds) lacks FMA, which the wide build's smoothed lines use there where
** the fused step is exact.
*/
#if defined(OXEL_HAVE_WIDE)
/* The processor's features are read once, by a constructor of the compiler's
   runtime, before anything here can run; this only reads the result, which
   counts AVX2 only where the system has enabled the wide registers. */
static bool wide_runs_here(void) {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return __builtin_cpu_supports("avx2");
#endif
}
#else
static bool wide_runs_here(void) { return false; }
#endif

static bool build_stages(Engine *e, int first, int last, bool wide) {
#if defined(OXEL_HAVE_WIDE)
  if (wide) return oxel_stages_x4::run_stages_entry(e, first, last);
#else
  (void)wide;
#endif
  return oxel_stages_x2::run_stages_entry(e, first, last);
}
/* A lent series, or the engine's own zeros for a null one. The stages only
   read the inputs, so a lent series is never written. */
static double *lent(const double *src, double *zeros) {
  return src ? const_cast<double *>(src) : zeros;
}

static Engine *engine_create(const EngineInput *input, bool wide, bool borrow) {
  if (!input || input->count <= 0) return nullptr;
  int32_t n = input->count;
  Engine *e = engine_block(n, false, !borrow);
  if (!e) return nullptr;
  std::memset(e->zeroSeries, 0, (size_t)n * sizeof(double));
  if (borrow) {
    e->C = lent(input->C, e->zeroSeries);
    e->H = lent(input->H, e->zeroSeries);
    e->L = lent(input->L, e->zeroSeries);
    e->O = lent(input->O, e->zeroSeries);
    e->V = lent(input->V, e->zeroSeries);
    e->A = lent(input->A, e->zeroSeries);
  } else {
    copy_input(e->C, input->C, n);
    copy_input(e->H, input->H, n);
    copy_input(e->L, input->L, n);
    copy_input(e->O, input->O, n);
    copy_input(e->V, input->V, n);
    copy_input(e->A, input->A, n);
  }
  if (!build_stages(e, 1, kStageCount, wide)) {
    oxel_free(e);
    return nullptr;
  }
  return e;
}

Engine *oxelEngineCreate(const EngineInput *input) {
  return engine_create(input, wide_runs_here(), false);
}

Engine *oxelEngineCreateOver(const EngineInput *input) {
  return engine_create(input, wide_runs_here(), true);
}

/*
** The windowed build (tdx_stages.h): a record whose series are windows of
** one chunk, one block of kSeriesCount windows after it, and the answers of
** the engine's positions written chunk by chunk (as the host's floats or
** as doubles). The
** block is about a megabyte whatever the bar count (chunks of 2,048 bars),
** so it stays in the cache, and the only memory that grows with the bars is
** the answers'.
*/
int32_t oxelEngineHostSlot(int32_t position) {
  if (position < 1 || position > OXEL_POSITION_COUNT) return -1;
  return oxel_engine_slot_of[position];
}

static bool windowed_stages(Engine *e, const EngineInput *in, double *windows, int chunk,
                            const double *const *answer, int answers, void *const *rows, int form,
                            bool wide, const WindowedPlan *plan) {
#if defined(OXEL_HAVE_WIDE)
  if (wide)
    return oxel_stages_x4::run_windowed_entry(e, in, windows, kSeriesCount, chunk, answer, answers,
                                              rows, form, plan);
#else
  (void)wide;
#endif
  return oxel_stages_x2::run_windowed_entry(e, in, windows, kSeriesCount, chunk, answer, answers,
                                            rows, form, plan);
}

/* The record's series series[a] (OxelSeries) into rows[a], as the host's
   floats or as doubles (form, an OxelValues), for a < answers (at most
   OXEL_ENGINE_HOST_COUNT), from the plan's bar on (null: from bar 0, taking
   no checkpoint). */
static int32_t engine_host(const EngineInput *in, const int16_t *series, void *const *rows,
                           int answers, int form, int chunk, bool wide,
                           const WindowedPlan *plan = nullptr) {
  if (!in || in->count <= 0 || !series || !rows || chunk < 1) return 0;
  if (form != OXEL_VALUES_HOST && form != OXEL_VALUES_DOUBLE) return 0;
  if (answers < 0 || answers > OXEL_ENGINE_HOST_COUNT) return 0;
  for (int a = 0; a < answers; a++)
    if (!rows[a] || series[a] < 0 || series[a] >= OXEL_SERIES_COUNT) return 0;
  if (!in->C || !in->H || !in->L || !in->O || !in->V || !in->A) return 0;
  const int from = plan ? plan->from : 0;
  if (from < 0 || from >= in->count) return 0;
  if (chunk > in->count - from) chunk = in->count - from;
  const size_t win = window_doubles(chunk), head = record_doubles();
  /* the block's doubles must not wrap around a 32-bit size_t: the windows
     and the scratch are each at most win + kWindowTempFront doubles */
  const size_t each = (((size_t)-1) / sizeof(double) - head) / (kSeriesCount + kWindowTemps + 1);
  if (win + kWindowTempFront > each) return 0;
  /* not cleared: every window's bars are written before they are read, and
     what lies before bar 0 is never read (NaN, by the stages' look-back);
     the build's scratch after the windows, in the same block */
  Engine *e = (Engine *)oxel_malloc(
      head + (size_t)kSeriesCount * win + windowed_scratch_doubles(chunk), sizeof(double));
  if (!e) return 0;
  std::memset((void *)e, 0, sizeof *e);
  e->count = in->count;
  double *windows = (double *)(((uintptr_t)(e + 1) + 63) & ~(uintptr_t)63), *p = windows;
#define OXEL_WINDOW_(name) e->name = p + kWindowMargin, p += win;
  OXEL_ENGINE_SERIES(OXEL_WINDOW_)
#undef OXEL_WINDOW_
  const double *answer[OXEL_ENGINE_HOST_COUNT];
  for (int a = 0; a < answers; a++) answer[a] = e->*kRecordSeries[series[a]];
  const bool ok = windowed_stages(e, in, windows, chunk, answer, answers, rows, form, wide, plan);
  oxel_free(e);
  return ok ? 1 : 0;
}

/* Every engine position's answer, slot by slot, as out's consecutive series
   of floats or doubles (form). */
static int32_t engine_host_slots(const EngineInput *in, void *out, int form, int chunk, bool wide) {
  if (!in || in->count <= 0 || !out) return 0;
  const size_t size = form == OXEL_VALUES_DOUBLE ? sizeof(double) : sizeof(float);
  void *rows[OXEL_ENGINE_HOST_COUNT];
  for (int k = 0; k < OXEL_ENGINE_HOST_COUNT; k++)
    rows[k] = (char *)out + (size_t)k * (size_t)in->count * size;
  return engine_host(in, oxel_engine_slot_series, rows, OXEL_ENGINE_HOST_COUNT, form, chunk, wide);
}

int32_t oxelEngineComputeHost(const EngineInput *input, float *out) {
  return engine_host_slots(input, out, OXEL_VALUES_HOST, OXEL_ENGINE_HOST_CHUNK, wide_runs_here());
}

int32_t oxel_engine_host_rows(const EngineInput *input, const int16_t *series, void *const *rows,
                              int32_t answers, int32_t form) {
  return engine_host(input, series, rows, answers, form, OXEL_ENGINE_HOST_CHUNK, wide_runs_here());
}

/*
** The checkpoints the host interface keeps of its builds (tdx_stages.h): the
** last few multiples of kCheckpointStep that are at least three bars before
** the last bar, so that a change of the last bar, of the last two, or bars
** appended after the last all find one near the end, and with more than one
** record the bar three before the last itself, the latest a change of the
** last bar or an appended bar can resume from (three bars to build again
** rather than up to 34). The step is fine,
** since only the last ones are kept: a tick recomputes the bars since the
** checkpoint, and a checkpoint costs its record whatever the step. How many
** are kept follows the bar count, about 16 bytes a bar at most, and at
** least one.
*/
enum { kCheckpointStep = 32, kCheckpointBytesPerBar = 16 };

struct OxelEngineCheckpoints {
  int32_t slots; /* records */
  int32_t wide;  /* the build of the stages that took them */
  int32_t bar[kCheckpointSlots]; /* the bar of each record; 0 for none */
  double *record[kCheckpointSlots];
};

static size_t checkpoint_record_bytes(void) {
  return checkpoint_doubles(kSeriesCount) * sizeof(double);
}

static int32_t checkpoint_slots(int32_t count) {
  const size_t k = (size_t)count * kCheckpointBytesPerBar / checkpoint_record_bytes();
  return k < 1 ? 1 : (k > kCheckpointSlots ? (int32_t)kCheckpointSlots : (int32_t)k);
}

static OxelEngineCheckpoints *checkpoints_new(int32_t slots, bool wide) {
  const size_t head = (sizeof(OxelEngineCheckpoints) + 63) & ~(size_t)63;
  const size_t rec = checkpoint_record_bytes();
  unsigned char *block = (unsigned char *)oxel_malloc(head + (size_t)slots * rec, 1);
  if (!block) return nullptr;
  OxelEngineCheckpoints *c = (OxelEngineCheckpoints *)(void *)block;
  std::memset((void *)c, 0, sizeof *c);
  c->slots = slots;
  c->wide = wide ? 1 : 0;
  for (int32_t k = 0; k < slots; k++)
    c->record[k] = (double *)(void *)(block + head + (size_t)k * rec);
  return c;
}

void oxelEngineCheckpointsFree(OxelEngineCheckpoints *kept) { oxel_free(kept); }

static int32_t engine_update(const EngineInput *in, float *out, size_t stride, int32_t changed,
                             OxelEngineCheckpoints **kept, bool wide, int32_t *started) {
  if (started) *started = 0;
  if (!in || in->count <= 0 || !out || !kept) return 0;
  const int32_t count = in->count;
  if (stride == 0) stride = (size_t)count;
  if (stride < (size_t)count) return 0;
  OxelEngineCheckpoints *c = *kept;
  /* the latest checkpoint the change leaves whole */
  int32_t from = 0, source = -1;
  if (c && c->wide == (wide ? 1 : 0))
    for (int32_t k = 0; k < c->slots; k++)
      if (c->bar[k] > from && c->bar[k] <= changed - kWindowAhead && c->bar[k] < count)
        from = c->bar[k], source = k;
  if (source < 0 && (!c || c->slots != checkpoint_slots(count) || c->wide != (wide ? 1 : 0))) {
    oxelEngineCheckpointsFree(c); /* a build from bar 0: a store sized for these bars */
    c = *kept = checkpoints_new(checkpoint_slots(count), wide);
    if (!c) return 0; /* a failure as any other of the build's */
  }
  WindowedPlan plan;
  std::memset((void *)&plan, 0, sizeof plan);
  plan.from = from;
  plan.record = source >= 0 ? c->record[source] : nullptr;
  if (c) {
    for (int32_t k = 0; k < c->slots; k++)
      if (c->bar[k] > from) c->bar[k] = 0; /* past the change: stale */
    /* the bars wanted, ascending: the last multiples of the step at least
       three bars before the end, and (with more than one record) the bar
       three before the end itself, from which a change of the last bar or
       a bar appended resumes */
    int32_t want[kCheckpointSlots], wants = 0;
    if (count >= 4) {
      const int32_t tail = count - 3, top = tail / kCheckpointStep * kCheckpointStep;
      const int32_t coarse = c->slots > 1 && tail != top ? c->slots - 1 : c->slots;
      for (int32_t bar = top - (coarse - 1) * kCheckpointStep; bar <= top; bar += kCheckpointStep)
        if (bar > 0) want[wants++] = bar;
      if (coarse < c->slots) want[wants++] = tail;
    }
    /* the new ones, each into a free record, else one not wanted, else the
       oldest */
    for (int32_t w = 0; w < wants && plan.takes < c->slots; w++) {
      const int32_t bar = want[w];
      bool held = false;
      for (int32_t k = 0; k < c->slots; k++) held |= c->bar[k] == bar;
      if (bar <= from || held) continue;
      int32_t slot = -1;
      for (int32_t k = 0; k < c->slots && slot < 0; k++)
        if (c->bar[k] == 0) slot = k;
      for (int32_t k = 0; k < c->slots && slot < 0; k++) {
        bool wanted = false;
        for (int32_t v = 0; v < wants; v++) wanted |= c->bar[k] == want[v];
        if (!wanted) slot = k;
      }
      if (slot < 0) {
        slot = 0;
        for (int32_t k = 1; k < c->slots; k++)
          if (c->bar[k] < c->bar[slot]) slot = k;
      }
      c->bar[slot] = bar;
      plan.bars[plan.takes] = bar;
      plan.records[plan.takes++] = c->record[slot];
    }
  }
  /* the rows of every slot, as the answer routine's full build writes them
     (engine_host_slots), stride floats apart */
  void *rows[OXEL_ENGINE_HOST_COUNT];
  for (int k = 0; k < OXEL_ENGINE_HOST_COUNT; k++) rows[k] = out + (size_t)k * stride;
  if (!engine_host(in, oxel_engine_slot_series, rows, OXEL_ENGINE_HOST_COUNT, OXEL_VALUES_HOST,
                   OXEL_ENGINE_HOST_CHUNK, wide, &plan)) {
    oxelEngineCheckpointsFree(*kept);
    *kept = nullptr;
    return 0;
  }
  if (started) *started = from;
  return 1;
}

int32_t oxelEngineUpdateHost(const EngineInput *input, float *out, size_t stride, int32_t changed,
                             OxelEngineCheckpoints **kept, int32_t *started) {
  return engine_update(input, out, stride, changed, kept, wide_runs_here(), started);
}

size_t oxelEngineCheckpointsBytes(const OxelEngineCheckpoints *kept) {
  return kept ? (size_t)kept->slots * checkpoint_record_bytes() : 0;
}

int32_t oxelEngineCheckpointBars(const OxelEngineCheckpoints *kept, int32_t *bars) {
  int32_t n = 0;
  if (kept)
    for (int32_t k = 0; k < kept->slots; k++)
      if (kept->bar[k] > 0) bars[n++] = kept->bar[k];
  return n;
}

/* The id is a position; its table entry says which series answers it. */
const double *oxelEngineSignal(const Engine *engine, uint32_t id) {
  if (!engine || id > OXEL_POSITION_COUNT) return nullptr;
  const OxelPosition *p = oxelPositionAt((int32_t)id);
  if (!p) return nullptr;
  if (p->route == OXEL_ROUTE_RESERVED) return engine->zeroSeries;
  if (p->route != OXEL_ROUTE_ENGINE) return nullptr;
  return engine->*kRecordSeries[p->series];
}

int32_t oxelEngineLen(const Engine *engine) { return engine ? engine->count : 0; }

/* The record, the input copies and every series are one block. */
void oxelEngineDestroy(Engine *engine) { oxel_free(engine); }

/* ------------------------------------------------------------ test seam */

/*
** For the engine's own tests only (tdx_engine_seam.h): an engine of
** n bars with every series zero-filled, to be filled by the test, and a run
** of one stage of the build over it (numbers as in run_stage), by the build
** of the stages preferred here or by the one asked for.
*/
Engine *oxel_engine_blank(int32_t n) { return n > 0 ? engine_block(n, true, true) : nullptr; }

int oxel_engine_run_stage(Engine *e, int stage) {
  return e && stage >= 1 && stage <= kStageCount && build_stages(e, stage, stage, wide_runs_here())
             ? 1
             : 0;
}

int oxel_engine_run_stage_variant(Engine *e, int stage, int wide) {
  if (wide && !wide_runs_here()) return 0;
  return e && stage >= 1 && stage <= kStageCount && build_stages(e, stage, stage, wide != 0) ? 1
                                                                                             : 0;
}

/* A full build by the wide (1) or the narrow (0) build of the stages; null
   also when the wide one is asked for and cannot run here. */
Engine *oxel_engine_create_variant(const EngineInput *input, int wide) {
  if (wide && !wide_runs_here()) return nullptr;
  return engine_create(input, wide != 0, false);
}

/* The windowed build in chunks of chunk bars, by the wide (1) or the narrow
   (0) build of the stages; 0 also when the wide one cannot run here. */
int oxel_engine_host_variant(const EngineInput *input, float *out, int chunk, int wide) {
  if (wide && !wide_runs_here()) return 0;
  return engine_host_slots(input, out, OXEL_VALUES_HOST, chunk, wide != 0);
}

/* The same answers as the series' doubles. */
int oxel_engine_double_variant(const EngineInput *input, double *out, int chunk, int wide) {
  if (wide && !wide_runs_here()) return 0;
  return engine_host_slots(input, out, OXEL_VALUES_DOUBLE, chunk, wide != 0);
}

int oxel_engine_update_variant(const EngineInput *input, float *out, int32_t changed,
                               OxelEngineCheckpoints **kept, int wide) {
  if (wide && !wide_runs_here()) return 0;
  return engine_update(input, out, 0, changed, kept, wide != 0, nullptr);
}

int oxel_stage_extremes_variant(const double *X, int32_t n, const int *N, double *const *Y,
                                int count, int high, int wide) {
  if (wide && !wide_runs_here()) return 0;
  if (!X || n < 1 || !N || !Y || count < 1) return 0;
#if defined(OXEL_HAVE_WIDE)
  if (wide) {
    oxel_stages_x4::fold_extremes_entry(X, n, N, Y, count, high != 0);
    return 1;
  }
#endif
  oxel_stages_x2::fold_extremes_entry(X, n, N, Y, count, high != 0);
  return 1;
}
