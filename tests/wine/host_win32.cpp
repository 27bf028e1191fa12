/*
** host_win32.cpp: a stand-in for the charting host, as close to the real one
** as a test gets. On Windows (run under Wine) it loads oxel.dll from its own
** folder with LoadLibraryA; the same source built for Linux loads
** liboxel.so with dlopen and is the native twin whose output the Windows
** run must match bit for bit.
**
**   host_win32 check            registration, table, feeds, marker and probe
**                               files, 32-bit size overflow, unloading
**   host_win32 dump CSV OUT     every selector position on the bars of CSV,
**                               written to OUT as raw floats, position-major
**   host_win32 threads CSV      four threads calling at once, 300 feed-and-
**                               request sequences each, on charts of their
**                               own from CSV; and feeds on one thread with
**                               requests on another, one after the other
**   host_win32 sweep CSV        every allocation failing, once and for good,
**                               over a run of calls on the bars of CSV (a
**                               build that exports the seam's controls)
**
** Windows only, each in a process of its own:
**   host_win32 fullheap CSV OUT the C heap full, then a new chart; after
**                               recovery the dump of CSV, as dump writes it
**   host_win32 notls            no TLS index left, then failed allocations
**   host_win32 cycles N         N loads and unloads, each with failed
**                               allocations; nothing may be used up
**
** Exit status 0 when every check passed.
*/
/*
** The position table is compiled in from the plug-in's own source
** (tdx_positions.cpp), since a host sees only the DLL's one export.
*/
#include "oxel.h"
#include "support/bits.h"
#include "support/plugin_beside.h"
#include "support/price_bars.h"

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
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#endif

/* The token of the table entry called name; 0 (no position) for none. */
static int32_t token_named(const char *name) {
  for (const OxelPosition *e = oxelPositions(); e->name; e++)
    if (strcmp(e->name, name) == 0) return e->token;
  return 0;
}

static int g_failures = 0;

#define CHECK(cond)                                                                                \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                     \
      g_failures++;                                                                                \
    }                                                                                              \
  } while (0)

/* ------------------------------------------------------------------ files */

/* Whole file into a NUL-terminated heap buffer; NULL when it does not exist. */
static char *slurp(const char *file) {
  char path[1100];
  path_beside(path, sizeof path, file);
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  size_t cap = 4096, len = 0;
  char *buf = (char *)malloc(cap);
  size_t got;
  while ((got = fread(buf + len, 1, cap - len - 1, f)) > 0) {
    len += got;
    if (cap - len - 1 == 0) buf = (char *)realloc(buf, cap *= 2);
  }
  fclose(f);
  buf[len] = '\0';
  return buf;
}

static void pause_ms(unsigned ms) {
#if defined(_WIN32)
  Sleep(ms);
#else
  usleep(ms * 1000u);
#endif
}

static void touch(const char *file) {
  char path[1100];
  path_beside(path, sizeof path, file);
  FILE *f = fopen(path, "wb");
  if (f) fclose(f);
}

static void unlink_file(const char *file) {
  char path[1100];
  path_beside(path, sizeof path, file);
  remove(path);
}

static int count_char(const char *s, char c) {
  int n = 0;
  for (; s && *s; s++) n += *s == c;
  return n;
}

/* Every line is "loaded at <decimal>\n". */
static int marker_lines_ok(const char *s) {
  if (!s) return 0;
  while (*s) {
    if (strncmp(s, "loaded at ", 10) != 0) return 0;
    s += 10;
    if (*s < '0' || *s > '9') return 0;
    while (*s >= '0' && *s <= '9') s++;
    if (*s++ != '\n') return 0;
  }
  return 1;
}

/* ----------------------------------------------------------------- checks */

static void check_register(const HostLib *lib) {
  CHECK(lib->reg(NULL) == 0);
  FuncInfo dummy[1];
  FuncInfo *filled = dummy;
  CHECK(lib->reg(&filled) == 0);
  CHECK(filled == dummy);
  FuncInfo *slot = NULL;
  CHECK(lib->reg(&slot) == 1);
  CHECK(slot != NULL);
  FuncInfo *first = slot;
  CHECK(lib->reg(&slot) == 0);
  CHECK(slot == first);
}

/* The table as the host sees it: 6-byte entries, little-endian, 24 bytes. */
static void check_table(const FuncInfo *table) {
  const unsigned char *b = (const unsigned char *)table;
  size_t entry = 2 + sizeof(void *);
  CHECK(sizeof(FuncInfo) == entry);
#if defined(_WIN32)
  CHECK(sizeof(FuncInfo) == 6);
#endif
  for (int i = 0; i < 3; i++) {
    const unsigned char *e = b + i * entry;
    CHECK(e[0] == i + 1 && e[1] == 0);
    void *fn;
    memcpy(&fn, e + 2, sizeof fn);
    CHECK(fn != NULL);
  }
  for (size_t k = 0; k < entry; k++) CHECK(b[3 * entry + k] == 0);
}

