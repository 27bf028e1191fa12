/*
** soak.cpp: a million mixed host calls; resident memory must stay flat.
**
**   soak [CALLS [MAX_BARS [--no-memory]]]
**       CALLS defaults to 1000000, MAX_BARS to 300; the environment variable
**       OXEL_SOAK_CALLS, when set, wins (for a long manual run);
**       --no-memory skips the memory limit (for sanitizer builds, whose
**       allocator keeps freed memory on purpose).
**
** Loads the plug-in from its own folder (liboxel.so with dlopen, or
** oxel.dll with LoadLibraryA under Windows or Wine), takes the table from
** RegisterTdxFunc and plays charts at it the way a host does: FeedA and
** FeedB of a chart whose size changes from chart to chart, a run of
** requests for engine and direct-set positions and unknown tokens, with
** counts that fit, are too long, too short, zero or negative, null arrays,
** NaN and infinite bars; now and then a FeedB alone or a count of zero.
** The largest chart comes first, so that the caches reach their final size
** during warm-up.
**
** Resident memory (/proc/self/statm, or the working set from psapi) is taken
** after the first 10,000 calls and every 10,000 calls after; every sample
** must stay within 1 MiB of the first. At the end the first chart is played
** again and must give the same bytes as at the start. Exit status 0 on
** success; the figures go to standard output.
*/
#include "oxel.h"
#include "support/bits.h"
#include "support/plugin_beside.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// psapi.h uses the types windows.h defines: a block of its own, after it.
#include <psapi.h>
#else
#include <unistd.h>
#endif

static const long kWarmup = 10000; /* calls before the first sample */
static const long kSampleEvery = 10000;
static const double kSlackBytes = 1024.0 * 1024.0;
static const int kPositions = 36;

/* ------------------------------------------------------------ the platform */

static double resident_bytes(void) {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS pmc;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return -1.0;
  return (double)pmc.WorkingSetSize;
#else
  FILE *f = fopen("/proc/self/statm", "r");
  long size = 0, resident = -1;
  if (f) {
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(f);
  }
  return resident < 0 ? -1.0 : (double)resident * (double)sysconf(_SC_PAGESIZE);
#endif
}

/* ------------------------------------------------------------- the charts */

/* xorshift32: the same calls on every platform. */
static uint32_t g_rng = 2463534242u;
static uint32_t rnd(void) {
  g_rng ^= g_rng << 13;
  g_rng ^= g_rng >> 17;
  g_rng ^= g_rng << 5;
  return g_rng;
}
static double unit(void) { return (double)(rnd() % 100000u) / 100000.0; }

/* One chart as the host holds it: six columns of n floats, plus a request series. */
typedef struct Chart {
  int32_t n;
  float *close, *high, *low, *open, *volume, *amount, *req;
} Chart;

static float odd_value(void) {
  static const float odd[] = {0.0f, -0.0f, 1e30f, -1.0f, 3.4e38f, 1e-40f};
  uint32_t k = rnd() % 8u;
  if (k == 6) return NAN;
  if (k == 7) return INFINITY;
  return odd[k];
}

/* Fills c with a price walk of n bars; about one bar in 200 is odd. */
static void make_chart(Chart *c, int32_t n, float *store) {
  c->n = n;
  float *cols[7];
  for (int k = 0; k < 7; k++) cols[k] = store + (size_t)k * (size_t)n;
  c->close = cols[0], c->high = cols[1], c->low = cols[2], c->open = cols[3];
  c->volume = cols[4], c->amount = cols[5], c->req = cols[6];
  double px = 5.0 + unit() * 50.0;
  for (int32_t i = 0; i < n; i++) {
    double o = px * (1.0 + (unit() - 0.5) * 0.04);
    px *= 1.0 + (unit() - 0.5) * 0.06;
    double v = 1000.0 + unit() * 1e6;
    c->open[i] = (float)o;
    c->close[i] = (float)px;
    c->high[i] = (float)((o > px ? o : px) * (1.0 + unit() * 0.02));
    c->low[i] = (float)((o < px ? o : px) * (1.0 - unit() * 0.02));
    c->volume[i] = (float)v;
    c->amount[i] = (float)(v * px * 100.0);
    c->req[i] = (float)(10.0 + unit() * 5.0);
    if (rnd() % 200u == 0) cols[rnd() % 7u][i] = odd_value();
  }
}

/* ------------------------------------------------------------- the calls */

typedef struct Soak {
  FuncInfo *table;
  const int32_t *tokens; /* kPositions tokens */
  long calls;
  float *out, *tok, *zero; /* maxBars + 1 floats each */
  int32_t maxBars;
} Soak;

static void feed(Soak *s, int which, int32_t n, const Chart *c) {
  if (which == 0)
    s->table[0].func(n, NULL, c->close, c->high, c->low);
  else
    s->table[1].func(n, NULL, c->volume, c->amount, c->open);
  s->calls++;
}

/* One request of token with n bars (n may exceed nothing: arrays hold maxBars + 1). */
static void request(Soak *s, float token, int32_t n, const Chart *c, int nullOut, int nullTok) {
  int32_t fill = n > 0 ? n : 1;
  for (int32_t i = 0; i < fill; i++) s->tok[i] = token;
  s->table[2].func(n, nullOut ? NULL : s->out, c->req, nullTok ? NULL : s->tok, s->zero);
  s->calls++;
}

/* A request count: mostly the chart's, sometimes off by one, zero or negative. */
static int32_t request_count(const Chart *c) {
  uint32_t k = rnd() % 20u;
  if (k == 0) return 0;
  if (k == 1) return -(int32_t)(1 + rnd() % 100u);
  if (k == 2 && c->n < INT32_MAX) return c->n + 1;
  if (k == 3) return c->n - 1;
  if (k == 4) return 1 + (int32_t)(rnd() % (uint32_t)c->n);
  return c->n;
}

