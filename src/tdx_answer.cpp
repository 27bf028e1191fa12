/*
** tdx_answer.cpp: the one routine that answers a set of positions, for
** every caller: the host interface (its kept answers), the scan, the
** emulator's exact values and the Python binding.
**
** Each position goes where its table row routes it; any other number, and
** a reserved position, is zeros. The engine is built at most once and the
** direct set computed at most once per call, whatever positions are asked:
** a position asked twice is computed once and copied. The values are the
** host's floats, each converted as it is computed (host_float, the one
** conversion), or the series' doubles.
**
** The engine's answers, floats or doubles, come from the windowed build,
** which writes only the answers asked and keeps no engine (the same bits
** as the full build's series, and as converting them; engine_windowed_test
** compares them), so that the memory beyond the answers stays a few
** megabytes whatever the bar count; it needs all six inputs, so without
** one the full build over the lent inputs answers. The direct set runs
** chunk by chunk likewise, writing the rows asked in place and the others
** into a chunk's sink.
*/
#include "tdx_core.h"
#include "tdx_lanes.h" /* host_float */

#include <cstring>

/* The output conversion: NaN gives 0.0f, beyond the float range
   +-infinity, anything else the nearest float. */
float oxelHostFloat(double v) { return host_float(v); }

/* A call's positions, where their rows are, and which are asked. */
typedef struct Answer {
  const EngineInput *in;
  int32_t n, form;
  void *out;
  int32_t engineRow[OXEL_ENGINE_HOST_COUNT]; /* by slot: the first row asking it, or -1 */
  int32_t directRow[OXEL_DIRECT_COUNT];
  bool engine, direct; /* whether any row asks */
} Answer;

static size_t value_size(int32_t form) {
  return form == OXEL_VALUES_HOST ? sizeof(float) : sizeof(double);
}

static void *row_of(const Answer *a, int32_t k) {
  return (char *)a->out + (size_t)k * (size_t)a->n * value_size(a->form);
}

/* The first row of each slot asked; the rows of no slot zeroed. */
static void sort_rows(Answer *a, const int32_t *positions, int32_t count) {
  for (int32_t &r : a->engineRow) r = -1;
  for (int32_t &r : a->directRow) r = -1;
  a->engine = a->direct = false;
  for (int32_t k = 0; k < count; k++) {
    const OxelPosition *e = oxelPositionAt(positions[k]);
    int32_t *first = nullptr;
    if (e && e->route == OXEL_ROUTE_ENGINE)
      first = &a->engineRow[oxel_engine_slot_of[e->position]], a->engine = true;
    else if (e && e->route == OXEL_ROUTE_DIRECT)
      first = &a->directRow[e->series], a->direct = true;
    if (!first)
      std::memset(row_of(a, k), 0, (size_t)a->n * value_size(a->form));
    else if (*first < 0)
      *first = k;
  }
}

/* Rows asking a slot after its first: copies of the first. */
static void copy_repeats(const Answer *a, const int32_t *positions, int32_t count) {
  for (int32_t k = 0; k < count; k++) {
    const OxelPosition *e = oxelPositionAt(positions[k]);
    int32_t first = -1;
    if (e && e->route == OXEL_ROUTE_ENGINE) first = a->engineRow[oxel_engine_slot_of[e->position]];
    if (e && e->route == OXEL_ROUTE_DIRECT) first = a->directRow[e->series];
    if (first >= 0 && first != k)
      std::memcpy(row_of(a, k), row_of(a, first), (size_t)a->n * value_size(a->form));
  }
}

/* The engine's rows from one full build over the lent inputs. */
static bool engine_built(const Answer *a) {
  Engine *e = oxelEngineCreateOver(a->in);
  if (!e) return false;
  for (int slot = 0; slot < OXEL_ENGINE_HOST_COUNT; slot++) {
    if (a->engineRow[slot] < 0) continue;
    const double *s = oxelEngineSignal(e, (uint32_t)oxel_engine_slot_position[slot]);
    void *row = row_of(a, a->engineRow[slot]);
    if (a->form == OXEL_VALUES_DOUBLE) {
      std::memcpy(row, s, (size_t)a->n * sizeof(double));
    } else {
      float *f = (float *)row;
      for (int32_t i = 0; i < a->n; i++) f[i] = host_float(s[i]);
    }
  }
  oxelEngineDestroy(e);
  return true;
}

static bool answer_engine(const Answer *a) {
  const EngineInput *in = a->in;
  if (!in->C || !in->H || !in->L || !in->O || !in->V || !in->A) return engine_built(a);
  int16_t series[OXEL_ENGINE_HOST_COUNT];
  void *rows[OXEL_ENGINE_HOST_COUNT];
  int32_t answers = 0;
  for (int slot = 0; slot < OXEL_ENGINE_HOST_COUNT; slot++) {
    if (a->engineRow[slot] < 0) continue;
    series[answers] = oxel_engine_slot_series[slot];
    rows[answers++] = row_of(a, a->engineRow[slot]);
  }
  return oxel_engine_host_rows(in, series, rows, answers, a->form) == 1;
}

/* The direct set chunk by chunk: its rows asked in place, the others into
   a chunk's sink. */
static bool answer_direct(const Answer *a, const double *req, const float *hostReq) {
  const EngineInput *in = a->in;
  if ((!req && !hostReq) || !in->C || !in->H || !in->L) return false;
  void *rows[OXEL_DIRECT_COUNT];
  for (int slot = 0; slot < OXEL_DIRECT_COUNT; slot++)
    rows[slot] = a->directRow[slot] >= 0 ? row_of(a, a->directRow[slot]) : nullptr;
  double *scratch = (double *)oxel_malloc(oxel_direct_rows_scratch(a->n), sizeof(double));
  const int32_t ok = scratch && oxel_direct_rows(a->n, req, hostReq, in->C, in->H, in->L,
                                                 a->form, rows, scratch);
  oxel_free(scratch);
  return ok == 1;
}

int32_t oxel_signals_compute(const EngineInput *input, const double *req, const float *hostReq,
                             const int32_t *positions, int32_t count, int32_t form, void *out) {
  if (!input || input->count <= 0 || count < 0 || (count > 0 && (!positions || !out))) return 0;
  if (form != OXEL_VALUES_HOST && form != OXEL_VALUES_DOUBLE) return 0;
  if (req && hostReq) return 0;
  if (hostReq && form != OXEL_VALUES_HOST) return 0;
  Answer a;
  a.in = input, a.n = input->count, a.form = form, a.out = out;
  sort_rows(&a, positions, count);
  if (a.direct && !answer_direct(&a, req, hostReq)) return 0;
  if (a.engine && !answer_engine(&a)) return 0;
  copy_repeats(&a, positions, count);
  return 1;
}

int32_t oxelSignalsCompute(const EngineInput *input, const double *req, const int32_t *positions,
                           int32_t count, int32_t form, void *out) {
  return oxel_signals_compute(input, req, nullptr, positions, count, form, out);
}