static void feed_three(const FuncInfo *t, int32_t n, float base) {
  float a[3] = {base, base + 1.0f, base + 2.0f};
  float c[3] = {base * 2.0f, base * 3.0f, base * 4.0f};
  t[0].func(n, NULL, a, NULL, c);
  t[1].func(n, NULL, c, a, a);
}

/* A direct-set request on three bars: the request's percent change. */
static void check_request(const FuncInfo *t) {
  float req[3] = {100.0f, 110.0f, 99.0f};
  float tok[3] = {(float)token_named("reqChangePct"), 0.0f, 0.0f};
  float out[4] = {42.0f, 42.0f, 42.0f, 42.0f};
  t[2].func(3, out, req, tok, NULL);
  CHECK(out[0] == 0.0f);
  CHECK(out[1] == 10.0f);
  CHECK(out[2] == -10.0f);
  CHECK(out[3] == 42.0f);
}

/*
** 178956971 triples are 4294967304 bytes: on a 32-bit size_t the size wraps
** to 8. Such a count must be a failed growth, not a tiny cache that the
** feed then runs through.
*/
static void check_size_overflow(const FuncInfo *t) {
  t[0].func(178956971, NULL, NULL, NULL, NULL);
  t[1].func(178956971, NULL, NULL, NULL, NULL);
  float tok = (float)token_named("highEma20"), out[3] = {1.0f, 1.0f, 1.0f};
  t[2].func(3, out, NULL, &tok, NULL); /* no cache now: zeros */
  CHECK(out[0] == 0.0f && out[1] == 0.0f && out[2] == 0.0f);
  feed_three(t, 3, 100.0f); /* and the cache grows again */
  check_request(t);
}

static int run_checks(void) {
  unlink_file("tdx_dll_loaded.txt");
  unlink_file("tdx_probe_on");
  unlink_file("tdx_probe.log");

  /* First load: no probe marker. */
  HostLib lib;
  if (!host_lib_load(&lib)) return 1;
  char *marker = slurp("tdx_dll_loaded.txt");
  CHECK(marker != NULL && count_char(marker, '\n') == 1 && marker_lines_ok(marker));
  free(marker);
  check_register(&lib);
  FuncInfo *t = host_lib_register(&lib);
  CHECK(t != NULL);
  if (!t) return 1;
  check_table(t);
  feed_three(t, 3, 100.0f);
  check_request(t);
  char *log = slurp("tdx_probe.log");
  CHECK(log == NULL);
  free(log);
  CHECK(host_lib_unload(&lib));

  /* Second load, marker present: each call is traced. */
  touch("tdx_probe_on");
  if (!host_lib_load(&lib)) return 1;
  marker = slurp("tdx_dll_loaded.txt");
  CHECK(marker != NULL && count_char(marker, '\n') == 2 && marker_lines_ok(marker));
  free(marker);
  t = host_lib_register(&lib);
  if (!t) return 1;
  feed_three(t, 3, 100.0f);
  unlink_file("tdx_probe_on"); /* the log, once open, stays open */
  check_request(t);
  if (sizeof(size_t) == 4) check_size_overflow(t);
  CHECK(host_lib_unload(&lib));

  log = slurp("tdx_probe.log");
  CHECK(log != NULL);
  if (log) {
    const char *header = "\n===== probe start =====\nFeedA len=3 out=";
    CHECK(strncmp(log, header, strlen(header)) == 0);
    CHECK(strstr(log, "   a[0]=100.0000 a[last]=102.0000\n"
                      "   b[0]=-99999.0000 b[last]=-99999.0000\n"
                      "   c[0]=200.0000 c[last]=400.0000\nFeedB len=3 out=") != NULL);
    CHECK(strstr(log, "GetSig len=3 out=") != NULL);
    if (sizeof(size_t) == 4) CHECK(strstr(log, "FeedA len=178956971 out=") != NULL);
    const char *second = strstr(log + 2, "===== probe start");
    CHECK(second == NULL); /* one load with the marker: one header */
  }
  free(log);

  /*
  ** Third load: the marker appears while the host runs. The plug-in looks
  ** for it at most every 250 ms; a call made longer than that after the
  ** marker appeared is traced.
  */
  unlink_file("tdx_probe.log");
  if (!host_lib_load(&lib)) return 1;
  t = host_lib_register(&lib);
  if (!t) return 1;
  feed_three(t, 3, 100.0f); /* looked for, not there */
  touch("tdx_probe_on");
  pause_ms(300);
  float one = 1.0f, none = 0.0f, got = 5.0f;
  t[2].func(1, &got, &one, &none, &one);
  CHECK(got == 0.0f);
  CHECK(host_lib_unload(&lib));
  log = slurp("tdx_probe.log");
  const char *traced = "\n===== probe start =====\nGetSig len=1 out=";
  CHECK(log != NULL && strncmp(log, traced, strlen(traced)) == 0);
  free(log);
  unlink_file("tdx_probe_on");
  unlink_file("tdx_probe.log");
  return g_failures != 0;
}

