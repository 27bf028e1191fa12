/*
** fp_host.cpp: a host that runs the plug-in under floating-point
** environments of its own, as some hosts do: exceptions unmasked, another
** rounding, denormals flushed, flags of its own raised. Built for Windows it
** loads oxel.dll from its own folder and runs under Wine; the same source
** built for Linux loads liboxel.so.
**
**   fp_host CSV
**
** For every environment of the table and every chart made from the bars of
** CSV (the bundled daily bars and harsh variants of them): FeedA, FeedB and
** a GetSig of each of the 36 positions. No call may trap; the control words
** and the flags after each call must equal those before it; the 36 series
** must equal, bit for bit, those of the run with everything masked.
** Exit status 0 when every check passed.
*/
#include "oxel.h" /* the position table compiled in from the plug-in's source */
#include "support/bits.h"
#include "support/plugin_beside.h"
#include "support/price_bars.h"

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fenv.h>
#endif

static int g_failures = 0;

/* ----------------------------------------------- the environment, read raw */

typedef struct FpState {
  uint32_t mxcsr;
  uint16_t x87Control, x87Status;
} FpState;

static FpState fp_read(void) {
  FpState s;
  __asm__ __volatile__("stmxcsr %0\n\tfnstcw %1\n\tfnstsw %2"
                       : "=m"(s.mxcsr), "=m"(s.x87Control), "=m"(s.x87Status)
                       :
                       : "memory");
  return s;
}

static void mxcsr_write(uint32_t v) { __asm__ __volatile__("ldmxcsr %0" : : "m"(v) : "memory"); }

static void x87_control_write(uint16_t v) {
  __asm__ __volatile__("fldcw %0" : : "m"(v) : "memory");
}

/* Sets x87 status flags (bits 0-5) without raising anything: through the stored environment. */
static void x87_flags_write(uint16_t flags) {
  uint32_t env[7];
  __asm__ __volatile__("fnstenv %0" : "=m"(env) : : "memory");
  env[1] = (env[1] & ~0xFFu) | flags;
  __asm__ __volatile__("fldenv %0" : : "m"(env) : "memory");
}

/* Exception flags, stack fault and summary; the condition codes are no state a call keeps. */
static int same_state(FpState a, FpState b) {
  return a.mxcsr == b.mxcsr && a.x87Control == b.x87Control &&
         (a.x87Status & 0xFF) == (b.x87Status & 0xFF);
}

/* ------------------------------------------------------ the environments */

static FpState g_default;

static void env_default(void) {
  mxcsr_write(g_default.mxcsr);
  x87_control_write(g_default.x87Control);
  x87_flags_write(0);
}

enum { kMaskInvalid = 0x80, kMaskZeroDivide = 0x200, kFtz = 0x8000, kDaz = 0x40 };

static void env_masked(void) { env_default(); }

/* What a Windows program does with _controlfp; glibc's feenableexcept on Linux. */
static void env_unmask_three(void) {
  env_default();
#if defined(_WIN32)
  _controlfp(_MCW_EM & ~(_EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW), _MCW_EM);
#else
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
}

static void env_mxcsr_invalid(void) {
  env_default();
  mxcsr_write(g_default.mxcsr & ~(uint32_t)kMaskInvalid);
}

static void env_mxcsr_zero_divide(void) {
  env_default();
  mxcsr_write(g_default.mxcsr & ~(uint32_t)kMaskZeroDivide);
}

static void env_ftz_daz(void) {
  env_default();
  mxcsr_write(g_default.mxcsr | kFtz | kDaz);
}

static void env_round_down(void) {
  env_default();
#if defined(_WIN32)
  _controlfp(_RC_DOWN, _MCW_RC);
#else
  fesetround(FE_DOWNWARD);
#endif
}

/* The x87 unit at single precision, as some graphics libraries leave it. */
static void env_x87_single(void) {
  env_default();
  x87_control_write((uint16_t)(g_default.x87Control & ~0x300u));
}

/* The host's own sticky flags: inexact in both units; they must stay, and nothing be added. */
static void env_host_flags(void) {
  env_default();
  mxcsr_write(g_default.mxcsr | 0x20u);
  x87_flags_write(0x20);
}

typedef struct Env {
  const char *name;
  void (*set)(void);
} Env;

