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
**
** Exit status 0 when every check passed.
*/
#include "oxel.h"
#include "oxel_tokens.h" /* generated from the plug-in's position table */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
static const char kLibName[] = "oxel.dll";
static const char kSep = '\\';
#else
#include <dlfcn.h>
#include <unistd.h>
static const char kLibName[] = "liboxel.so";
static const char kSep = '/';
#endif

typedef int32_t(OXEL_CDECL *RegisterFn)(FuncInfo **);

static int g_failures = 0;

#define CHECK(cond)                                                                \
  do {                                                                             \
    if (!(cond)) {                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);    \
      g_failures++;                                                                \
    }                                                                              \
  } while (0)

/* ------------------------------------------------------ the loader, twice */

static char g_dir[1024]; /* this executable's folder, with a trailing separator */

static void find_own_dir(void) {
  char name[1024];
#if defined(_WIN32)
  DWORD n = GetModuleFileNameA(NULL, name, sizeof name);
#else
  ssize_t n = readlink("/proc/self/exe", name, sizeof name - 1);
#endif
  if (n <= 0 || (size_t)n >= sizeof name) n = 0;
  name[n] = '\0';
  char *cut = strrchr(name, kSep);
  if (cut) cut[1] = '\0';
  else name[0] = '\0';
  snprintf(g_dir, sizeof g_dir, "%s", name);
}

static void path_of(char *buf, size_t cap, const char *file) { snprintf(buf, cap, "%s%s", g_dir, file); }

typedef struct Lib {
  void *handle;
  RegisterFn reg;
} Lib;

static int lib_load(Lib *lib) {
  char path[1100];
  path_of(path, sizeof path, kLibName);
#if defined(_WIN32)
  HMODULE h = LoadLibraryA(path);
  lib->handle = (void *)h;
  lib->reg = h ? (RegisterFn)(void *)GetProcAddress(h, "RegisterTdxFunc") : NULL;
#else
  lib->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  lib->reg = lib->handle ? (RegisterFn)dlsym(lib->handle, "RegisterTdxFunc") : NULL;
#endif
  if (!lib->handle || !lib->reg) fprintf(stderr, "cannot load %s\n", path);
  return lib->handle && lib->reg;
}

/* Unloads; true when the library is really gone from the process. */
static int lib_unload(Lib *lib) {
#if defined(_WIN32)
  int ok = FreeLibrary((HMODULE)lib->handle) != 0;
  return ok && GetModuleHandleA(kLibName) == NULL;
#else
  int ok = dlclose(lib->handle) == 0;
  char path[1100];
  path_of(path, sizeof path, kLibName);
  void *again = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (again) dlclose(again);
  return ok && again == NULL;
#endif
}

static FuncInfo *lib_register(const Lib *lib) {
  FuncInfo *table = NULL;
  return lib->reg(&table) == 1 ? table : NULL;
}

/* ------------------------------------------------------------------ files */