/* ----------------------------------------------------------------- dump */

typedef struct Series {
  float *close, *high, *low, *open, *volume, *amount;
  int32_t n;
} Series;

/* The bars of the CSV file at path as the host holds them: floats, volume in lots. */
static int read_csv(const char *path, Series *s) {
  PriceBars b;
  std::string err;
  if (!read_price_bars(path, &b, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    return 0;
  }
  memset(s, 0, sizeof *s);
  s->n = b.n();
  const std::vector<double> *from[6] = {&b.close, &b.high, &b.low, &b.open, &b.volume, &b.amount};
  float **to[6] = {&s->close, &s->high, &s->low, &s->open, &s->volume, &s->amount};
  for (int k = 0; k < 6; k++) {
    *to[k] = (float *)malloc((size_t)(s->n ? s->n : 1) * sizeof(float));
    for (int32_t i = 0; i < s->n; i++) (*to[k])[i] = (float)(*from[k])[(size_t)i];
  }
  for (int32_t i = 0; i < s->n; i++)
    s->volume[i] = (float)(b.volume[(size_t)i] / 100.0); /* the host passes lots of 100 shares */
  return s->n > 0;
}

/* Every position on the bars of s, requested with the volume as the request
   series, written to outPath as raw floats, position-major. */
static int write_positions(const FuncInfo *t, const Series *s, const char *outPath) {
  FILE *out = fopen(outPath, "wb");
  if (!out) return 0;
  float *res = (float *)malloc((size_t)s->n * sizeof(float));
  float *tok = (float *)malloc((size_t)s->n * sizeof(float));
  float *zero = (float *)calloc((size_t)s->n, sizeof(float));
  for (int p = 0; p < OXEL_POSITION_COUNT; p++) {
    for (int32_t i = 0; i < s->n; i++) tok[i] = (float)oxelPositions()[p].token;
    t[2].func(s->n, res, s->volume, tok, zero);
    CHECK(fwrite(res, sizeof(float), (size_t)s->n, out) == (size_t)s->n);
  }
  CHECK(fclose(out) == 0);
  free(res);
  free(tok);
  free(zero);
  return 1;
}

static void feed_series(const FuncInfo *t, const Series *s) {
  t[0].func(s->n, NULL, s->close, s->high, s->low);
  t[1].func(s->n, NULL, s->volume, s->amount, s->open);
}

static void free_series(Series *s) {
  float *cols[6] = {s->open, s->high, s->low, s->close, s->volume, s->amount};
  for (int k = 0; k < 6; k++) free(cols[k]);
}

static int run_dump(const char *csv, const char *outPath) {
  Series s;
  if (!read_csv(csv, &s)) return 1;
  HostLib lib;
  if (!host_lib_load(&lib)) return 1;
  FuncInfo *t = host_lib_register(&lib);
  if (!t) return 1;
#if !defined(_WIN32)
  /* The twin also checks that the compiled-in table is the plug-in's own. */
  const OxelPosition *(*positions)(void) =
      (const OxelPosition *(*)(void))dlsym(lib.handle, "oxelPositions");
  CHECK(positions != NULL);
  for (int p = 0; positions && p <= OXEL_POSITION_COUNT; p++) {
    const OxelPosition *mine = &oxelPositions()[p], *theirs = &positions()[p];
    CHECK(mine->position == theirs->position && mine->token == theirs->token);
    CHECK(mine->route == theirs->route);
    CHECK((mine->name == NULL) == (theirs->name == NULL));
    CHECK(!mine->name || !theirs->name || strcmp(mine->name, theirs->name) == 0);
  }
#endif
  feed_series(t, &s);
  if (!write_positions(t, &s, outPath)) return 1;
  CHECK(host_lib_unload(&lib));
  free_series(&s);
  return g_failures != 0;
}

/* --------------------------------------------------------------- faults */

/* The library's own symbol; NULL when it does not export it. */
static void *lib_sym(const HostLib *lib, const char *name) {
#if defined(_WIN32)
  return (void *)GetProcAddress((HMODULE)lib->handle, name);
#else
  return dlsym(lib->handle, name);
#endif
}

/* All n floats are zero (+0.0f or -0.0f). */
static int all_zero(const float *v, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (v[i] != 0.0f) return 0;
  return 1;
}

/* -------------------------------------------------------------- threads */

/* A thread running fn(arg), and waiting for it: the system's own threads. */
typedef struct Thread {
#if defined(_WIN32)
  HANDLE handle;
#else
  pthread_t handle;
#endif
  void (*fn)(void *);
  void *arg;
} Thread;

#if defined(_WIN32)
static DWORD WINAPI thread_main(LPVOID t) {
  ((Thread *)t)->fn(((Thread *)t)->arg);
  return 0;
}
#else
static void *thread_main(void *t) {
  ((Thread *)t)->fn(((Thread *)t)->arg);
  return NULL;
}
#endif

static int thread_start(Thread *t, void (*fn)(void *), void *arg) {
  t->fn = fn;
  t->arg = arg;
#if defined(_WIN32)
  t->handle = CreateThread(NULL, 0, thread_main, t, 0, NULL);
  return t->handle != NULL;
#else
  return pthread_create(&t->handle, NULL, thread_main, t) == 0;
#endif
}

static void thread_join(Thread *t) {
#if defined(_WIN32)
  WaitForSingleObject(t->handle, INFINITE);
  CloseHandle(t->handle);
#else
  pthread_join(t->handle, NULL);
#endif
}

/*
** Four charts of the same bar count, cut from the sample at four places.
** Since every call is whole, any answer a thread gets is the answer of some
** pair of feeds: for an engine position, of the FeedA of chart i and the
** FeedB of chart j, whichever threads made them; for a direct-set position,
** of the FeedA of chart i and the asking thread's own request series.
** kAnswers[i][j] holds every position after FeedA of chart i, FeedB of
** chart j, with chart j's volume as the request series, computed on one
** thread beforehand.
*/
enum { kThreads = 4, kThreadBars = 300, kSequences = 300 };

typedef struct ThreadRun {
  const FuncInfo *t;
  const Series *charts; /* kThreads */
  const float *answers; /* [i][j][position][bar] */
  const float *tokens;  /* [position][bar] */
  const float *zero;
  int self, failures;
} ThreadRun;

static const float *answer_of(const ThreadRun *r, int i, int j, int p) {
  size_t at = (((size_t)i * kThreads + (size_t)j) * OXEL_POSITION_COUNT + (size_t)p) * kThreadBars;
  return r->answers + at;
}

static void request_all(const FuncInfo *t, const Series *k, const float *tokens, const float *zero,
                        float *out) {
  for (int p = 0; p < OXEL_POSITION_COUNT; p++)
    t[2].func(kThreadBars, out + (size_t)p * kThreadBars, k->volume,
              (float *)tokens + (size_t)p * kThreadBars, (float *)zero);
}

/* An answer some whole state gives; the route decides which pairs of feeds count. */
static int answer_known(const ThreadRun *r, int p, const float *got) {
  const size_t bytes = kThreadBars * sizeof(float);
  const int direct = oxelPositions()[p].route == OXEL_ROUTE_DIRECT;
  for (int i = 0; i < kThreads; i++)
    for (int j = 0; j < kThreads; j++)
      if ((!direct || j == r->self) && memcmp(got, answer_of(r, i, j, p), bytes) == 0) return 1;
  return 0;
}

static void overlapping(void *arg) {
  ThreadRun *r = (ThreadRun *)arg;
  const Series *k = &r->charts[r->self];
  static float outs[kThreads][kThreadBars];
  float *out = outs[r->self];
  for (int q = 0; q < kSequences; q++) {
    feed_series(r->t, k);
    for (int m = 0; m < 6; m++) { /* six positions a sequence, all of them in turn */
      int p = (q * 6 + m + r->self * 9) % OXEL_POSITION_COUNT;
      r->t[2].func(kThreadBars, out, k->volume, (float *)r->tokens + (size_t)p * kThreadBars,
                   (float *)r->zero);
      if (!answer_known(r, p, out) && r->failures++ < 5)
        fprintf(stderr, "thread %d, sequence %d: position %d answered what no whole state gives\n",
                r->self, q, p + 1);
    }
  }
}

static void feed_chart0(void *arg) {
  ThreadRun *r = (ThreadRun *)arg;
  feed_series(r->t, &r->charts[0]);
}

static float g_crossOut[OXEL_POSITION_COUNT * kThreadBars];

static void request_chart0(void *arg) {
  ThreadRun *r = (ThreadRun *)arg;
  request_all(r->t, &r->charts[0], r->tokens, r->zero, g_crossOut);
}

static int run_threads(const char *csv) {
  Series s;
  if (!read_csv(csv, &s) || s.n < kThreads * kThreadBars) return 1;
  HostLib lib;
  if (!host_lib_load(&lib)) return 1;
  FuncInfo *t = host_lib_register(&lib);
  if (!t) return 1;
  Series charts[kThreads];
  for (int c = 0; c < kThreads; c++) {
    size_t f = (size_t)c * kThreadBars;
    Series k = {s.close + f, s.high + f, s.low + f, s.open + f, s.volume + f, s.amount + f,
                kThreadBars};
    charts[c] = k;
  }
  static float tokens[OXEL_POSITION_COUNT * kThreadBars], zero[kThreadBars];
  for (int p = 0; p < OXEL_POSITION_COUNT; p++)
    for (int i = 0; i < kThreadBars; i++)
      tokens[(size_t)p * kThreadBars + (size_t)i] = (float)oxelPositions()[p].token;
  const size_t perPair = (size_t)OXEL_POSITION_COUNT * kThreadBars;
  float *answers = (float *)malloc(kThreads * kThreads * perPair * sizeof(float));
  for (int i = 0; i < kThreads; i++)
    for (int j = 0; j < kThreads; j++) {
      t[0].func(kThreadBars, NULL, charts[i].close, charts[i].high, charts[i].low);
      t[1].func(kThreadBars, NULL, charts[j].volume, charts[j].amount, charts[j].open);
      request_all(t, &charts[j], tokens, zero, answers + ((size_t)i * kThreads + (size_t)j) * perPair);
    }
  CHECK(!all_zero(answers + 1 * perPair, kThreadBars)); /* position 1 answered */

  /* The host's formula steps on a pool: feeds on one thread, then requests on another. */
  ThreadRun cross = {t, charts, answers, tokens, zero, 0, 0};
  t[0].func(kThreadBars, NULL, charts[1].close, charts[1].high, charts[1].low);
  Thread a, b;
  CHECK(thread_start(&a, feed_chart0, &cross));
  thread_join(&a);
  CHECK(thread_start(&b, request_chart0, &cross));
  thread_join(&b);
  for (int p = 0; p < OXEL_POSITION_COUNT; p++) {
    std::string d = bit_difference(oxelPositions()[p].name, g_crossOut + (size_t)p * kThreadBars,
                                   kThreadBars, answer_of(&cross, 0, 0, p), kThreadBars);
    if (d.empty()) continue;
    fprintf(stderr, "feeds and requests on two threads: %s\n", d.c_str());
    g_failures++;
  }

  /* Four threads at once. */
  ThreadRun runs[kThreads];
  Thread threads[kThreads];
  for (int c = 0; c < kThreads; c++) {
    ThreadRun r = {t, charts, answers, tokens, zero, c, 0};
    runs[c] = r;
    CHECK(thread_start(&threads[c], overlapping, &runs[c]));
  }
  for (int c = 0; c < kThreads; c++) thread_join(&threads[c]);
  for (int c = 0; c < kThreads; c++) g_failures += runs[c].failures;
  fprintf(stderr, "%d threads x %d sequences: %d failures\n", kThreads, kSequences, g_failures);
  CHECK(host_lib_unload(&lib));
  free(answers);
  free_series(&s);
  return g_failures != 0;
}

#if defined(_WIN32)

/* A request of position p (1-based) over n bars; req may be NULL. */
static void request(const FuncInfo *t, int p, int32_t n, float *req, float *out, float *tok,
                    float *zero) {
  for (int32_t i = 0; i < n; i++) tok[i] = (float)oxelPositions()[p - 1].token;
  t[2].func(n, out, req, tok, zero);
}

/*
** Feeds the plug-in cannot store: a bar count whose cache size wraps on a
** 32-bit size_t, and one far beyond the address space. Both are failed
** allocations inside the plug-in; a request then answers zeros.
*/
static void feed_unstorable(const FuncInfo *t) {
  const int32_t counts[2] = {178956971, 150000000};
  for (int k = 0; k < 2; k++) {
    t[0].func(counts[k], NULL, NULL, NULL, NULL);
    t[1].func(counts[k], NULL, NULL, NULL, NULL);
    float tok = (float)token_named("highEma20"), out[3] = {1.0f, 1.0f, 1.0f};
    t[2].func(3, out, NULL, &tok, NULL);
    CHECK(out[0] == 0.0f && out[1] == 0.0f && out[2] == 0.0f);
  }
}

/*
** The C heap the plug-in shares with the host, taken up to its last block:
** blocks of 64 MiB and then of ever half the size down to 16 bytes, each
** size until malloc refuses it, chained through their first bytes so that
** giving them back needs nothing.
*/
typedef struct Block {
  struct Block *next;
} Block;

static Block *fill_heap(size_t *bytes) {
  Block *head = NULL;
  *bytes = 0;
  for (size_t size = (size_t)64 << 20; size >= 16; size /= 2)
    for (Block *b; (b = (Block *)malloc(size)) != NULL; head = b, *bytes += size) b->next = head;
  return head;
}

static void free_heap(Block *b) {
  while (b) {
    Block *next = b->next;
    free(b);
    b = next;
  }
}

/*
** The host's heap is full: a chart the plug-in has not seen must be
** refused quietly (nothing stored, zeros answered), and once memory is
** back a feed and later requests answer the real series. Then the chart
** is fed with memory to spare and the heap filled again, so that the
** engine build and the direct set's scratch fail; after memory is freed,
** the requests alone must answer the real series: the dump written here is
** compared with the native build's dump of the same chart.
*/
static int run_full_heap(const char *csv, const char *outPath) {
  Series s;
  if (!read_csv(csv, &s)) return 1;
  HostLib lib;
  if (!host_lib_load(&lib)) return 1;
  FuncInfo *t = host_lib_register(&lib);
  if (!t) return 1;
  feed_three(t, 3, 100.0f);
  check_request(t);
  float *out = (float *)malloc((size_t)s.n * sizeof(float));
  float *tok = (float *)malloc((size_t)s.n * sizeof(float));
  float *zero = (float *)calloc((size_t)s.n, sizeof(float));
  const int probes[4] = {1, 19, 24, 36}; /* engine, engine, direct set, engine */

  size_t bytes = 0, again = 0;
  Block *heap = fill_heap(&bytes);
  CHECK(heap != NULL && malloc(16) == NULL);
  feed_series(t, &s); /* the caches cannot grow */
  for (int k = 0; k < 4; k++) {
    request(t, probes[k], s.n, s.volume, out, tok, zero);
    CHECK(all_zero(out, s.n));
  }
  free_heap(heap);

  feed_series(t, &s);
  heap = fill_heap(&again);
  CHECK(heap != NULL && malloc(16) == NULL);
  for (int k = 0; k < 4; k++) { /* the engine and the direct set cannot be built */
    request(t, probes[k], s.n, s.volume, out, tok, zero);
    CHECK(all_zero(out, s.n));
  }
  free_heap(heap);

  if (!write_positions(t, &s, outPath)) return 1;
  fprintf(stderr, "heap filled with %lu MiB, then %lu MiB\n", (unsigned long)(bytes >> 20),
          (unsigned long)(again >> 20));
  CHECK(host_lib_unload(&lib));
  free(out);
  free(tok);
  free(zero);
  free_series(&s);
  return g_failures != 0;
}

/* Takes every free TLS index; returns how many, leaves them taken in taken[]. */
enum { kTlsMax = 4096 };
static DWORD g_taken[kTlsMax];

static int take_all_tls(void) {
  int n = 0;
  while (n < kTlsMax) {
    DWORD i = TlsAlloc();
    if (i == TLS_OUT_OF_INDEXES) break;
    g_taken[n++] = i;
  }
  return n;
}

static void give_back_tls(int n) {
  for (int i = 0; i < n; i++) TlsFree(g_taken[i]);
}

/*
** No TLS index is left in the process: loading the plug-in, failed
** allocations inside it and unloading must all go on as usual.
*/
static int run_no_tls(void) {
  int taken = take_all_tls();
  CHECK(taken > 0 && taken < kTlsMax);
  HostLib lib;
  if (!host_lib_load(&lib)) return 1;
  FuncInfo *t = host_lib_register(&lib);
  if (!t) return 1;
  feed_three(t, 3, 100.0f);
  check_request(t);
  feed_unstorable(t);
  feed_three(t, 3, 100.0f);
  check_request(t);
  CHECK(host_lib_unload(&lib));
  give_back_tls(taken);
  return g_failures != 0;
}

static size_t private_bytes(void) {
  PROCESS_MEMORY_COUNTERS pmc;
  memset(&pmc, 0, sizeof pmc);
  pmc.cb = sizeof pmc;
  return GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc) ? (size_t)pmc.PagefileUsage
                                                                     : 0;
}