static const Env kEnvs[] = {
    {"everything masked", env_masked},
    {"invalid, zero-divide and overflow unmasked", env_unmask_three},
    {"MXCSR invalid unmasked", env_mxcsr_invalid},
    {"MXCSR zero-divide unmasked", env_mxcsr_zero_divide},
    {"FTZ and DAZ", env_ftz_daz},
    {"round down", env_round_down},
    {"x87 at single precision", env_x87_single},
    {"the host's own flags raised", env_host_flags},
};
enum { kEnvCount = sizeof kEnvs / sizeof kEnvs[0] };

/* ---------------------------------------------------------------- charts */

typedef struct Chart {
  std::string name;
  std::vector<float> c, h, l, o, v, a;
  int32_t n() const { return (int32_t)c.size(); }
} Chart;

static std::vector<float> narrow(const std::vector<double> &x, double scale) {
  std::vector<float> f(x.size());
  for (size_t i = 0; i < x.size(); i++) f[i] = (float)(x[i] * scale);
  return f;
}

/* The host's view of the bars: floats, volume in lots of 100. */
static Chart chart_of(const PriceBars &b) {
  Chart k;
  k.name = "the bundled daily bars";
  k.c = narrow(b.close, 1.0), k.h = narrow(b.high, 1.0), k.l = narrow(b.low, 1.0);
  k.o = narrow(b.open, 1.0), k.v = narrow(b.volume, 0.01), k.a = narrow(b.amount, 1.0);
  return k;
}

static std::vector<Chart> make_charts(const PriceBars &b) {
  const float inf = INFINITY, nan = NAN;
  std::vector<Chart> all;
  const Chart daily = chart_of(b);
  all.push_back(daily);

  Chart flat = daily;
  flat.name = "high = low = close";
  flat.h = flat.l = flat.c;
  all.push_back(flat);

  Chart idle = daily;
  idle.name = "zero volume and amount";
  for (int32_t i = 0; i < idle.n(); i++) idle.v[(size_t)i] = idle.a[(size_t)i] = 0.0f;
  all.push_back(idle);

  Chart gaps = daily;
  gaps.name = "NaN gaps every 7 bars";
  for (size_t i = 6; i < gaps.c.size(); i += 7)
    gaps.c[i] = gaps.h[i] = gaps.l[i] = gaps.o[i] = gaps.v[i] = gaps.a[i] = nan;
  all.push_back(gaps);

  Chart infs = daily;
  infs.name = "infinities";
  for (size_t i = 0; i < infs.c.size(); i++) {
    if (i % 11 == 5) infs.h[i] = inf;
    if (i % 13 == 7) infs.l[i] = -inf;
    if (i % 17 == 3) infs.v[i] = inf;
    if (i % 19 == 9) infs.c[i] = (i % 2) ? inf : -inf;
    if (i % 23 == 1) infs.a[i] = inf;
  }
  all.push_back(infs);

  Chart huge;
  huge.name = "prices near 1e37, volumes near 3e38";
  huge.c = narrow(b.close, 1e36), huge.h = narrow(b.high, 1e36), huge.l = narrow(b.low, 1e36);
  huge.o = narrow(b.open, 1e36);
  double vmax = 0.0, amax = 0.0;
  for (size_t i = 0; i < b.volume.size(); i++) {
    if (b.volume[i] > vmax) vmax = b.volume[i];
    if (b.amount[i] > amax) amax = b.amount[i];
  }
  huge.v = narrow(b.volume, 3.2e38 / vmax), huge.a = narrow(b.amount, 3.2e38 / amax);
  all.push_back(huge);

  /* denormal floats: flushed to zero they would give other answers */
  Chart tiny;
  tiny.name = "prices and volumes near 1e-40";
  tiny.c = narrow(b.close, 1e-41), tiny.h = narrow(b.high, 1e-41), tiny.l = narrow(b.low, 1e-41);
  tiny.o = narrow(b.open, 1e-41), tiny.v = narrow(b.volume, 1e-46), tiny.a = narrow(b.amount, 1e-48);
  all.push_back(tiny);

  Chart zeros;
  zeros.name = "all zeros";
  zeros.c = zeros.h = zeros.l = zeros.o = zeros.v = zeros.a = std::vector<float>(300, 0.0f);
  all.push_back(zeros);

  Chart one;
  one.name = "one bar";
  one.c = {daily.c[0]}, one.h = {daily.h[0]}, one.l = {daily.l[0]};
  one.o = {daily.o[0]}, one.v = {daily.v[0]}, one.a = {daily.a[0]};
  all.push_back(one);
  return all;
}

