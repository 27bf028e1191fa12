/*
** tick_diff.cpp: the plug-in as a chart's ticks reach it, against a fresh
** copy of the plug-in on every refresh. One copy stays loaded and sees the
** whole run: the bars of two instruments changing as a session changes
** them (the last bar moving, the last two, a bar appended or thousands,
** fewer bars, a window slid by one), and edits a session never makes (the
** first bar, one in the middle, NaN coming and going, -0 against +0, the
** request series changed on its own); now and then the other instrument
** comes in between, as in the host's screener or a second chart. After
** every change it is fed and asked for all 36 positions, and so is a
** freshly loaded copy; every answer must have the same bits.
**
**   tick_diff CSV STEPS SEED
**
** Built for Windows (run under Wine, loading oxel.dll from its own folder
** as the host does, and a copy of it for the fresh one) and for Linux
** (liboxel.so). Exit status 0 when every answer matched.
*/
#include "oxel.h"
#include "support/plugin_beside.h"
#include "support/price_bars.h"
#include "support/wild_bars.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#if defined(_WIN32)
static const char kFreshFile[] = "oxel_fresh.dll";
#else
static const char kFreshFile[] = "liboxel_fresh.so";
#endif

/* A chart as the host holds it, and the bars it may still gain. */
struct Chart {
  std::vector<float> col[6]; /* close, high, low, open, volume, amount */
  std::vector<float> req;    /* the request series, the volume unless changed */
  std::vector<float> more[6];
  size_t next = 0; /* the next bar of more to append */
  int32_t n() const { return (int32_t)col[0].size(); }
};

static Chart chart_of(const PriceBars &b, int32_t start, double volumeScale) {
  Chart k;
  const std::vector<double> *from[6] = {&b.close, &b.high, &b.low, &b.open, &b.volume, &b.amount};
  for (int c = 0; c < 6; c++)
    for (int32_t i = 0; i < b.n(); i++)
      k.more[c].push_back((float)((*from[c])[(size_t)i] * (c == 4 ? volumeScale : 1.0)));
  for (int c = 0; c < 6; c++) k.col[c].assign(k.more[c].begin(), k.more[c].begin() + start);
  k.req = k.col[4];
  k.next = (size_t)start;
  return k;
}

/* The bundled bars forward, then backward, in turn, to n bars: prices that
   neither drift nor decay. */
static PriceBars tiled(const PriceBars &src, int32_t n) {
  PriceBars b;
  std::vector<double> *to[6] = {&b.close, &b.high, &b.low, &b.open, &b.volume, &b.amount};
  const std::vector<double> *from[6] = {&src.close, &src.high,   &src.low,
                                        &src.open,  &src.volume, &src.amount};
  for (int32_t i = 0; i < n; i++) {
    const int32_t round = i / src.n(), at = i % src.n();
    const size_t j = (size_t)(round % 2 ? src.n() - 1 - at : at);
    for (int c = 0; c < 6; c++) to[c]->push_back((*from[c])[j]);
  }
  return b;
}

/* Both feeds, then every position, as the generated formula does. */
static std::vector<std::vector<float>> refresh(const FuncInfo *t, const Chart &k) {
  const int32_t n = k.n();
  std::vector<float> scratch((size_t)n + 1), zeros((size_t)n + 1, 0.0f);
  std::vector<float> col[6];
  for (int c = 0; c < 6; c++) col[c] = k.col[c]; /* the host's buffers, writable */
  std::vector<float> req = k.req;
  t[0].func(n, scratch.data(), col[0].data(), col[1].data(), col[2].data());
  t[1].func(n, scratch.data(), col[4].data(), col[5].data(), col[3].data());
  std::vector<std::vector<float>> outs;
  for (const OxelPosition *p = oxelPositions(); p->position; p++) {
    std::vector<float> tokens((size_t)n + 1, (float)p->token), out((size_t)n + 1, 42.0f);
    t[2].func(n, out.data(), req.data(), tokens.data(), zeros.data());
    out.resize((size_t)n);
    outs.push_back(out);
  }
  return outs;
}

static uint32_t g_rng = 1;
static uint32_t rnd(uint32_t m) {
  g_rng = g_rng * 1664525u + 1013904223u;
  return (g_rng >> 8) % m;
}