/*
** A fresh handle's value: Windows hands out the lowest free slot of the
** process's table, so a handle left open by each cycle shows as a value that
** keeps growing.
*/
static uintptr_t next_handle(void) {
  HANDLE h = CreateEventA(NULL, FALSE, FALSE, NULL);
  CloseHandle(h);
  return (uintptr_t)h;
}

/*
** Many loads and unloads, each with failed allocations: no TLS index, no
** handle and no memory may be used up by them.
*/
static int run_cycles(int cycles) {
  int freeTls = take_all_tls();
  give_back_tls(freeTls);
  uintptr_t handle = 0;
  size_t bytes = 0;
  for (int i = 0; i < cycles; i++) {
    HostLib lib;
    if (!host_lib_load(&lib)) return 1;
    FuncInfo *t = host_lib_register(&lib);
    if (!t) return 1;
    feed_unstorable(t);
    feed_three(t, 3, 100.0f);
    check_request(t);
    if (!host_lib_unload(&lib)) {
      fprintf(stderr, "cycle %d: the library stayed loaded\n", i);
      return 1;
    }
    if (i == 0) { /* the first cycle warms the loader's and the C library's own state */
      handle = next_handle();
      bytes = private_bytes();
    }
    if (g_failures) return 1;
  }
  int freeTlsAfter = take_all_tls();
  give_back_tls(freeTlsAfter);
  CHECK(freeTlsAfter == freeTls);
  uintptr_t handleAfter = next_handle();
  CHECK(handle != 0 && handleAfter <= handle);
  size_t bytesAfter = private_bytes();
  CHECK(bytes != 0 && bytesAfter < bytes + ((size_t)1 << 20));
  fprintf(stderr,
          "%d cycles: free TLS indexes %d before, %d after; next handle 0x%lx after "
          "the first, 0x%lx after the last; private bytes %lu and %lu\n",
          cycles, freeTls, freeTlsAfter, (unsigned long)handle, (unsigned long)handleAfter,
          (unsigned long)bytes, (unsigned long)bytesAfter);
  return g_failures != 0;
}