/* ------------------------------------------------------------------ runs */

/* The tokens and the zeros series of a chart, made before any environment is set. */
typedef struct Inputs {
  std::vector<float> tokens; /* 36 series of n */
  std::vector<float> zeros;
} Inputs;

static Inputs inputs_of(const Chart &k) {
  Inputs in;
  const size_t n = (size_t)k.n();
  in.tokens.resize(OXEL_POSITION_COUNT * n);
  for (size_t p = 0; p < OXEL_POSITION_COUNT; p++)
    for (size_t i = 0; i < n; i++) in.tokens[p * n + i] = (float)oxelPositions()[p].token;
  in.zeros.assign(n, 0.0f);
  return in;
}

/*
** One refresh under the environment now set; out gets the 36 series. Nothing
** here computes in floating point between the calls: the host's environment
** may trap on anything. Returns the number of calls that changed the
** environment, the first such call in *which (-1 FeedA, 0 FeedB, else the
** position) and the environment it left in *left.
*/
static int refresh(const FuncInfo *t, Chart *k, Inputs *in, float *out, int *which,
                   FpState *left) {
  const int32_t n = k->n();
  int changed = 0;
  FpState before = fp_read();
  t[0].func(n, out, k->c.data(), k->h.data(), k->l.data());
  FpState after = fp_read();
  if (!same_state(before, after) && changed++ == 0) *which = -1, *left = after;
  before = fp_read();
  t[1].func(n, out, k->v.data(), k->a.data(), k->o.data());
  after = fp_read();
  if (!same_state(before, after) && changed++ == 0) *which = 0, *left = after;
  for (int p = 0; p < OXEL_POSITION_COUNT; p++) {
    before = fp_read();
    t[2].func(n, out + (size_t)p * (size_t)n, k->v.data(), in->tokens.data() + (size_t)p * (size_t)n,
              in->zeros.data());
    after = fp_read();
    if (!same_state(before, after) && changed++ == 0) *which = p + 1, *left = after;
  }
  return changed;
}

static int run(const char *csv) {
  g_default = fp_read();
  PriceBars b;
  std::string err;
  if (!read_price_bars(csv, &b, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  HostLib lib;
  FuncInfo *t = host_lib_load(&lib) ? host_lib_register(&lib) : NULL;
  if (!t) return 1;
  std::vector<Chart> charts = make_charts(b);
  for (size_t c = 0; c < charts.size(); c++) {
    Chart &k = charts[c];
    Inputs in = inputs_of(k);
    const size_t values = OXEL_POSITION_COUNT * (size_t)k.n();
    std::vector<float> masked(values), got(values);
    for (int e = 0; e < kEnvCount; e++) {
      std::vector<float> &out = e == 0 ? masked : got;
      int which = 0;
      FpState left = {0, 0, 0};
      kEnvs[e].set();
      FpState set = fp_read();
      int changed = refresh(t, &k, &in, out.data(), &which, &left);
      env_default();
      if (changed) {
        fprintf(stderr,
                "%s, %s: %d calls changed the environment, the first %s %d (MXCSR %04x, "
                "x87 control %04x, status %04x before; %04x, %04x, %04x after)\n",
                kEnvs[e].name, k.name.c_str(), changed, which <= 0 ? "feed" : "position",
                which < 0 ? 1 : which == 0 ? 2 : which, (unsigned)set.mxcsr,
                (unsigned)set.x87Control, (unsigned)set.x87Status, (unsigned)left.mxcsr,
                (unsigned)left.x87Control, (unsigned)left.x87Status);
        g_failures++;
      }
      if (e == 0) continue;
      for (int p = 0; p < OXEL_POSITION_COUNT; p++) {
        const size_t n = (size_t)k.n();
        std::string d = bit_difference(oxelPositions()[p].name, got.data() + p * n, n,
                                       masked.data() + p * n, n);
        if (d.empty()) continue;
        fprintf(stderr, "%s, %s: %s\n", kEnvs[e].name, k.name.c_str(), d.c_str());
        g_failures++;
        break;
      }
    }
  }
  host_lib_unload(&lib);
  fprintf(stderr, "%d environments x %d charts: %d failures\n", kEnvCount, (int)charts.size(),
          g_failures);
  return g_failures != 0;
}

int main(int argc, char **argv) {
  if (argc == 2) return run(argv[1]);
  fprintf(stderr, "usage: fp_host CSV\n");
  return 2;
}