/* Whole file into a NUL-terminated heap buffer; NULL when it does not exist. */
static char *slurp(const char *file) {
  char path[1100];
  path_of(path, sizeof path, file);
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

static void touch(const char *file) {
  char path[1100];
  path_of(path, sizeof path, file);
  FILE *f = fopen(path, "wb");
  if (f) fclose(f);
}

static void unlink_file(const char *file) {
  char path[1100];
  path_of(path, sizeof path, file);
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

static void check_register(const Lib *lib) {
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
  float tok[3] = {(float)OXEL_TOKEN_reqChangePct, 0.0f, 0.0f};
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
  float tok = (float)OXEL_TOKEN_highEma20, out[3] = {1.0f, 1.0f, 1.0f};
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
  Lib lib;
  if (!lib_load(&lib)) return 1;
  char *marker = slurp("tdx_dll_loaded.txt");
  CHECK(marker != NULL && count_char(marker, '\n') == 1 && marker_lines_ok(marker));
  free(marker);
  check_register(&lib);
  FuncInfo *t = lib_register(&lib);
  CHECK(t != NULL);
  if (!t) return 1;
  check_table(t);
  feed_three(t, 3, 100.0f);
  check_request(t);
  char *log = slurp("tdx_probe.log");
  CHECK(log == NULL);
  free(log);
  CHECK(lib_unload(&lib));

  /* Second load, marker present: each call is traced. */
  touch("tdx_probe_on");
  if (!lib_load(&lib)) return 1;
  marker = slurp("tdx_dll_loaded.txt");
  CHECK(marker != NULL && count_char(marker, '\n') == 2 && marker_lines_ok(marker));
  free(marker);
  t = lib_register(&lib);
  if (!t) return 1;
  feed_three(t, 3, 100.0f);
  unlink_file("tdx_probe_on"); /* the log, once open, stays open */
  check_request(t);
  if (sizeof(size_t) == 4) check_size_overflow(t);
  CHECK(lib_unload(&lib));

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
  return g_failures != 0;
}

/* ----------------------------------------------------------------- dump */

/*
** Decimal text to double, exactly as a correctly rounding strtod would for
** the file's numbers (at most 15 significant digits and 22 decimals): the
** digits as an integer divided once by an exact power of ten. Written here
** so that both C libraries give the same bits.
*/
static int parse_number(const char *s, const char **end, double *v) {
  int neg = 0, digits = 0, frac = 0, dot = 0;
  uint64_t m = 0;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  for (; (*s >= '0' && *s <= '9') || (*s == '.' && !dot); s++) {
    if (*s == '.') {
      dot = 1;
      continue;
    }
    if (++digits > 15) return 0;
    m = m * 10u + (uint64_t)(*s - '0');
    frac += dot;
  }
  if (digits == 0 || frac > 22) return 0;
  double p = 1.0;
  for (int i = 0; i < frac; i++) p *= 10.0;
  *v = (double)m / p;
  if (neg) *v = -*v;
  *end = s;
  return 1;
}

typedef struct Series {
  float *close, *high, *low, *open, *volume, *amount;
  int32_t n, cap;
} Series;

static const char *const kColumns[6] = {"open", "high", "low", "close", "volume", "amount"};

static int read_csv(const char *path, Series *s) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", path);
    return 0;
  }
  char line[512];
  int col[6] = {-1, -1, -1, -1, -1, -1};
  if (!fgets(line, sizeof line, f)) return 0;
  int idx = 0;
  for (char *tok = strtok(line, ",\r\n"); tok; tok = strtok(NULL, ",\r\n"), idx++)
    for (int k = 0; k < 6; k++)
      if (strcmp(tok, kColumns[k]) == 0) col[k] = idx;
  for (int k = 0; k < 6; k++)
    if (col[k] < 0) return 0;
  memset(s, 0, sizeof *s);
  while (fgets(line, sizeof line, f)) {
    double v[6] = {0, 0, 0, 0, 0, 0};
    const char *p = line;
    for (int field = 0; *p && *p != '\n' && *p != '\r'; field++) {
      const char *e = strchr(p, ',');
      for (int k = 0; k < 6; k++)
        if (col[k] == field && !parse_number(p, &e, &v[k])) {
          fprintf(stderr, "%s: bad number in line %d\n", path, (int)s->n + 2);
          return 0;
        }
      if (!e) break;
      p = *e == ',' ? e + 1 : e;
    }
    if (s->n == s->cap) {
      s->cap = s->cap ? s->cap * 2 : 1024;
      float **cols[6] = {&s->open, &s->high, &s->low, &s->close, &s->volume, &s->amount};
      for (int k = 0; k < 6; k++) *cols[k] = (float *)realloc(*cols[k], (size_t)s->cap * sizeof(float));
    }
    s->open[s->n] = (float)v[0];
    s->high[s->n] = (float)v[1];
    s->low[s->n] = (float)v[2];
    s->close[s->n] = (float)v[3];
    s->volume[s->n] = (float)(v[4] / 100.0); /* the host passes lots of 100 shares */
    s->amount[s->n] = (float)v[5];
    s->n++;
  }
  fclose(f);
  return s->n > 0;
}

static int run_dump(const char *csv, const char *outPath) {
  Series s;
  if (!read_csv(csv, &s)) return 1;
  Lib lib;
  if (!lib_load(&lib)) return 1;
  FuncInfo *t = lib_register(&lib);
  if (!t) return 1;
#if !defined(_WIN32)
  /* The twin also checks that the generated token list is the plug-in's own. */
  const OxelPosition *(*positions)(void) =
      (const OxelPosition *(*)(void))dlsym(lib.handle, "oxelPositions");
  CHECK(positions != NULL);
  for (int p = 0; positions && p < OXEL_POSITION_COUNT; p++)
    CHECK(positions()[p].token == kOxelTokens[p]);
#endif
  t[0].func(s.n, NULL, s.close, s.high, s.low);
  t[1].func(s.n, NULL, s.volume, s.amount, s.open);
  FILE *out = fopen(outPath, "wb");
  if (!out) return 1;
  float *res = (float *)malloc((size_t)s.n * sizeof(float));
  float *tok = (float *)malloc((size_t)s.n * sizeof(float));
  float *zero = (float *)calloc((size_t)s.n, sizeof(float));
  for (int p = 0; p < OXEL_POSITION_COUNT; p++) {
    for (int32_t i = 0; i < s.n; i++) tok[i] = (float)kOxelTokens[p];
    t[2].func(s.n, res, s.volume, tok, zero);
    CHECK(fwrite(res, sizeof(float), (size_t)s.n, out) == (size_t)s.n);
  }
  CHECK(fclose(out) == 0);
  CHECK(lib_unload(&lib));
  free(res);
  free(tok);
  free(zero);
  float *cols[6] = {s.open, s.high, s.low, s.close, s.volume, s.amount};
  for (int k = 0; k < 6; k++) free(cols[k]);
  return g_failures != 0;
}

int main(int argc, char **argv) {
  find_own_dir();
  if (argc == 2 && strcmp(argv[1], "check") == 0) return run_checks();
  if (argc == 4 && strcmp(argv[1], "dump") == 0) return run_dump(argv[2], argv[3]);
  fprintf(stderr, "usage: host_win32 check | host_win32 dump CSV OUT\n");
  return 2;
}