#endif /* _WIN32 */

/*
** The fault sweep, against a build of the plug-in that exports the seam's
** controls (the Linux library; on Windows the test-only build of the DLL):
** a run of feeds and requests on a freshly loaded plug-in (charts growing,
** FeedB alone, engine and direct-set positions, a token in no table,
** requests of the wrong length or of no bars) is replayed with the k-th
** allocation failing, for k = 1, 2, ... until a run completes without a
** fault, once failing a single time and once failing for good. Every call
** must return; a request of no bars writes nothing; once allocations work
** again and the chart is fed anew, its requests must give exactly the
** answers of the run where nothing failed; unloading leaves no block.
*/
typedef struct Seam {
  void (*failAt)(long, int);
  long (*live)(void);
  long (*injected)(void);
  void (*reset)(void);
} Seam;

enum { FEED_A, FEED_B, REQUEST };

typedef struct Step {
  int kind;
  int32_t from; /* the chart's first bar in the sample */
  int32_t n;    /* bars passed */
  int position; /* 0: a token in no table */
} Step;

/* Two charts: the sample's first 120 bars, then its first 300; the 300 from
   bar 300 on give FeedB other data for the same count. */
static const Step kSequence[] = {
    {FEED_A, 0, 120, 0},     {FEED_B, 0, 120, 0},    {REQUEST, 0, 120, 1},
    {REQUEST, 0, 120, 8},    {REQUEST, 0, 120, 29},  {REQUEST, 0, 120, 30},
    {REQUEST, 0, 60, 36},    {REQUEST, 0, 120, 0},   {REQUEST, 0, 121, 19},
    {REQUEST, 0, 119, 24},   {FEED_A, 0, 300, 0},    {REQUEST, 0, 300, 19},
    {FEED_B, 0, 300, 0},     {REQUEST, 0, 300, 19},  {REQUEST, 0, 300, 24},
    {REQUEST, 0, 300, 32},   {REQUEST, 0, 300, 33},  {FEED_B, 300, 300, 0},
    {REQUEST, 300, 300, 35}, {REQUEST, 300, 300, 2}, {REQUEST, 300, 300, 31},
    {REQUEST, 300, 299, 34}, {REQUEST, 300, 301, 7}, {REQUEST, 300, 0, 1},
};
static const Step kRefeed[] = {{FEED_A, 0, 300, 0}, {FEED_B, 300, 300, 0}};
static const int kTail[] = {1, 8, 19, 35, 36, 24, 29, 30, 32, 33};
enum { kTailCount = sizeof kTail / sizeof kTail[0], kTailBars = 300, kMaxBars = 302 };

