/*
** prims_dump.cpp: runs every primitive over a fixed set of inputs and writes
** all outputs as raw bytes to the file named on the command line. The Linux
** and the Windows builds must write the same bytes; the Wine test compares
** them. Inputs come from a small built-in generator, not the C library's,
** so both builds see the same series.
*/
#include "oxel.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

static const double NaN = std::numeric_limits<double>::quiet_NaN();
static const double Inf = std::numeric_limits<double>::infinity();

/* splitmix64: the same numbers on every platform */
static uint64_t g_state = 0x243f6a8885a308d3ull;
static uint64_t next_u64(void) {
  uint64_t z = (g_state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
static double unit(void) { return (double)(next_u64() >> 11) * (1.0 / 9007199254740992.0); }
static int below(int k) { return (int)(next_u64() % (uint64_t)k); }

static double special(void) {
  static const double s[] = {NaN, Inf, -Inf, 0.0, -0.0};
  return s[below(5)];
}

/* kind 0 walk, 1 small values with ties, 2 falling, 3 conditions */
static std::vector<double> series(int n, int kind) {
  std::vector<double> x((size_t)n);
  double level = 50.0 + 10.0 * unit();
  for (int i = 0; i < n; i++) {
    double v;
    if (below(40) == 0)
      v = special();
    else if (i > 0 && below(6) == 0)
      v = x[(size_t)i - 1];
    else if (kind == 0)
      v = (level += unit() - 0.5);
    else if (kind == 1)
      v = (below(7) - 3) * 0.5;
    else if (kind == 2)
      v = (level -= unit());
    else
      v = below(2) ? 1.0 : (below(2) ? 0.0 : -0.0);
    x[(size_t)i] = v;
  }
  return x;
}

static std::vector<double> params(int n) {
  static const double odd[] = {NaN, -0.0, -0.5, -1.0, 0.5, 1.9, 2147483648.0, 1e300, Inf, -Inf};
  std::vector<double> p((size_t)n);
  for (auto &v : p) v = below(4) == 0 ? odd[below(10)] : below(n + 3) + (below(2) ? 0.5 : 0.0);
  return p;
}

static FILE *g_out;
static std::vector<double> g_y;
static void emit(void) { std::fwrite(g_y.data(), sizeof(double), g_y.size(), g_out); }

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: prims_dump OUTFILE\n");
    return 2;
  }
  g_out = std::fopen(argv[1], "wb");
  if (!g_out) {
    std::perror(argv[1]);
    return 1;
  }
  const int n = 700;
  g_y.assign((size_t)n, 0.0);
  double *Y = g_y.data();
  std::vector<double> y2((size_t)n), y3((size_t)n);
  const int periods[] = {-1, 0, 1, 2, 3, 5, 9, 12, 20, 26, 47, 70, 120, 250, 699, 700, 701};
  for (int kind = 0; kind < 4; kind++) {
    const std::vector<double> x = series(n, kind), b = series(n, kind), p = params(n);
    const std::vector<double> c = series(n, 3);
    const double *X = x.data(), *B = b.data(), *P = p.data(), *C = c.data();
    for (int N : periods) {
      tdx_ma(X, n, N, Y), emit();
      tdx_ema(X, n, N, Y), emit();
      tdx_sma(X, n, N, 1, Y), emit();
      tdx_sma(X, n, N, N > 2 ? N / 2 : 1, Y), emit();
      tdx_hhv(X, n, N, Y), emit();
      tdx_llv(X, n, N, Y), emit();
      tdx_ref(X, n, N, Y), emit();
      tdx_count(C, n, N, Y), emit();
    }
    tdx_ref_dyn(X, n, P, Y), emit();
    tdx_hhv_dyn(X, n, P, Y), emit();
    tdx_llv_dyn(X, n, P, Y), emit();
    tdx_count_dyn(C, n, P, Y), emit();
    tdx_barslast(C, n, Y), emit();
    tdx_count_dyn(C, n, Y, y2.data()); /* the engine's use: bars since an event */
    std::fwrite(y2.data(), sizeof(double), y2.size(), g_out);
    tdx_cross(X, B, n, Y), emit();
    tdx_cross(B, X, n, Y), emit();
    tdx_valuewhen(C, X, n, Y), emit();
    for (int op = 0; op <= 4; op++) tdx_scalar_op(X, n, x[10], op, Y), emit();
    tdx_and(X, C, n, Y), emit();
    tdx_or(X, C, n, Y), emit();
    tdx_not(X, n, Y), emit();
    tdx_macd(X, n, 12, 26, 9, Y, y2.data(), y3.data()), emit();
    std::fwrite(y2.data(), sizeof(double), y2.size(), g_out);
    std::fwrite(y3.data(), sizeof(double), y3.size(), g_out);
    tdx_kdj(B, X, x.data(), n, 9, 3, 3, Y, y2.data(), y3.data()), emit();
    std::fwrite(y2.data(), sizeof(double), y2.size(), g_out);
    std::fwrite(y3.data(), sizeof(double), y3.size(), g_out);
  }
  /* rounding over many digit counts, inside and outside the exact table */
  for (int d = -30; d <= 30; d++)
    for (int k = 0; k < 64; k++) {
      const double v = (k < 8) ? special() : (unit() - 0.5) * std::pow(2.0, below(80) - 40);
      const double r = tdx_round1(v, d);
      std::fwrite(&r, sizeof r, 1, g_out);
    }
  if (std::fclose(g_out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