static uint32_t bits_of(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

/* One change of the chart; what it was. */
static std::string change(Chart *k) {
  const int32_t n = k->n();
  const float specials[] = {NAN, -NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 3e38f};
  const int kind = (int)rnd(20);
  char what[96];
  if (kind <= 5) { /* the last bar moves, as on every trade */
    const int c = (int)rnd(6);
    float &v = k->col[c][(size_t)n - 1];
    v = kind == 5 ? specials[rnd(7)] : v * 1.0005f + 0.01f;
    if (c == 4 && rnd(2)) k->req[(size_t)n - 1] = v; /* the formula's VOL moves with it */
    snprintf(what, sizeof what, "the last bar's input %d", c);
  } else if (kind == 6) {
    for (int32_t i = n - 2; i < n; i++) k->col[rnd(6)][(size_t)i] += 0.02f;
    snprintf(what, sizeof what, "the last two bars");
  } else if (kind <= 9 && k->next < k->more[0].size()) { /* a new minute, or a gap filled */
    size_t add = kind == 9 ? 1 + rnd(3000) : 1;
    if (add > k->more[0].size() - k->next) add = k->more[0].size() - k->next;
    for (size_t j = 0; j < add; j++, k->next++) {
      for (int c = 0; c < 6; c++) k->col[c].push_back(k->more[c][k->next]);
      k->req.push_back(k->more[4][k->next]);
    }
    snprintf(what, sizeof what, "%u bars appended", (unsigned)add);
  } else if (kind == 10) {
    const int32_t at = rnd(3) == 0 ? 0 : (int32_t)rnd((uint32_t)n);
    k->col[rnd(6)][(size_t)at] *= 1.01f;
    snprintf(what, sizeof what, "bar %d", (int)at);
  } else if (kind == 11) { /* NaN in, or the bar's own value back */
    const int32_t at = n - 1 - (int32_t)rnd((uint32_t)(n < 60 ? n : 60));
    const int c = (int)rnd(6);
    float &v = k->col[c][(size_t)at];
    v = isnan(v) ? k->more[c][(size_t)at] : NAN;
    snprintf(what, sizeof what, "NaN in or out at bar %d", (int)at);
  } else if (kind == 12) { /* -0 against +0 */
    const int32_t at = n - 1 - (int32_t)rnd(3);
    std::vector<float> &v = rnd(2) ? k->req : k->col[rnd(6)];
    v[(size_t)at] = signbit(v[(size_t)at]) ? 0.0f : -0.0f;
    snprintf(what, sizeof what, "a zero's sign at bar %d", (int)at);
  } else if (kind == 13) { /* the request series alone */
    const int32_t at = rnd(2) ? n - 1 : (int32_t)rnd((uint32_t)n);
    k->req[(size_t)at] += 100.0f;
    snprintf(what, sizeof what, "the request series at bar %d", (int)at);
  } else if (kind == 14 && n > 50) {
    const int32_t drop = 1 + (int32_t)rnd(30);
    for (int c = 0; c < 6; c++) k->col[c].resize((size_t)(n - drop));
    k->req.resize((size_t)(n - drop));
    k->next = (size_t)(n - drop);
    snprintf(what, sizeof what, "%d bars fewer", (int)drop);
  } else if (kind == 15 && k->next < k->more[0].size()) { /* a fixed window slid by one */
    for (int c = 0; c < 6; c++) {
      k->col[c].erase(k->col[c].begin());
      k->col[c].push_back(k->more[c][k->next]);
    }
    k->req.erase(k->req.begin());
    k->req.push_back(k->more[4][k->next++]);
    snprintf(what, sizeof what, "the window slid by one");
  } else {
    snprintf(what, sizeof what, "no change");
  }
  return what;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: tick_diff CSV STEPS SEED\n");
    return 2;
  }
  PriceBars day;
  std::string err;
  if (!read_price_bars(argv[1], &day, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    return 2;
  }
  const int steps = atoi(argv[2]);
  g_rng = (uint32_t)atoi(argv[3]);

  /* the fresh copy: the plug-in's bytes under another name */
  char from[1100], to[1100];
  path_beside(from, sizeof from, kPluginFile);
  path_beside(to, sizeof to, kFreshFile);
  FILE *in = fopen(from, "rb"), *out = fopen(to, "wb");
  if (!in || !out) {
    fprintf(stderr, "cannot copy %s to %s\n", from, to);
    return 2;
  }
  char buf[65536];
  for (size_t got; (got = fread(buf, 1, sizeof buf, in)) > 0;) fwrite(buf, 1, got, out);
  fclose(in);
  if (fclose(out) != 0) return 2;

  HostLib kept;
  if (!host_lib_load(&kept)) return 2;
  const FuncInfo *t = host_lib_register(&kept);
  if (!t) return 2;

  Chart charts[2] = {chart_of(tiled(day, 9000), 2000, 0.01),
                     chart_of(wild_bars(77, 7000), 300, 1.0)};
  int failures = 0, current = 0;
  for (int step = 0; step < steps && failures < 10; step++) {
    std::string what;
    if (rnd(12) == 0) {
      current = 1 - current;
      what = "the other instrument";
    } else {
      what = change(&charts[current]);
    }
    const Chart &k = charts[current];
    const std::vector<std::vector<float>> got = refresh(t, k);
    HostLib fresh;
    if (!host_lib_load_file(&fresh, kFreshFile)) return 2;
    const FuncInfo *ft = host_lib_register(&fresh);
    if (!ft) return 2;
    const std::vector<std::vector<float>> want = refresh(ft, k);
    if (!host_lib_unload_file(&fresh, kFreshFile)) {
      fprintf(stderr, "the fresh copy stayed loaded\n");
      return 2;
    }
    size_t p = 0;
    for (const OxelPosition *e = oxelPositions(); e->position; e++, p++) {
      for (int32_t i = 0; i < k.n(); i++) {
        if (bits_of(got[p][(size_t)i]) == bits_of(want[p][(size_t)i])) continue;
        fprintf(stderr, "step %d (%s, instrument %d, %d bars): %s at bar %d is %08x, fresh %08x\n",
                step, what.c_str(), current, (int)k.n(), e->name, (int)i,
                (unsigned)bits_of(got[p][(size_t)i]), (unsigned)bits_of(want[p][(size_t)i]));
        failures++;
        break;
      }
    }
  }
  host_lib_unload(&kept);
  remove(to);
  if (failures) return 1;
  printf("tick_diff: %d refreshes, every answer as a fresh copy's\n", steps);
  return 0;
}
