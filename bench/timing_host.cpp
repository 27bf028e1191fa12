/*
** timing_host.cpp: times the plug-in as the host calls it, through its one
** export and the registered table. Built for Windows it loads oxel.dll from
** its own folder and runs under Wine; the same source built for Linux loads
** liboxel.so and gives the native figures measured the same way.
**
**   timing_host [rounds]
**
** For 300, 2,000, 10,000 and 100,000 bars of the bundled daily sample
** tiled forward and backward in turn, the very bars bench_refresh feeds
** (bench_bars.h: volume in lots, each value the host's float): one refresh
** (FeedA, FeedB, then one GetSig for each of the 36 positions, inA the
** volume), each with the first bar changed (alternately two closes), so
** that each is a full refresh; one after the last bar's close, volume and
** amount moved (a tick, which recomputes only what changed); then a call
** that does no work (GetSig, token 0, one bar). Each
** figure is the median over the rounds (default 7) of the mean time of a
** batch. Run it pinned to one core, from a folder holding the plug-in.
*/
#include "oxel.h" /* the position table compiled in from the plug-in's source */
#include "support/plugin_beside.h"

#include "bench_bars.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

/* Seconds from an arbitrary start, at the platform's best resolution. */
static double now_seconds(void) {
#if defined(_WIN32)
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart / (double)f.QuadPart;
#else
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
#endif
}

static FuncInfo *load_plugin(void) {
  HostLib lib;
  FuncInfo *table = host_lib_load(&lib) ? host_lib_register(&lib) : NULL;
  if (!table) fprintf(stderr, "timing_host: cannot load and register %s\n", kPluginFile);
  return table;
}

typedef struct Chart {
  int32_t n;
  float *c, *h, *l, *o, *v, *a, *zeros, *out, *tokens; /* tokens: 36 series of n */
} Chart;

static float *floats(size_t n) { return (float *)calloc(n ? n : 1, sizeof(float)); }

/* n bars of the tiled sample as the host's floats. */
static Chart make_chart(int32_t n) {
  static const BenchBars src = bench_load_daily(100); /* lots, as the host's formula passes */
  const BenchBars d = bench_bars(src, (size_t)n);
  Chart k;
  size_t nn = (size_t)n;
  k.n = n;
  k.c = floats(nn), k.h = floats(nn), k.l = floats(nn), k.o = floats(nn);
  k.v = floats(nn), k.a = floats(nn), k.zeros = floats(nn), k.out = floats(nn);
  k.tokens = floats(36 * nn);
  for (size_t i = 0; i < nn; i++) {
    k.c[i] = (float)d.c[i], k.h[i] = (float)d.h[i], k.l[i] = (float)d.l[i];
    k.o[i] = (float)d.o[i], k.v[i] = (float)d.v[i], k.a[i] = (float)d.a[i];
  }
  for (size_t p = 0; p < 36; p++)
    for (size_t i = 0; i < nn; i++) k.tokens[p * nn + i] = (float)oxelPositions()[p].token;
  return k;
}

static void free_chart(Chart *k) {
  float *all[] = {k->c, k->h, k->l, k->o, k->v, k->a, k->zeros, k->out, k->tokens};
  for (size_t i = 0; i < sizeof all / sizeof all[0]; i++) free(all[i]);
}

/* A full refresh (tick 0: the first bar changed) or a tick (the last bar moved). */
static void refresh(const FuncInfo *t, Chart *k, int tick = 0) {
  static int turn = 0;
  turn ^= 1;
  const size_t last = (size_t)k->n - 1, at = tick ? last : 0;
  k->c[at] += turn ? 0.01f : -0.01f;
  if (tick) k->v[last] += turn ? 100.0f : -100.0f, k->a[last] += turn ? 1e4f : -1e4f;
  t[0].func(k->n, k->out, k->c, k->h, k->l);
  t[1].func(k->n, k->out, k->v, k->a, k->o);
  for (size_t p = 0; p < 36; p++)
    t[2].func(k->n, k->out, k->v, k->tokens + p * (size_t)k->n, k->zeros);
}

static int cmp_double(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static double median(double *v, int count) {
  qsort(v, (size_t)count, sizeof *v, cmp_double);
  return count % 2 ? v[count / 2] : 0.5 * (v[count / 2 - 1] + v[count / 2]);
}

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 7;
  if (rounds < 1 || rounds > 1000) rounds = 7;
  FuncInfo *t = load_plugin();
  if (!t) return 1;
  const int32_t sizes[] = {300, 2000, 10000, 100000};
  double times[1000];
  printf("%-24s %12s %12s\n", "what", "median", "per bar");
  for (size_t s = 0; s < sizeof sizes / sizeof sizes[0]; s++) {
    Chart k = make_chart(sizes[s]);
    int batch = (int)(2000000 / sizes[s]); /* about the same work per batch */
    if (batch < 3) batch = 3;
    refresh(t, &k); /* the steady state */
    for (int r = 0; r < rounds; r++) {
      double t0 = now_seconds();
      for (int b = 0; b < batch; b++) refresh(t, &k);
      times[r] = (now_seconds() - t0) / batch;
    }
    double m = median(times, rounds);
    printf("refresh %-16d %9.1f us %9.1f ns\n", (int)sizes[s], m * 1e6, m * 1e9 / sizes[s]);
    for (int r = 0; r < rounds; r++) {
      double t0 = now_seconds();
      for (int b = 0; b < batch; b++) refresh(t, &k, 1);
      times[r] = (now_seconds() - t0) / batch;
    }
    m = median(times, rounds);
    printf("tick %-19d %9.1f us %9.1f ns\n", (int)sizes[s], m * 1e6, m * 1e9 / sizes[s]);
    free_chart(&k);
  }
  float out = 1.0f, a = 1.0f, b = 0.0f, c = 0.0f;
  const int calls = 200000;
  for (int r = 0; r < rounds; r++) {
    double t0 = now_seconds();
    for (int i = 0; i < calls; i++) t[2].func(1, &out, &a, &b, &c);
    times[r] = (now_seconds() - t0) / calls;
  }
  printf("%-24s %9.3f us\n", "empty call", median(times, rounds) * 1e6);
  return 0;
}