static float request_token(const Soak *s) {
  uint32_t k = rnd() % 40u;
  if (k < 36) return (float)s->tokens[k] + (k % 5 == 0 ? 0.5f : 0.0f);
  if (k == 36) return 12345.0f;
  if (k == 37) return NAN;
  if (k == 38) return -(float)s->tokens[0];
  return (float)(rnd() % 100u); /* positions, not tokens */
}

/* One chart evaluation: the feeds, then 4 to 19 requests, now and then a FeedB alone. */
static void evaluation(Soak *s, const Chart *c) {
  uint32_t shape = rnd() % 16u;
  if (shape == 0) {
    feed(s, 0, 0, c); /* an empty chart */
  } else {
    feed(s, 0, c->n, c);
    if (shape != 1) feed(s, 1, c->n, c);
  }
  int requests = 4 + (int)(rnd() % 16u);
  for (int r = 0; r < requests; r++) {
    if (r == requests / 2 && shape == 2) feed(s, 1, c->n, c); /* FeedB alone */
    request(s, request_token(s), request_count(c), c, rnd() % 50u == 0, rnd() % 50u == 0);
  }
}

/* The answers of every position for chart c, into answers (kPositions * n floats). */
static void answers_of(Soak *s, const Chart *c, float *answers) {
  feed(s, 0, c->n, c);
  feed(s, 1, c->n, c);
  for (int p = 0; p < kPositions; p++) {
    request(s, (float)s->tokens[p], c->n, c, 0, 0);
    memcpy(answers + (size_t)p * (size_t)c->n, s->out, (size_t)c->n * sizeof(float));
  }
}

/* ------------------------------------------------------------------ main */

static int32_t g_tokens[kPositions];

int main(int argc, char **argv) {
  long total = argc > 1 ? atol(argv[1]) : 1000000L;
  int32_t maxBars = argc > 2 ? (int32_t)atol(argv[2]) : 300;
  int checkMemory = !(argc > 3 && strcmp(argv[3], "--no-memory") == 0);
  const char *env = getenv("OXEL_SOAK_CALLS");
  if (env && *env) total = atol(env);
  if (total < 2 * kWarmup || maxBars < 20) {
    fprintf(stderr, "soak: CALLS must be at least %ld and MAX_BARS at least 20\n", 2 * kWarmup);
    return 2;
  }
  for (int p = 0; p < kPositions; p++)
    g_tokens[p] = oxelPositions()[p].token; /* compiled in from the plug-in's source */

  HostLib lib;
  FuncInfo *table = host_lib_load(&lib) ? host_lib_register(&lib) : NULL;
  if (!table) {
    fprintf(stderr, "soak: cannot load %s and register\n", kPluginFile);
    return 3;
  }
  Soak s = {table, g_tokens, 0, NULL, NULL, NULL, maxBars};
  size_t cap = (size_t)maxBars + 1;
  s.out = (float *)calloc(cap, sizeof(float));
  s.tok = (float *)calloc(cap, sizeof(float));
  s.zero = (float *)calloc(cap, sizeof(float));
  float *store = (float *)calloc(7 * cap, sizeof(float));
  float *firstStore = (float *)calloc(7 * cap, sizeof(float));
  float *before = (float *)calloc((size_t)kPositions * cap, sizeof(float));
  float *after = (float *)calloc((size_t)kPositions * cap, sizeof(float));
  if (!s.out || !s.tok || !s.zero || !store || !firstStore || !before || !after) return 4;

  Chart first, c;
  make_chart(&first, maxBars, firstStore); /* the largest chart first */
  answers_of(&s, &first, before);

  double base = -1.0, worst = 0.0;
  long nextSample = kWarmup;
  int failed = 0;
  while (s.calls < total) {
    int32_t n = rnd() % 4u == 0 ? maxBars : 20 + (int32_t)(rnd() % (uint32_t)(maxBars - 19));
    make_chart(&c, n, store);
    evaluation(&s, &c);
    if (s.calls < nextSample) continue;
    double rss = resident_bytes();
    nextSample += kSampleEvery;
    if (base < 0) {
      base = rss;
      printf("soak: resident %.0f KiB after %ld calls\n", base / 1024.0, s.calls);
      continue;
    }
    if (rss - base > worst) worst = rss - base;
    if (checkMemory && rss - base > kSlackBytes && !failed) {
      printf("soak: resident %.0f KiB after %ld calls: %.0f KiB above the first sample\n",
             rss / 1024.0, s.calls, (rss - base) / 1024.0);
      failed = 1;
    }
  }
  answers_of(&s, &first, after);
  for (int p = 0; p < kPositions; p++) {
    const size_t at = (size_t)p * (size_t)maxBars;
    std::string d = bit_difference(oxelPositions()[p].name, after + at, (size_t)maxBars,
                                   before + at, (size_t)maxBars);
    if (!d.empty()) {
      printf("soak: the first chart gives other answers at the end: %s\n", d.c_str());
      failed = 1;
    }
  }
  printf("soak: %ld calls, charts of 20 to %d bars, resident at most %.0f KiB above the first "
         "sample (%s)\n",
         s.calls, (int)maxBars, worst / 1024.0, checkMemory ? "limit 1024 KiB" : "not checked");
  free(s.out);
  free(s.tok);
  free(s.zero);
  free(store);
  free(firstStore);
  free(before);
  free(after);
  host_lib_unload(&lib); /* the unload steps run here */
  return failed;
}