static void run_step(const FuncInfo *t, const Series *s, const Step *st, float *out) {
  static float tok[kMaxBars], zero[kMaxBars];
  int32_t f = st->from;
  if (st->kind == FEED_A) {
    t[0].func(st->n, NULL, s->close + f, s->high + f, s->low + f);
  } else if (st->kind == FEED_B) {
    t[1].func(st->n, NULL, s->volume + f, s->amount + f, s->open + f);
  } else {
    int32_t len = st->n > 0 ? st->n : 1; /* the host passes one float for no bars */
    float token = st->position ? (float)oxelPositions()[st->position - 1].token : 12345.0f;
    for (int32_t i = 0; i < len; i++) out[i] = 42.0f, tok[i] = token;
    t[2].func(st->n, out, s->volume + f, tok, zero);
    if (st->n <= 0) CHECK(out[0] == 42.0f);
  }
}

/* One replay with the k-th allocation failing (k = 0: none); the tail's
   answers go to answers, the faults injected to *fired. */
static int replay(const Series *s, long k, int persist, float *answers, long *fired) {
  HostLib lib;
  if (!host_lib_load(&lib)) return 0;
  FuncInfo *t = host_lib_register(&lib);
  Seam seam;
  seam.failAt = (void (*)(long, int))lib_sym(&lib, "oxelMemFailAt");
  seam.live = (long (*)(void))lib_sym(&lib, "oxelMemLive");
  seam.injected = (long (*)(void))lib_sym(&lib, "oxelMemInjected");
  seam.reset = (void (*)(void))lib_sym(&lib, "oxelTestReset");
  if (!t || !seam.failAt || !seam.live || !seam.injected || !seam.reset) {
    fprintf(stderr, "%s exports no seam controls: not its test build\n", kPluginFile);
    return 0;
  }
  static float out[kMaxBars];
  seam.failAt(k, persist);
  for (size_t i = 0; i < sizeof kSequence / sizeof kSequence[0]; i++)
    run_step(t, s, &kSequence[i], out);
  *fired = seam.injected();
  seam.failAt(0, 0);
  for (size_t i = 0; i < sizeof kRefeed / sizeof kRefeed[0]; i++) run_step(t, s, &kRefeed[i], out);
  for (int i = 0; i < kTailCount; i++) {
    Step st = {REQUEST, 300, kTailBars, kTail[i]};
    run_step(t, s, &st, answers + (size_t)i * kTailBars);
  }
  seam.reset();
  CHECK(seam.live() == 0);
  CHECK(host_lib_unload(&lib));
  return 1;
}

static int run_sweep(const char *csv) {
  Series s;
  if (!read_csv(csv, &s) || s.n < 602) return 1;
  static float clean[kTailCount * kTailBars], got[kTailCount * kTailBars];
  long fired = 0, runs = 0;
  if (!replay(&s, 0, 0, clean, &fired)) return 1;
  CHECK(fired == 0);
  CHECK(!all_zero(clean, kTailBars));                 /* position 1: the engine answered */
  CHECK(!all_zero(clean + 5 * kTailBars, kTailBars)); /* position 24: the direct set did */
  for (int persist = 0; persist <= 1 && !g_failures; persist++) {
    for (long k = 1; !g_failures; k++) {
      if (!replay(&s, k, persist, got, &fired)) return 1;
      runs++;
      for (int i = 0; i < kTailCount; i++) {
        std::string d = bit_difference(oxelPositionAt(kTail[i])->name, got + i * kTailBars,
                                       kTailBars, clean + i * kTailBars, kTailBars);
        if (d.empty()) continue;
        fprintf(stderr, "allocation %ld failing%s: after recovery, %s\n", k,
                persist ? " for good" : " once", d.c_str());
        g_failures++;
      }
      if (g_failures)
        fprintf(stderr, "allocation %ld failing%s: failed\n", k, persist ? " for good" : " once");
      if (fired == 0) break;
      if (k == 100000) {
        fprintf(stderr, "the sweep never ends\n");
        return 1;
      }
    }
  }
  fprintf(stderr, "sweep: %ld runs with a failing allocation\n", runs);
  free_series(&s);
  return g_failures != 0;
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "check") == 0) return run_checks();
  if (argc == 4 && strcmp(argv[1], "dump") == 0) return run_dump(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "sweep") == 0) return run_sweep(argv[2]);
  if (argc == 3 && strcmp(argv[1], "threads") == 0) return run_threads(argv[2]);
#if defined(_WIN32)
  if (argc == 4 && strcmp(argv[1], "fullheap") == 0) return run_full_heap(argv[2], argv[3]);
  if (argc == 2 && strcmp(argv[1], "notls") == 0) return run_no_tls();
  if (argc == 3 && strcmp(argv[1], "cycles") == 0) return run_cycles(atoi(argv[2]));
#endif
  fprintf(stderr, "usage: host_win32 check | dump CSV OUT | sweep CSV | threads CSV"
                  " | fullheap CSV OUT | notls | cycles N\n");
  return 2;
}
